// SPDX-License-Identifier: MIT
#pragma once

#include "document/CKelvoraDoc.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaveContent.h"

#include <cstdint>
#include <dirent.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

// Shared by the document's edit tests: sample formats, a reference of the paste's conversion
// written from the rules of the converting read, and a model of what each edit leaves on disk.
namespace edit_fixture {
using testing_support::AppRecorder;
using testing_support::RampSamples;
using testing_support::ReadBytes;
using testing_support::TempDir;

struct Fmt
{
    int nRate, nChannels, nBits;
    int B() const { return nChannels * nBits / 8; }
};

inline std::string Name(const Fmt& f)
{
    return std::to_string(f.nRate) + (f.nChannels == 1 ? "Mono" : "Stereo")
           + std::to_string(f.nBits);
}

// Every format the editor creates: three rates, mono and stereo, 8 and 16 bits.
inline std::vector<Fmt> AllFormats()
{
    std::vector<Fmt> v;
    for (int nRate : {44100, 22050, 11025})
        for (int nChannels : {1, 2})
            for (int nBits : {8, 16})
                v.push_back({nRate, nChannels, nBits});
    return v;
}

// Pastes that change the rate keep each sample, as the converting read gives it, for as long as
// this lives (whatever the settings file says); the resampler's own tests choose it themselves.
class HoldRule
{
public:
    explicit HoldRule(Resample resample = Resample::Hold) { CKelvoraDoc::s_resample = resample; }
    ~HoldRule() { CKelvoraDoc::s_resample.reset(); }
    HoldRule(const HoldRule&) = delete;
    HoldRule& operator=(const HoldRule&) = delete;
};

// Each test gets its own message bar and box recorders and its own folder; its pastes hold.
class EditTest : public testing::Test
{
protected:
    HoldRule hold;
    AppRecorder app;
    TempDir dir;
    const Fmt f{44100, 2, 16};
};

template <class Param> class EditParamTest : public testing::TestWithParam<Param>
{
protected:
    HoldRule hold;
    AppRecorder app;
    TempDir dir;
};

// The message bar's calls while a delete or a paste saves the nBytes it removes for its undo,
// in blocks of the edits' size; with bTextsOnly only its texts.
inline std::vector<std::string> UndoSaveCalls(int64_t nBytes, bool bTextsOnly = false)
{
    const int64_t N = nBytes / CKelvoraDoc::s_nBlockBytes;
    auto text = [](int64_t k) {
        return std::string("元に戻す情報を保存中...") + std::to_string(k) + "MB";
    };
    std::vector<std::string> calls;
    if (!bTextsOnly)
        calls = {"P:0", "R:" + std::to_string(N)};
    calls.push_back(bTextsOnly ? text(0) : "M:" + text(0));
    for (int64_t k = 1; k <= N; ++k) {
        calls.push_back(bTextsOnly ? text(k) : "M:" + text(k));
        if (!bTextsOnly)
            calls.push_back("P:" + std::to_string(k));
    }
    return calls;
}

// "<format>_<case>" for suites over (format, case) pairs.
template <class Case>
std::string FormatCaseName(const testing::TestParamInfo<std::tuple<Fmt, Case>>& info)
{
    return Name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).pszName;
}

// Shrinks the edits' block sizes for one test (bytes per move block, frames per convert block).
class SmallBlocks
{
public:
    SmallBlocks(int nBytes, int nFrames)
    {
        CKelvoraDoc::s_nBlockBytes = nBytes;
        CKelvoraDoc::s_nConvertFrames = nFrames;
    }
    ~SmallBlocks()
    {
        CKelvoraDoc::s_nBlockBytes = 1048576;
        CKelvoraDoc::s_nConvertFrames = 104857;
    }
};

// Makes the edits move the tail for one test, as files were edited before the shorter side moved.
class ForceTail
{
public:
    ForceTail() { CKelvoraDoc::s_editOptions.bForceTail = true; }
    ~ForceTail() { CKelvoraDoc::s_editOptions = m_saved; }
    ForceTail(const ForceTail&) = delete;
    ForceTail& operator=(const ForceTail&) = delete;

private:
    EditOptions m_saved = CKelvoraDoc::s_editOptions;
};

inline int Sample(const std::vector<uint8_t>& d, size_t at, int nBits)
{
    if (nBits == 8)
        return d[at];
    return static_cast<int16_t>(d[at] | (d[at + 1] << 8));
}

inline void Put(std::vector<uint8_t>& out, int v, int nBits)
{
    if (nBits == 8) {
        out.push_back(static_cast<uint8_t>(v));
    } else {
        out.push_back(static_cast<uint8_t>(v & 0xFF));
        out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
}

// One target frame from one source frame, by the conversion table of the converting read.
inline void ConvertFrame(const std::vector<uint8_t>& src, size_t at, const Fmt& s, const Fmt& d,
                         std::vector<uint8_t>& out)
{
    int nStep = s.nBits / 8;
    int a = Sample(src, at, s.nBits);
    int b = s.nChannels == 2 ? Sample(src, at + nStep, s.nBits) : a;
    auto to8 = [](int v) { return (v >> 8) + 128; };
    auto to16 = [](int v) { return (v - 128) * 256; };
    if (s.nChannels == d.nChannels) {
        for (int v : s.nChannels == 2 ? std::vector<int>{a, b} : std::vector<int>{a}) {
            if (s.nBits == d.nBits)
                Put(out, v, d.nBits);
            else
                Put(out, s.nBits == 8 ? to16(v) : to8(v), d.nBits);
        }
        return;
    }
    int v;
    if (s.nChannels == 1) { // mono to stereo
        v = s.nBits == d.nBits ? a : s.nBits == 8 ? to16(a) : to8(a);
        Put(out, v, d.nBits);
        Put(out, v, d.nBits);
        return;
    }
    if (s.nBits == 8 && d.nBits == 8)
        v = 128 - ((128 - a) + (128 - b)) / 2;
    else if (s.nBits == 16 && d.nBits == 16)
        v = (a + b) / 2;
    else if (s.nBits == 8)
        v = (to16(a) + to16(b)) / 2;
    else
        v = to8((a + b) / 2);
    Put(out, v, d.nBits);
}

// The converting read of n frames from frame nFirst of src (sample bytes of format s).
inline std::vector<uint8_t> Convert(const std::vector<uint8_t>& src, const Fmt& s, const Fmt& d,
                                    int nFirst, int n)
{
    std::vector<uint8_t> out;
    int nStep = d.nRate * 10000 / s.nRate;
    int acc = 0;
    for (int k = 0; k < n; ++k) {
        acc += nStep;
        int r = acc / 10000;
        for (int j = 0; j < r; ++j) {
            int f = std::min(k + j, n - 1);
            ConvertFrame(src, static_cast<size_t>(nFirst + f) * s.B(), s, d, out);
        }
        acc -= r * 10000;
    }
    return out;
}

inline int ConvertedSize(const Fmt& s, const Fmt& d, int n)
{
    return static_cast<int>(int64_t(n) * d.nRate / s.nRate) * d.B();
}

// The sample data a paste of source frames [A, Z] over [L, R) leaves, block by block as the
// paste writes it: the tail moved (as a memmove), then each converted block at its fixed offset.
inline std::vector<uint8_t> PasteModel(std::vector<uint8_t> data, const Fmt& d,
                                       const std::vector<uint8_t>& src, const Fmt& s, int L, int R,
                                       int A, int Z, int nBlockFrames)
{
    int B = d.B();
    int Q = Z - A + 1;
    int W = ConvertedSize(s, d, Q) / B;
    int T = static_cast<int>(data.size()) / B - R;
    if (L + W != R && T > 0) {
        std::vector<uint8_t> tail(data.begin() + size_t(R) * B, data.begin() + size_t(R + T) * B);
        if (data.size() < size_t(L + W + T) * B)
            data.resize(size_t(L + W + T) * B);
        std::copy(tail.begin(), tail.end(), data.begin() + size_t(L + W) * B);
    }
    if (L + W < R)
        data.resize(data.size() - size_t(R - (L + W)) * B);
    int K = ConvertedSize(s, d, nBlockFrames);
    int N = Q / nBlockFrames;
    for (int k = 0; k <= N; ++k) {
        int n = k < N ? nBlockFrames : Q % nBlockFrames;
        std::vector<uint8_t> part = Convert(src, s, d, A + k * nBlockFrames, n);
        size_t at = size_t(L) * B + size_t(k) * K;
        if (data.size() < at + part.size())
            data.resize(at + part.size());
        std::copy(part.begin(), part.end(), data.begin() + at);
    }
    return data;
}

inline std::vector<uint8_t> WithHeader(const Fmt& f, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file =
        testing_support::Header58(f.nRate, f.nChannels, f.nBits, uint32_t(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to)
{
    return std::vector<uint8_t>(v.begin() + from, v.begin() + to);
}

// The file holds the wave content of `expected` (the layout before its samples may differ: an edit
// moves the shorter side) and the document's store reads its samples where they now begin.
inline testing::AssertionResult HoldsWave(const CKelvoraDoc& doc, const std::string& strPath,
                                          const std::vector<uint8_t>& expected)
{
    const std::vector<uint8_t> bytes = ReadBytes(strPath);
    testing::AssertionResult r = testing_support::SameWaveContent(bytes, expected);
    if (!r)
        return r;
    const int64_t nOffset = testing_support::ParseWave(bytes).nDataOffset;
    if (doc.m_wave.m_nDataOffset != nOffset)
        return testing::AssertionFailure()
               << "the store reads the samples at " << doc.m_wave.m_nDataOffset
               << ", they begin at " << nOffset;
    return testing::AssertionSuccess();
}

// Bytes a delete of nCutBytes moves in a file without padding: the shorter of the samples before
// and after the range, the tail on a tie, and the tail too when the cut bytes cannot become a
// padding chunk (an odd count, or fewer than a chunk header).
inline int DeleteMovedBytes(int nHeadBytes, int nCutBytes, int nTailBytes)
{
    const bool bHead = nHeadBytes < nTailBytes && nCutBytes >= 8 && nCutBytes % 2 == 0;
    return bHead ? nHeadBytes : nTailBytes;
}

// Removes the undo histories and their data from the state folder strDir: a test that writes a
// file anew would otherwise find the history of its last edit dropped, with a message.
inline void RemoveUndoFiles(const std::string& strDir)
{
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind("undo-", 0) == 0)
                ::unlink((strDir + "/" + e->d_name).c_str());
        }
        closedir(d);
    }
}

// A ramp file of the format, opened in a new document.
inline std::unique_ptr<CKelvoraDoc> OpenRamp(const std::string& strPath, const Fmt& f, int nFrames,
                                             int nFirstFrame = 0)
{
    std::vector<uint8_t> data =
        testing_support::RampSamples(nFrames, f.nChannels, f.nBits, nFirstFrame);
    testing_support::WriteBytes(strPath, WithHeader(f, data));
    auto doc = std::make_unique<CKelvoraDoc>();
    doc->OnOpenDocument(strPath);
    EXPECT_TRUE(doc->OpenWaveFile(strPath)) << strPath;
    return doc;
}
} // namespace edit_fixture
