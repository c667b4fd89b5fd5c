// SPDX-License-Identifier: MIT
#pragma once

// Horizontal sums and maxima of 256-bit vectors for the AVX2 reducers. Each function carries its
// own target attribute, so the including file keeps its ordinary flags and picks the AVX2 path at
// run time.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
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
} // namespace Avx2
#endif
