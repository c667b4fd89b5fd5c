// SPDX-License-Identifier: MIT
// The resampler's stream against references: a tone comes out as the same tone at the new rate
// (passband), a tone above the new Nyquist frequency does not come back as another (aliasing),
// the images of an upsampled noise stay far below it; beside the converting read's rule, which
// fails each of them. And the stream gives the same frames however it is cut into blocks.
#include "tests/support/TestFiles.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/RateStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>

using namespace testing_support;

namespace {
constexpr double kPi = 3.14159265358979323846;

// A 16-bit file of the given samples (channels interleaved).
void WriteSamples(const std::string& strPath, int nRate, int nChannels,
                  const std::vector<double>& values)
{
    std::vector<uint8_t> bytes = Header58(nRate, nChannels, 16, uint32_t(values.size() * 2));
    for (double v : values) {
        auto s = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t((s >> 8) & 0xFF));
    }
    WriteBytes(strPath, bytes);
}

std::vector<double> Tone(int nRate, double dHz, double dAmplitude, int nFrames)
{
    std::vector<double> v(static_cast<size_t>(nFrames));
    for (int i = 0; i < nFrames; ++i)
        v[size_t(i)] = dAmplitude * std::sin(2 * kPi * dHz * i / nRate);
    return v;
}

// The mono 16-bit samples at pBytes as values of full scale 1.
std::vector<double> Values(const std::vector<uint8_t>& bytes)
{
    std::vector<double> v(bytes.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t(bytes[2 * i] | bytes[2 * i + 1] << 8) / 32768.0;
    return v;
}

// Source frames [0, nFrames) of the file at strPath converted to nRate, mono 16-bit: by the
// resampler's stream in blocks of nBlock target frames, or by the converting read's rule.
std::vector<uint8_t> Convert(const std::string& strPath, int nRate, Resample resample,
                             int nBlock = 100000)
{
    CWaveFile src;
    EXPECT_TRUE(src.OpenWave(strPath, CFile::modeRead));
    const int nFrames = int(src.m_header.dataSize / 2);
    const int64_t nBytes = src.SetConversion(nFrames, nRate, 1, SampleFormat::Pcm16());
    std::vector<uint8_t> out(static_cast<size_t>(nBytes));
    if (resample == Resample::Hold) {
        out.resize(size_t(src.ReadConverted(out.data(), 0, nFrames)));
        return out;
    }
    RateStream stream(src, 0, nFrames, nRate, 1, SampleFormat::Pcm16());
    EXPECT_TRUE(stream.IsValid());
    for (int64_t j = 0; j < nBytes / 2; j += nBlock) {
        int n = static_cast<int>(std::min<int64_t>(nBlock, nBytes / 2 - j));
        EXPECT_EQ(stream.Read(out.data() + 2 * j, j, n), 2 * n);
    }
    return out;
}

// The tone of dHz that fits y best over its middle (a cos + b sin + c): its amplitude, and what
// is left beside it, in decibels below that amplitude.
struct Fit
{
    double dAmplitude, dResidualDb;
};

Fit FitTone(const std::vector<double>& y, int nRate, double dHz)
{
    const size_t nFrom = y.size() / 10, nTo = y.size() - y.size() / 10;
    double m[3][3] = {}, r[3] = {};
    auto basis = [&](size_t i, double* b) {
        double w = 2 * kPi * dHz * double(i) / nRate;
        b[0] = std::cos(w);
        b[1] = std::sin(w);
        b[2] = 1;
    };
    for (size_t i = nFrom; i < nTo; ++i) {
        double b[3];
        basis(i, b);
        for (int p = 0; p < 3; ++p) {
            r[p] += b[p] * y[i];
            for (int q = 0; q < 3; ++q)
                m[p][q] += b[p] * b[q];
        }
    }
    // Gauss-Jordan on the 3 x 3 normal equations.
    for (int p = 0; p < 3; ++p) {
        for (int q = 0; q < 3; ++q) {
            if (q == p)
                continue;
            double f = m[q][p] / m[p][p];
            for (int c = 0; c < 3; ++c)
                m[q][c] -= f * m[p][c];
            r[q] -= f * r[p];
        }
    }
    double a = r[0] / m[0][0], b = r[1] / m[1][1], c = r[2] / m[2][2];
    double dLeft = 0;
    for (size_t i = nFrom; i < nTo; ++i) {
        double bs[3];
        basis(i, bs);
        double e = y[i] - (a * bs[0] + b * bs[1] + c);
        dLeft += e * e;
    }
    double dAmplitude = std::hypot(a, b);
    double dRms = std::sqrt(dLeft / double(nTo - nFrom));
    return {dAmplitude, 20 * std::log10(dRms / (dAmplitude / std::sqrt(2.0)) + 1e-30)};
}

double Rms(const std::vector<double>& y)
{
    const size_t nFrom = y.size() / 10, nTo = y.size() - y.size() / 10;
    double d = 0;
    for (size_t i = nFrom; i < nTo; ++i)
        d += y[i] * y[i];
    return std::sqrt(d / double(nTo - nFrom));
}

struct ToneCase
{
    const char* pszName;
    int nFrom, nTo;
    double dHz;
    bool bPasses;       // the tone lies below both Nyquist frequencies
    double dMostSoxrDb; // left beside the tone (passband), or the whole output (stopband)
    double dLeastHoldDb;
};

// A tone of amplitude 0.5 through both rules.
TEST(RateStream, TonesKeepTheirPassbandAndLoseWhatWouldAlias)
{
    const ToneCase cases[] = {
        {"up 11025 -> 44100, 2 kHz", 11025, 44100, 2000, true, -80, -30},
        {"up 22050 -> 44100, 9 kHz", 22050, 44100, 9000, true, -80, -30},
        // Taking every fourth frame alone keeps a tone that lies below the new Nyquist.
        {"down 44100 -> 11025, 3 kHz", 44100, 11025, 3000, true, -80, -200},
        {"down 44100 -> 11025, 7 kHz above the new Nyquist", 44100, 11025, 7000, false, -80, -3},
        {"down 48000 -> 44100, 10 kHz", 48000, 44100, 10000, true, -80, -30},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        TempDir dir;
        WriteSamples(dir.File("t.wav"), c.nFrom, 1, Tone(c.nFrom, c.dHz, 0.5, c.nFrom));
        for (Resample r : {Resample::Soxr, Resample::Hold}) {
            SCOPED_TRACE(r == Resample::Soxr ? "soxr" : "hold");
            std::vector<double> y = Values(Convert(dir.File("t.wav"), c.nTo, r));
            ASSERT_GT(y.size(), size_t(c.nTo) * 9 / 10);
            double dLevelDb;
            if (c.bPasses) {
                Fit fit = FitTone(y, c.nTo, c.dHz);
                dLevelDb = fit.dResidualDb;
                if (r == Resample::Soxr) {
                    EXPECT_NEAR(20 * std::log10(fit.dAmplitude / 0.5), 0.0, 0.05);
                }
            } else {
                dLevelDb = 20 * std::log10(Rms(y) / (0.5 / std::sqrt(2.0)) + 1e-30);
            }
            if (r == Resample::Soxr) {
                EXPECT_LT(dLevelDb, c.dMostSoxrDb);
            } else {
                EXPECT_GT(dLevelDb, c.dLeastHoldDb);
            }
        }
    }
}

// White noise at 11025 Hz taken to 44100 Hz: what lies above 6 kHz, which the source cannot hold,
// against what lies below 5 kHz (a Hann-windowed spectrum of the middle). The converting read's
// rule leaves it at about -1.7 dB; the resampler far below.
TEST(RateStream, ImagesOfUpsampledNoiseStayFarBelowIt)
{
    TempDir dir;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    std::vector<double> noise(11025 * 2);
    for (double& v : noise)
        v = uniform(random);
    WriteSamples(dir.File("n.wav"), 11025, 1, noise);
    for (Resample r : {Resample::Soxr, Resample::Hold}) {
        std::vector<double> y = Values(Convert(dir.File("n.wav"), 44100, r));
        const size_t N = 4096, nAt = y.size() / 2 - N / 2;
        std::vector<std::complex<double>> turn(N);
        std::vector<double> windowed(N);
        for (size_t i = 0; i < N; ++i) {
            turn[i] = std::polar(1.0, -2 * kPi * double(i) / double(N));
            windowed[i] = (0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(N))) * y[nAt + i];
        }
        double dHigh = 0, dLow = 0;
        for (size_t k = 1; k < N / 2; ++k) {
            double dHz = double(k) * 44100 / double(N);
            if (dHz >= 5000 && dHz < 6000)
                continue;
            std::complex<double> x = 0;
            for (size_t i = 0; i < N; ++i)
                x += windowed[i] * turn[k * i % N];
            (dHz >= 6000 ? dHigh : dLow) += std::norm(x);
        }
        double dDb = 10 * std::log10(dHigh / dLow);
        if (r == Resample::Soxr) {
            EXPECT_LT(dDb, -70) << "soxr";
        } else {
            EXPECT_GT(dDb, -3) << "hold";
        }
    }
}

// The stream's frames do not depend on where its blocks begin and end, nor on frames passed
// over between them.
TEST(RateStream, BlocksOfAnySizeGiveTheSameFrames)
{
    TempDir dir;
    WriteSamples(dir.File("t.wav"), 11025, 1, Tone(11025, 1234, 0.7, 30000));
    const std::vector<uint8_t> whole = Convert(dir.File("t.wav"), 44100, Resample::Soxr);
    for (int nBlock : {1, 777, 16384, 40000}) {
        SCOPED_TRACE(nBlock);
        EXPECT_EQ(Convert(dir.File("t.wav"), 44100, Resample::Soxr, nBlock), whole);
    }
    CWaveFile src;
    ASSERT_TRUE(src.OpenWave(dir.File("t.wav"), CFile::modeRead));
    RateStream stream(src, 0, 30000, 44100, 1, SampleFormat::Pcm16());
    std::vector<uint8_t> part(2 * 500);
    for (int nFrom : {0, 3000, 50000, 119900}) {
        SCOPED_TRACE(nFrom);
        ASSERT_EQ(stream.Read(part.data(), nFrom, 500), 1000);
        int nHave = std::min(500, 120000 - nFrom);
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + 2 * nHave, whole.begin() + 2 * nFrom));
    }
    // Past the end of the source the stream is silence.
    ASSERT_EQ(stream.Read(part.data(), 121000, 500), 1000);
    EXPECT_EQ(part, std::vector<uint8_t>(1000, 0));
}
} // namespace
