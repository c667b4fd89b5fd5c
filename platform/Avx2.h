// SPDX-License-Identifier: MIT
#pragma once

// Horizontal sums and maxima of 256-bit vectors for the AVX2 reducers, and sixteen samples of the
// wider formats narrowed to 16 bits as SampleFormat::Read16 narrows them. Each function carries
// its own target attribute, so the including file keeps its ordinary flags and picks the AVX2 path
// at run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cstdint>
#include <immintrin.h>

#define QORIN_AVX2 __attribute__((target("avx2")))

namespace Avx2 {
// The sum of the eight 32-bit lanes.
QORIN_AVX2 inline int Sum32(__m256i v)
{
    __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
    return _mm_cvtsi128_si32(_mm_add_epi32(x, _mm_srli_si128(x, 4)));
}

// The largest of the eight signed 32-bit lanes.
QORIN_AVX2 inline int Max32(__m256i v)
{
    __m128i x = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_max_epi32(x, _mm_srli_si128(x, 8));
    return _mm_cvtsi128_si32(_mm_max_epi32(x, _mm_srli_si128(x, 4)));
}

// The largest of the sixteen unsigned 16-bit lanes.
QORIN_AVX2 inline int Max16(__m256i v)
{
    __m128i x = _mm_max_epu16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    x = _mm_max_epu16(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu16(x, _mm_srli_si128(x, 4));
    return _mm_cvtsi128_si32(_mm_max_epu16(x, _mm_srli_si128(x, 2))) & 0xFFFF;
}

// The sum of the four 64-bit lanes, which the callers keep within an int.
QORIN_AVX2 inline int Sum64(__m256i v)
{
    __m128i x = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return int(_mm_cvtsi128_si64(_mm_add_epi64(x, _mm_srli_si128(x, 8))));
}

// Sixteen samples from p narrowed to 16 bits. The vector holds them in the order
// 0..3, 8..11, 4..7, 12..15: every sample keeps the parity of its place, which is all the
// reducers need (the two channels of stereo data); Ordered16 puts them in order. Narrow16From24
// reads 52 bytes from p.
QORIN_AVX2 inline __m256i Ordered16(__m256i v)
{
    return _mm256_permute4x64_epi64(v, 0xD8);
}

// Packed 24-bit samples 0..3 from p in the low lane, 4..7 in the high one.
QORIN_AVX2 inline __m256i Load24Lanes(const uint8_t* p)
{
    __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    return _mm256_inserti128_si256(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

QORIN_AVX2 inline __m256i Narrow16From24(const uint8_t* p)
{
    // Bytes 1, 2 of each packed sample are its top 16 bits; each lane takes four samples.
    const __m256i pick = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,
                                          1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
    __m256i a = _mm256_shuffle_epi8(Load24Lanes(p), pick);      // 0..3 | 4..7
    __m256i b = _mm256_shuffle_epi8(Load24Lanes(p + 24), pick); // 8..11 | 12..15
    return _mm256_unpacklo_epi64(a, b);
}

QORIN_AVX2 inline __m256i Narrow16From32(const int32_t* p)
{
    __m256i a = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 16);
    __m256i b = _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)), 16);
    return _mm256_packs_epi32(a, b); // within each lane: a's four, then b's four
}

// x x 32768 rounded half away from zero (truncated after adding the largest value below one
// half with its sign: adding 0.5 itself would round 0.49999997 up), NaN as 0, as 32-bit integers
// that the callers' pack limits to the 16-bit range. Only the top needs limiting first: a value
// at or below -2^31 converts to the smallest integer, which the pack makes -32768 as it should.
QORIN_AVX2 inline __m256i RoundOn16(__m256 x)
{
    __m256 v =
        _mm256_and_ps(_mm256_mul_ps(x, _mm256_set1_ps(32768.0f)), _mm256_cmp_ps(x, x, _CMP_ORD_Q));
    v = _mm256_min_ps(v, _mm256_set1_ps(32767.0f));
    const __m256 half =
        _mm256_or_ps(_mm256_and_ps(v, _mm256_set1_ps(-0.0f)), _mm256_set1_ps(0x1.fffffep-2f));
    return _mm256_cvttps_epi32(_mm256_add_ps(v, half));
}

QORIN_AVX2 inline __m128i RoundOn16(__m256d x)
{
    __m256d v =
        _mm256_and_pd(_mm256_mul_pd(x, _mm256_set1_pd(32768.0)), _mm256_cmp_pd(x, x, _CMP_ORD_Q));
    // Doubles convert to the smallest integer only from -2^31 - 1 down: limited at both ends.
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-32768.0)), _mm256_set1_pd(32767.0));
    const __m256d half =
        _mm256_or_pd(_mm256_and_pd(v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0x1.fffffffffffffp-2));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, half));
}

QORIN_AVX2 inline __m256i Narrow16From(const float* p)
{
    return _mm256_packs_epi32(RoundOn16(_mm256_loadu_ps(p)), RoundOn16(_mm256_loadu_ps(p + 8)));
}

QORIN_AVX2 inline __m256i Narrow16From(const double* p)
{
    __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(RoundOn16(_mm256_loadu_pd(p))),
                                        RoundOn16(_mm256_loadu_pd(p + 4)), 1);
    __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(RoundOn16(_mm256_loadu_pd(p + 8))),
                                        RoundOn16(_mm256_loadu_pd(p + 12)), 1);
    return _mm256_packs_epi32(a, b);
}
} // namespace Avx2
#endif
