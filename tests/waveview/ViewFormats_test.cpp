// SPDX-License-Identifier: MIT
// Files of 24 and 32 bits and of float draw as the 16-bit file the conversion makes of them: the
// column cache and every pixel, at every kind of zoom, with the AVX2 reducers and the portable
// ones.
#include "tests/support/SampleModel.h"
#include "tests/waveview/ViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace view_fixture;
using testing_support::Bytes;
using testing_support::MakeWave;
using testing_support::TempDir;
using testing_support::WaveLayoutKind;
using testing_support::WaveShape;

namespace {
// Samples of the format over its whole range, with stretches of full scale (and past it, for
// floats: beyond 1, infinities, NaN) and of silence long enough to fill whole columns.
Bytes WideNoise(SampleFormat f, int nSamples, uint32_t nSeed)
{
    std::mt19937 rng(nSeed);
    Bytes out(size_t(nSamples) * size_t(f.Bytes()));
    for (int i = 0; i < nSamples; ++i) {
        testing_support::SampleValue v;
        const int nStretch = (i / 1500) % 7;
        if (f.IsFloat()) {
            std::uniform_real_distribution<double> any(-1.0, 1.0);
            v.x = nStretch == 2   ? 1.0L
                  : nStretch == 3 ? (i % 2 ? -1.0L : 0.999984L)
                  : nStretch == 4 ? 0.0L
                  : nStretch == 5 ? (long double)(i % 3 == 0   ? INFINITY
                                                  : i % 3 == 1 ? -1.7
                                                               : NAN)
                                  : (long double)any(rng);
        } else {
            const int64_t hi = (int64_t(1) << (f.Bits() - 1)) - 1;
            v.nCode = nStretch == 2   ? hi
                      : nStretch == 3 ? (i % 2 ? -hi - 1 : hi)
                      : nStretch == 4 ? 0
                                      : int64_t(rng() % uint64_t(2 * hi + 2)) - hi - 1;
        }
        testing_support::EncodeSample(f, v, out.data() + size_t(i) * size_t(f.Bytes()));
    }
    return out;
}

class ReducerChoice
{
public:
    explicit ReducerChoice(bool bVector) { CKelvoraView::SetVectorReducers(bVector); }
    ~ReducerChoice() { CKelvoraView::SetVectorReducers(true); }
};

std::vector<int16_t> Columns(const int16_t* p, int n)
{
    return std::vector<int16_t>(p, p + n);
}

// Draws the file at the zoom and start: the cache and the surface it leaves.
struct Drawn
{
    std::vector<int16_t> cache[4];
    std::vector<uint32_t> pixels;
};

Drawn Draw(const std::string& strPath, int nWidth, int16_t nZoom, int nStart, double dScale)
{
    ViewRig<> rig(nWidth, 240);
    rig.Open(strPath);
    rig.doc.m_nZoom = nZoom;
    rig.doc.m_nDisplayStart = nStart;
    rig.doc.m_dYScale = dScale;
    rig.view.RefillColumnCache();
    rig.view.Redraw();
    Drawn d;
    const ColumnCache& c = rig.view.m_cache;
    int i = 0;
    for (const int16_t* p : {c.pCh1Level, c.pCh1Peak, c.pCh2Level, c.pCh2Peak})
        d.cache[i++] = Columns(p, nWidth);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < nWidth; ++x)
            d.pixels.push_back(rig.Pixel(x, y));
    return d;
}

struct ZoomCase
{
    int16_t nZoom;
    int nWidth, nFrames, nStart;
};
// Zoom in, one frame a column, the level display down to -50, the peak display from -60, the
// widest zoom; the file ends inside the view where it is short.
const ZoomCase kZooms[] = {
    {3, 300, 2000, 7},     {1, 300, 2000, 0},    {-2, 300, 1001, 1},
    {-50, 300, 20001, 50}, {-60, 300, 20001, 0}, {-500, 300, 140001, 777},
};

using DrawCase = testing_support::WideCase;
class ViewFormatsTest : public testing::TestWithParam<DrawCase>
{
protected:
    TempDir dir;
};
} // namespace

TEST_P(ViewFormatsTest, DrawsAsTheSixteenBitFileOfItsSamples)
{
    auto [f, nChannels, bVector] = GetParam();
    if (bVector && !CKelvoraView::HasVectorReducers())
        GTEST_SKIP() << "no AVX2 on this processor";
    ReducerChoice choice(bVector);
    for (const ZoomCase& z : kZooms) {
        SCOPED_TRACE(testing::Message() << "zoom " << z.nZoom << ", start " << z.nStart);
        const Bytes wide = WideNoise(f, z.nFrames * nChannels, uint32_t(z.nFrames));
        const Bytes narrow =
            testing_support::PlainConvert(wide, f, nChannels, SampleFormat::Pcm16(), nChannels);
        testing_support::WriteBytes(
            dir.File("wide.wav"),
            MakeWave(WaveShape{f, nChannels, 44100, WaveLayoutKind::Extensible}, wide));
        testing_support::WriteBytes(dir.File("16.wav"),
                                    MakeWave(WaveShape{SampleFormat::Pcm16(), nChannels}, narrow));
        Drawn a = Draw(dir.File("wide.wav"), z.nWidth, z.nZoom, z.nStart, 1.0);
        Drawn b = Draw(dir.File("16.wav"), z.nWidth, z.nZoom, z.nStart, 1.0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(a.cache[i], b.cache[i]) << "cache array " << i;
        EXPECT_TRUE(a.pixels == b.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ViewFormatsTest, testing_support::WideCases(),
                         testing_support::WideCaseName);

// The rules as the user meets them: a 24-bit file whose low bytes are zero draws as the 16-bit
// file of its top bytes, a float file of k / 32768 as the 16-bit file of k, pixel for pixel.
TEST(ViewFormats, ExactWideningsDrawPixelForPixelAsTheSixteenBitFile)
{
    TempDir dir;
    const int nFrames = 30000;
    Bytes s16 = WideNoise(SampleFormat::Pcm16(), nFrames * 2, 9);
    Bytes s24, f32;
    for (size_t i = 0; i < s16.size(); i += 2) {
        s24.insert(s24.end(), {0, s16[i], s16[i + 1]});
        const float x = float(int16_t(s16[i] | s16[i + 1] << 8)) / 32768.0f;
        uint8_t b[4];
        std::memcpy(b, &x, 4);
        f32.insert(f32.end(), b, b + 4);
    }
    testing_support::WriteBytes(dir.File("16.wav"),
                                MakeWave(WaveShape{SampleFormat::Pcm16(), 2}, s16));
    testing_support::WriteBytes(dir.File("24.wav"),
                                MakeWave(WaveShape{SampleFormat::Pcm24(), 2}, s24));
    testing_support::WriteBytes(dir.File("f.wav"),
                                MakeWave(WaveShape{SampleFormat::Float32(), 2}, f32));
    for (int16_t nZoom : {int16_t(2), int16_t(-7), int16_t(-100)}) {
        SCOPED_TRACE(nZoom);
        Drawn want = Draw(dir.File("16.wav"), 250, nZoom, 10, 0.5);
        EXPECT_TRUE(Draw(dir.File("24.wav"), 250, nZoom, 10, 0.5).pixels == want.pixels);
        EXPECT_TRUE(Draw(dir.File("f.wav"), 250, nZoom, 10, 0.5).pixels == want.pixels);
    }
}
