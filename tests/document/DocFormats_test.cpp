// SPDX-License-Identifier: MIT
// The edits on files of every sample format, as recorders and other programs write them: the
// bytes of each edit's result, the format chunk and the chunks around the data kept byte for
// byte, the conversion of a paste between any two formats sample for sample against the plain
// rules, undo and redo.
#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/RiffBuilder.h"
#include "tests/support/SampleModel.h"
#include "tests/support/TestWaveDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace edit_fixture;
using testing_support::Bytes;
using testing_support::FormatRamp;
using testing_support::MakeWave;
using testing_support::WaveLayoutKind;
using testing_support::WaveShape;

namespace {
const SampleFormat k8 = SampleFormat::Pcm8(), k16 = SampleFormat::Pcm16(),
                   k24 = SampleFormat::Pcm24(), k32 = SampleFormat::Pcm32(),
                   kF32 = SampleFormat::Float32(), kF64 = SampleFormat::Float64();

// The rows: every format, both channel counts, each layout once or more, 20 valid bits in 24.
const WaveShape kRows[] = {
    {k8, 1, 22050, WaveLayoutKind::Plain},
    {k16, 2, 48000, WaveLayoutKind::Extensible},
    {k16, 1, 44100, WaveLayoutKind::Recorder},
    {k24, 1, 48000, WaveLayoutKind::Plain},
    {k24, 2, 96000, WaveLayoutKind::Recorder, 20, 0x3},
    {k24, 2, 48000, WaveLayoutKind::Extensible, 0, 0x600},
    {k32, 2, 48000, WaveLayoutKind::Extensible},
    {k32, 1, 44100, WaveLayoutKind::Plain},
    {kF32, 2, 48000, WaveLayoutKind::Recorder},
    {kF32, 1, 44100, WaveLayoutKind::Plain},
    {kF64, 2, 96000, WaveLayoutKind::Plain},
    {kF64, 1, 48000, WaveLayoutKind::Extensible},
};

constexpr int kFrames = 301;

Bytes Cut(const Bytes& v, size_t from, size_t to)
{
    Bytes r(v.begin(), v.begin() + long(from));
    r.insert(r.end(), v.begin() + long(to), v.end());
    return r;
}

Bytes Splice(const Bytes& v, size_t from, size_t to, const Bytes& in)
{
    Bytes r(v.begin(), v.begin() + long(from));
    r.insert(r.end(), in.begin(), in.end());
    r.insert(r.end(), v.begin() + long(to), v.end());
    return r;
}

void WriteClipboard(const std::string& strPath, int nFirst, int nLast)
{
    std::string s = "Qorin\r\n" + strPath + "\r\n-1\r\n" + std::to_string(nFirst) + "\r\n"
                    + std::to_string(nLast) + "\r\n";
    CKelvoraDoc::WriteClipboardFile(s.c_str());
}

std::unique_ptr<CKelvoraDoc> Open(const std::string& strPath)
{
    auto doc = std::make_unique<CKelvoraDoc>();
    doc->OnOpenDocument(strPath);
    EXPECT_TRUE(doc->OpenWaveFile(strPath)) << strPath;
    return doc;
}

class DocFormatsTest : public EditParamTest<WaveShape>
{
protected:
    std::string path = dir.File("a.wav");
};

std::string RowName(const testing::TestParamInfo<WaveShape>& info)
{
    return Name(info.param);
}
} // namespace

// Deletes near the start (the head moves) and far from it (the tail moves), in blocks that are
// not whole frames of 3 and 6 bytes as asked; each undone and redone.
TEST_P(DocFormatsTest, DeletesUndoAndRedoKeepTheFormatAndTheChunks)
{
    const WaveShape& s = GetParam();
    SmallBlocks blocks(64, 7);
    const int B = s.format.FrameBytes(s.nChannels);
    const Bytes samples = FormatRamp(s.format, s.nChannels, kFrames);
    const Bytes original = MakeWave(s, samples);
    testing_support::WriteBytes(path, original);
    auto doc = Open(path);
    ASSERT_EQ(doc->GetSampleFormat(), s.format);
    ASSERT_EQ(doc->m_nDataLength, kFrames * B);

    // 31 frames: an odd byte count for 24-bit mono, which only the tail can move.
    const Bytes afterFirst = Cut(samples, size_t(5) * B, size_t(36) * B);
    const Bytes afterBoth = Cut(afterFirst, size_t(200) * B, size_t(260) * B);
    doc->m_nLeft = 5;
    doc->m_nRight = 36;
    doc->OnEditDelete();
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, afterFirst)));
    doc->m_nLeft = 200;
    doc->m_nRight = 260;
    doc->OnEditDelete();
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, afterBoth)));
    EXPECT_EQ(doc->m_nDataLength, int(afterBoth.size()));
    EXPECT_EQ(app.bar.Messages().back(), Strings::kDeleteDone);

    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, afterFirst)));
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(HoldsWave(*doc, path, original));
    ASSERT_TRUE(doc->Redo());
    ASSERT_TRUE(doc->Redo());
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, afterBoth)));
    EXPECT_TRUE(app.boxes.shown.empty());
}

// The file's own frames pasted near its end (the tail moves) and near its start (the head does),
// each undone: the format chunk and the chunks around the data stay as they are.
TEST_P(DocFormatsTest, PastesOfItsOwnFramesKeepTheFormatAndTheChunks)
{
    const WaveShape& s = GetParam();
    SmallBlocks blocks(64, 7);
    const int B = s.format.FrameBytes(s.nChannels);
    const Bytes samples = FormatRamp(s.format, s.nChannels, kFrames);
    const Bytes original = MakeWave(s, samples);
    testing_support::WriteBytes(path, original);
    auto doc = Open(path);
    const Bytes clip(samples.begin() + 10 * B, samples.begin() + 60 * B);
    struct Case
    {
        int nLeft, nRight;
    };
    for (Case c : {Case{250, 251}, Case{3, 3}}) {
        SCOPED_TRACE(c.nLeft);
        WriteClipboard(path, 10, 59);
        doc->m_nLeft = c.nLeft;
        doc->m_nRight = c.nRight;
        doc->OnEditPaste();
        EXPECT_TRUE(HoldsWave(
            *doc, path,
            MakeWave(s, Splice(samples, size_t(c.nLeft) * B, size_t(c.nRight) * B, clip))));
        ASSERT_TRUE(doc->Undo());
        EXPECT_TRUE(HoldsWave(*doc, path, original));
    }
    EXPECT_TRUE(app.boxes.shown.empty());
}

TEST_P(DocFormatsTest, CopyToFileMakesAFileOfTheFormatWithTheFrames)
{
    const WaveShape& s = GetParam();
    const int B = s.format.FrameBytes(s.nChannels);
    const Bytes samples = FormatRamp(s.format, s.nChannels, kFrames);
    testing_support::WriteBytes(path, MakeWave(s, samples));
    auto doc = Open(path);
    doc->m_nLeft = 17;
    doc->m_nRight = 290;
    ASSERT_EQ(doc->CopyRangeToFile(doc->m_wave, dir.File("copy.wav"), 17, 290), 1);
    auto copy = Open(dir.File("copy.wav"));
    EXPECT_EQ(copy->GetSampleFormat(), s.format);
    EXPECT_EQ(copy->m_nChannels, s.nChannels);
    EXPECT_EQ(copy->m_nSamplesPerSec, uint32_t(s.nRate));
    EXPECT_EQ(copy->m_wave.m_nDataOffset, CWaveFile::OwnHeaderSize(s.format));
    Bytes got(size_t(copy->m_nDataLength));
    copy->ReadSamples(got.data(), 0, int(got.size()));
    EXPECT_EQ(got, Bytes(samples.begin() + 17 * B, samples.begin() + 290 * B));
    if (copy->m_wave.m_nDataOffset == CWaveFile::kExtensibleHeaderSize
        && s.layout != WaveLayoutKind::Plain) {
        // The bits that carry the signal and the channel mask go with the frames.
        EXPECT_EQ(copy->m_wave.m_header.wValidBits, doc->m_wave.m_header.wValidBits);
        EXPECT_EQ(copy->m_wave.m_header.dwChannelMask, doc->m_wave.m_header.dwChannelMask);
    }
}

// A recording over the middle of the file and past its end, in the file's format, undone.
TEST_P(DocFormatsTest, RecordingOverwritesInTheFormatAndIsUndone)
{
    const WaveShape& s = GetParam();
    const int B = s.format.FrameBytes(s.nChannels);
    const Bytes samples = FormatRamp(s.format, s.nChannels, kFrames);
    const Bytes original = MakeWave(s, samples);
    testing_support::WriteBytes(path, original);
    auto doc = Open(path);
    testing_support::TestWaveDevices devices;
    CWaveAudio audio(devices.Factory());
    ASSERT_TRUE(audio.SetBufferUnit(8)); // a few frames a buffer
    audio.SetFormat(doc->GetSampleFormat(), doc->m_nChannels, doc->m_nSamplesPerSec);
    audio.AttachFile(doc->m_wave);
    ASSERT_TRUE(audio.SetBeforeRecordWrite(
        [&](int32_t nPosition, int n) { return doc->SaveBeforeRecording(nPosition, n); }));
    const int nFrom = 280;
    ASSERT_TRUE(doc->BeginRecording(nFrom));
    audio.m_nPosition = nFrom * B;
    ASSERT_TRUE(audio.PrepareRecording());
    ASSERT_TRUE(audio.StartRecording());
    EXPECT_EQ(devices.pIn->format.wFormatTag, s.format.IsFloat() ? 3 : 1);
    EXPECT_EQ(devices.pIn->format.wBitsPerSample, s.format.Bits());
    const Bytes recorded = FormatRamp(s.format, s.nChannels, 400, 5000);
    devices.pIn->input = recorded;
    const int nBuffer = audio.m_nBufferBytes;
    ASSERT_EQ(nBuffer % B, 0);
    const int nBuffers = (30 * B + nBuffer - 1) / nBuffer; // past the old end
    for (int k = 0; k < nBuffers; ++k)
        ASSERT_TRUE(devices.pIn->CompleteNext());
    audio.Stop();
    ASSERT_TRUE(devices.pIn->CompleteNext());
    const int nEnd = int(audio.m_nPosition / B);
    doc->OnFramesRecorded(nFrom, nEnd);
    const Bytes now = Splice(samples, size_t(nFrom) * B, samples.size(),
                             Bytes(recorded.begin(), recorded.begin() + (nEnd - nFrom) * B));
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, now)));
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(HoldsWave(*doc, path, original));
    ASSERT_TRUE(doc->Redo());
    EXPECT_TRUE(HoldsWave(*doc, path, MakeWave(s, now)));
}

INSTANTIATE_TEST_SUITE_P(Rows, DocFormatsTest, testing::ValuesIn(kRows), RowName);

namespace {
// Every format and channel count as a plain file, for the pairs of the paste.
std::vector<WaveShape> PlainRows()
{
    std::vector<WaveShape> v;
    for (SampleFormat f : {k8, k16, k24, k32, kF32, kF64})
        for (int nChannels : {1, 2})
            v.push_back({f, nChannels, 48000, WaveLayoutKind::Plain});
    return v;
}

class PasteFormatPairsTest : public EditParamTest<std::tuple<WaveShape, WaveShape>>
{
};
} // namespace

// A source's frames in another format over a selection: the converted frames are what the plain
// rules make of each sample; undo brings the old frames back, redo the pasted ones.
TEST_P(PasteFormatPairsTest, PastedFramesAreTheSourceConvertedSampleForSample)
{
    auto [s, d] = GetParam();
    SmallBlocks blocks(64, 7);
    const int Bs = s.format.FrameBytes(s.nChannels), Bd = d.format.FrameBytes(d.nChannels);
    const Bytes src = FormatRamp(s.format, s.nChannels, 200, 1000);
    const Bytes dst = FormatRamp(d.format, d.nChannels, kFrames);
    testing_support::WriteBytes(dir.File("src.wav"), MakeWave(s, src));
    testing_support::WriteBytes(dir.File("dst.wav"), MakeWave(d, dst));
    auto doc = Open(dir.File("dst.wav"));
    // Frames 20 .. 149 over 230 .. 240: the file grows, near its end the tail moves.
    WriteClipboard(dir.File("src.wav"), 20, 149);
    doc->m_nLeft = 230;
    doc->m_nRight = 240;
    doc->OnEditPaste();
    int64_t nClipped = 0;
    const Bytes converted =
        testing_support::PlainConvert(Bytes(src.begin() + 20 * Bs, src.begin() + 150 * Bs),
                                      s.format, s.nChannels, d.format, d.nChannels, &nClipped);
    const Bytes pasted = Splice(dst, size_t(230) * Bd, size_t(240) * Bd, converted);
    EXPECT_TRUE(HoldsWave(*doc, dir.File("dst.wav"), MakeWave(d, pasted)));
    EXPECT_EQ(doc->m_nRight, 230 + 130);
    // Floats just below 1 round past the top of a narrow integer format.
    EXPECT_EQ(app.bar.Messages().back(),
              nClipped ? Format(Strings::kPasteClipped, static_cast<long long>(nClipped))
                       : std::string(Strings::kPasteDone));
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(HoldsWave(*doc, dir.File("dst.wav"), MakeWave(d, dst)));
    ASSERT_TRUE(doc->Redo());
    EXPECT_TRUE(HoldsWave(*doc, dir.File("dst.wav"), MakeWave(d, pasted)));
    EXPECT_TRUE(app.boxes.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AllPairs, PasteFormatPairsTest,
    testing::Combine(testing::ValuesIn(PlainRows()), testing::ValuesIn(PlainRows())),
    [](const auto& c) { return Name(std::get<0>(c.param)) + "_to_" + Name(std::get<1>(c.param)); });

namespace {
class PasteClipTest : public EditTest
{
protected:
    // Source samples beyond full scale: 1.5, -2, 1.0 (one past the 16-bit range once rounded),
    // an infinity and NaN, among ordinary ones.
    Bytes Source() const
    {
        const float v[] = {0.25f, 1.5f, -2.0f, 1.0f, -1.0f, INFINITY, NAN, 0.5f};
        Bytes b(sizeof v);
        std::memcpy(b.data(), v, sizeof v);
        return b;
    }
};
} // namespace

TEST_F(PasteClipTest, AFloatPasteThatClipsSaysHowManySamplesOnTheMessageBar)
{
    const WaveShape src{kF32, 1, 44100, WaveLayoutKind::Plain};
    testing_support::WriteBytes(dir.File("src.wav"), MakeWave(src, Source()));
    struct Case
    {
        WaveShape dst;
        std::string strDone;
    };
    const Case cases[] = {
        {{k16, 1, 44100}, "選択範囲にコピー中... 完了 (4 サンプルがクリップされました)"},
        {{k24, 2, 44100}, "選択範囲にコピー中... 完了 (8 サンプルがクリップされました)"},
        {{k8, 1, 44100}, "選択範囲にコピー中... 完了 (4 サンプルがクリップされました)"},
        // A float keeps them as they are.
        {{kF64, 1, 44100}, Strings::kPasteDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.dst));
        testing_support::WriteBytes(dir.File("dst.wav"),
                                    MakeWave(c.dst, FormatRamp(c.dst.format, c.dst.nChannels, 9)));
        RemoveUndoFiles(app.state.Path());
        auto doc = Open(dir.File("dst.wav"));
        WriteClipboard(dir.File("src.wav"), 0, 7);
        doc->m_nLeft = doc->m_nRight = 3;
        doc->OnEditPaste();
        EXPECT_EQ(app.bar.Messages().back(), c.strDone);
        int64_t nClipped = 0;
        Bytes want = testing_support::PlainConvert(Source(), kF32, 1, c.dst.format, c.dst.nChannels,
                                                   &nClipped);
        Bytes got(want.size());
        doc->ReadSamples(got.data(), 3 * c.dst.format.FrameBytes(c.dst.nChannels), int(got.size()));
        EXPECT_EQ(got, want);
    }
    // The next paste that clips nothing says only that it is done.
    auto doc = Open(dir.File("dst.wav"));
    WriteClipboard(dir.File("src.wav"), 0, 0);
    doc->m_nLeft = doc->m_nRight = 0;
    doc->OnEditPaste();
    EXPECT_EQ(app.bar.Messages().back(), Strings::kPasteDone);
}

// A rate conversion between formats: each source frame of a 22050 Hz float file gives two frames
// of a 44100 Hz 24-bit stereo file, block by block as the converting read makes them.
TEST_F(EditTest, RateAndFormatConvertTogether)
{
    SmallBlocks blocks(64, 7);
    const WaveShape s{kF32, 1, 22050, WaveLayoutKind::Plain};
    const WaveShape d{k24, 2, 44100, WaveLayoutKind::Extensible};
    const Bytes src = FormatRamp(s.format, 1, 40, 77);
    const Bytes dst = FormatRamp(d.format, 2, 50);
    testing_support::WriteBytes(dir.File("src.wav"), MakeWave(s, src));
    testing_support::WriteBytes(dir.File("dst.wav"), MakeWave(d, dst));
    auto doc = Open(dir.File("dst.wav"));
    WriteClipboard(dir.File("src.wav"), 0, 20);
    doc->m_nLeft = doc->m_nRight = 10;
    doc->OnEditPaste();
    // 21 frames in blocks of 7: within each block, frame k gives k and k + 1 (the last twice).
    Bytes frames;
    for (int nBlock = 0; nBlock < 3; ++nBlock)
        for (int k = 0; k < 7; ++k)
            for (int j = 0; j < 2; ++j) {
                const int nAt = 4 * (nBlock * 7 + std::min(k + j, 6));
                frames.insert(frames.end(), src.begin() + nAt, src.begin() + nAt + 4);
            }
    const Bytes converted = testing_support::PlainConvert(frames, kF32, 1, k24, 2);
    EXPECT_TRUE(HoldsWave(*doc, dir.File("dst.wav"), MakeWave(d, Splice(dst, 60, 60, converted))));
}
