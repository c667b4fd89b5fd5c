// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/StateSweep.h"
#include "document/WaveSummary.h"
#include "tests/document/EditFixture.h"
#include "tests/support/SampleModel.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace edit_fixture;
using testing_support::Bytes;

namespace {
const Fmt kFormats[] = {{44100, 1, 8}, {44100, 2, 8}, {44100, 1, 16}, {44100, 2, 16}};

// Samples whose loudness changes every few hundred frames, so that neighbouring buckets differ
// and a bucket placed one off shows.
std::vector<uint8_t> NoiseSamples(const Fmt& f, int nFrames, uint32_t nSeed)
{
    std::vector<uint8_t> out;
    uint32_t x = nSeed;
    for (int i = 0; i < nFrames; ++i)
        for (int c = 0; c < f.nChannels; ++c) {
            x = x * 1664525u + 1013904223u;
            int nRange = 1 + int((uint32_t(i) * 2654435761u >> 20) % 4096) * (c + 1);
            int v = int(x >> 16) % (2 * nRange + 1) - nRange;
            v = std::clamp(v * 8, -32768, 32767);
            Put(out, f.nBits == 8 ? std::clamp(128 + v / 256, 0, 255) : v, f.nBits);
        }
    return out;
}

// The summary worked out plainly from the data: per 256 frames and channel, the largest and the
// mean magnitude on the 16-bit scale, divided by 128.
std::vector<WaveSummary::Peak> Plain(const std::vector<uint8_t>& data, const Fmt& f)
{
    int nFrames = int(data.size()) / f.B();
    std::vector<WaveSummary::Peak> out;
    for (int b = 0; b * 256 < nFrames; ++b) {
        int n = std::min(256, nFrames - b * 256);
        for (int c = 0; c < f.nChannels; ++c) {
            int nMax = 0, nSum = 0;
            for (int i = b * 256; i < b * 256 + n; ++i) {
                int s = Sample(data, size_t(i) * f.B() + size_t(c) * (f.nBits / 8), f.nBits);
                int m = f.nBits == 8 ? std::abs(s - 128) * 256 : std::abs(s);
                nMax = std::max(nMax, m);
                nSum += m;
            }
            out.push_back(
                {uint8_t(std::min(nMax / 128, 255)), uint8_t(std::min(nSum / n / 128, 255))});
        }
    }
    return out;
}

void WaitUntilComplete(const WaveSummary& summary)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!summary.IsComplete() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE(summary.IsComplete());
}

std::vector<WaveSummary::Peak> Got(const WaveSummary& summary)
{
    std::vector<WaveSummary::Peak> out;
    for (int64_t i = 0; i < summary.BucketCount(); ++i)
        for (int c = 0; c < summary.Channels(); ++c)
            out.push_back(summary.At(i, c));
    return out;
}

// The file's sample data as it is on disk now.
std::vector<uint8_t> DataOf(const std::string& strPath)
{
    // The data chunk's body, wherever the chunks before it put it.
    std::vector<uint8_t> file = ReadBytes(strPath);
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        uint32_t n = uint32_t(file[pos + 4]) | uint32_t(file[pos + 5]) << 8
                     | uint32_t(file[pos + 6]) << 16 | uint32_t(file[pos + 7]) << 24;
        if (std::memcmp(file.data() + pos, "data", 4) == 0)
            return std::vector<uint8_t>(file.begin() + long(pos + 8),
                                        file.begin()
                                            + long(std::min<size_t>(pos + 8 + n, file.size())));
        pos += 8 + n + (n & 1);
    }
    return {};
}

void ExpectSame(const std::vector<WaveSummary::Peak>& got,
                const std::vector<WaveSummary::Peak>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].nPeak, want[i].nPeak) << "entry " << i;
        ASSERT_EQ(got[i].nMean, want[i].nMean) << "entry " << i;
    }
}

std::unique_ptr<CKelvoraDoc> OpenNoise(const std::string& strPath, const Fmt& f, int nFrames,
                                       uint32_t nSeed)
{
    testing_support::WriteBytes(strPath, WithHeader(f, NoiseSamples(f, nFrames, nSeed)));
    auto doc = std::make_unique<CKelvoraDoc>();
    doc->OnOpenDocument(strPath);
    EXPECT_TRUE(doc->OpenWaveFile(strPath));
    return doc;
}

class SummaryFormatsTest : public EditParamTest<std::tuple<Fmt, bool>>
{
protected:
    ~SummaryFormatsTest() override { WaveSummary::s_bVectorReduce = true; }
};

// Several read chunks and rounds of the threads, and a last bucket that is not full; with the
// vector reduction and the portable one.
TEST_P(SummaryFormatsTest, BuiltSummaryEqualsThePlainComputation)
{
    auto [f, bVector] = GetParam();
    WaveSummary::s_bVectorReduce = bVector;
    auto doc = OpenNoise(dir.File("a.wav"), f, 1300037, 1);
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_FALSE(doc->m_summary.LoadedFromCache());
    EXPECT_EQ(doc->m_summary.Frames(), 1300037);
    ExpectSame(Got(doc->m_summary), Plain(DataOf(dir.File("a.wav")), f));
}

INSTANTIATE_TEST_SUITE_P(Formats, SummaryFormatsTest,
                         testing::Combine(testing::ValuesIn(kFormats), testing::Bool()),
                         [](const auto& p) {
                             return Name(std::get<0>(p.param))
                                    + (std::get<1>(p.param) ? "Vector" : "Portable");
                         });

class WideSummaryTest : public EditParamTest<std::tuple<SampleFormat, int, bool>>
{
protected:
    ~WideSummaryTest() override { WaveSummary::s_bVectorReduce = true; }
};

// A file of 24 or 32 bits or of float summarises as the 16-bit file the conversion makes of it,
// over several read chunks and a last bucket that is not full.
TEST_P(WideSummaryTest, SummaryIsThatOfTheSixteenBitSamples)
{
    auto [format, nChannels, bVector] = GetParam();
    WaveSummary::s_bVectorReduce = bVector;
    const int nFrames = 200037;
    Bytes data = testing_support::FormatRamp(format, nChannels, nFrames);
    // Louder and quieter stretches, and past full scale for floats.
    for (size_t i = 0; i < data.size(); i += size_t(format.Bytes())) {
        testing_support::SampleValue v = testing_support::DecodeSample(format, data.data() + i);
        const int nLoud = int(i / size_t(format.FrameBytes(nChannels)) / 700 % 4);
        v.nCode >>= nLoud;
        v.x = nLoud == 3 ? v.x * 3 : v.x / (1 << nLoud);
        testing_support::EncodeSample(format, v, data.data() + i);
    }
    testing_support::WriteBytes(dir.File("a.wav"),
                                testing_support::MakeWave({format, nChannels, 44100}, data));
    auto doc = std::make_unique<CKelvoraDoc>();
    doc->OnOpenDocument(dir.File("a.wav"));
    ASSERT_TRUE(doc->OpenWaveFile(dir.File("a.wav")));
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_EQ(doc->m_summary.Frames(), nFrames);
    const Bytes narrow =
        testing_support::PlainConvert(data, format, nChannels, SampleFormat::Pcm16(), nChannels);
    ExpectSame(Got(doc->m_summary), Plain(narrow, {44100, nChannels, 16}));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WideSummaryTest,
    testing::Combine(testing::Values(SampleFormat::Pcm24(), SampleFormat::Pcm32(),
                                     SampleFormat::Float32(), SampleFormat::Float64()),
                     testing::Values(1, 2), testing::Bool()),
    [](const auto& p) {
        return std::string(std::get<0>(p.param).Name())
               + (std::get<1>(p.param) == 1 ? "Mono" : "Stereo")
               + (std::get<2>(p.param) ? "Vector" : "Portable");
    });

enum class Edit
{
    Delete,
    Paste,
    Record
};

struct EditCase
{
    const char* pszName;
    Edit edit;
    int nLeft, nRight; // the selection, in a file of 5000 frames
    int nCount;        // frames pasted or recorded
};

// Moves of whole buckets (only the touched buckets are reduced again) and of odd sizes (the tail
// is), at the start, inside and at the end; a recording inside the file and one past its end.
const EditCase kEditCases[] = {
    {"DeleteWholeBuckets", Edit::Delete, 1000, 1512, 0},
    {"DeleteOddSpan", Edit::Delete, 1000, 1101, 0},
    {"DeleteToTheEnd", Edit::Delete, 4000, 5000, 0},
    {"DeleteFromTheStart", Edit::Delete, 0, 300, 0},
    {"PasteInsertsWholeBuckets", Edit::Paste, 700, 700, 768},
    {"PasteGrowsByAnOddSpan", Edit::Paste, 700, 800, 333},
    {"PasteShrinks", Edit::Paste, 100, 4000, 50},
    {"PasteAtTheEnd", Edit::Paste, 5000, 5000, 10},
    {"RecordInside", Edit::Record, 1300, 0, 700},
    {"RecordPastTheEnd", Edit::Record, 4800, 0, 900},
};

class SummaryEditTest : public EditParamTest<std::tuple<Fmt, EditCase>>
{
protected:
    void EditAndCompare();
};

TEST_P(SummaryEditTest, SummaryAfterTheEditEqualsThePlainComputation)
{
    EditAndCompare();
}

// The same where the shorter side moves: the summary reads the samples where they now begin.
TEST_P(SummaryEditTest, SummaryFollowsTheSamplesWhenTheHeadMoves)
{
    const EditOptions options = CKelvoraDoc::s_editOptions;
    CKelvoraDoc::s_editOptions.bForceTail = false;
    EditAndCompare();
    CKelvoraDoc::s_editOptions = options;
}

void SummaryEditTest::EditAndCompare()
{
    auto [f, c] = GetParam();
    SmallBlocks blocks(4096, 100);
    auto doc = OpenNoise(dir.File("a.wav"), f, 5000, 2);
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    doc->m_nLeft = c.nLeft;
    doc->m_nRight = c.nRight;
    if (c.edit == Edit::Delete) {
        doc->OnEditDelete();
    } else if (c.edit == Edit::Paste) {
        auto src = OpenNoise(dir.File("src.wav"), f, c.nCount + 20, 3);
        std::string s = "Qorin\r\n" + src->m_wave.GetFilePath() + "\r\n"
                        + std::to_string(src->m_wave.GetHandle()) + "\r\n10\r\n"
                        + std::to_string(10 + c.nCount - 1) + "\r\n";
        CKelvoraDoc::WriteClipboardFile(s.c_str());
        doc->OnEditPaste();
    } else {
        // What the recorder leaves: frames written over and past the end, the length reloaded.
        std::vector<uint8_t> rec = NoiseSamples(f, c.nCount, 4);
        doc->m_wave.WriteData(rec.data(), c.nLeft * f.B(), int(rec.size()));
        doc->m_wave.WriteHeader(true);
        doc->ReloadFormat();
        doc->OnFramesRecorded(c.nLeft, c.nLeft + c.nCount);
    }
    WaitUntilComplete(doc->m_summary);
    std::vector<uint8_t> data = DataOf(dir.File("a.wav"));
    ASSERT_EQ(int(data.size()), doc->m_nDataLength);
    EXPECT_EQ(doc->m_summary.Frames(), int(data.size()) / f.B());
    ExpectSame(Got(doc->m_summary), Plain(data, f));
}

INSTANTIATE_TEST_SUITE_P(Edits, SummaryEditTest,
                         testing::Combine(testing::ValuesIn(kFormats),
                                          testing::ValuesIn(kEditCases)),
                         FormatCaseName<EditCase>);

class SummaryCacheTest : public EditTest
{
protected:
    // The cache takes no file changed in the last moments (the change time is coarse): the worker
    // saves it once the file has settled, and then ends.
    static void WaitUntilSaved(const WaveSummary& summary)
    {
        WaitUntilComplete(summary);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (summary.IsRunning() && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_FALSE(summary.IsRunning());
    }
};

TEST_F(SummaryCacheTest, SecondOpenLoadsTheCacheAndAChangedFileIsReadAgain)
{
    const Fmt g{44100, 2, 16};
    std::string strPath = dir.File("a.wav");
    {
        auto doc = OpenNoise(strPath, g, 40000, 5);
        doc->StartSummary();
        WaitUntilSaved(doc->m_summary);
        EXPECT_FALSE(doc->m_summary.LoadedFromCache());
    }
    {
        auto doc = std::make_unique<CKelvoraDoc>();
        ASSERT_TRUE(doc->OpenWaveFile(strPath));
        doc->StartSummary();
        WaitUntilComplete(doc->m_summary);
        EXPECT_TRUE(doc->m_summary.LoadedFromCache());
        ExpectSame(Got(doc->m_summary), Plain(DataOf(strPath), g));
    }
    // The same size, other samples: the change time tells.
    std::vector<uint8_t> other = NoiseSamples(g, 40000, 6);
    int h = open(strPath.c_str(), O_WRONLY);
    ASSERT_GE(h, 0);
    ASSERT_EQ(pwrite(h, other.data(), other.size(), CWaveFile::kHeaderSize), ssize_t(other.size()));
    close(h);
    {
        auto doc = std::make_unique<CKelvoraDoc>();
        ASSERT_TRUE(doc->OpenWaveFile(strPath));
        doc->StartSummary();
        WaitUntilComplete(doc->m_summary);
        EXPECT_FALSE(doc->m_summary.LoadedFromCache());
        ExpectSame(Got(doc->m_summary), Plain(other, g));
    }
}

TEST_F(SummaryCacheTest, AnEditedFilesSummaryIsCachedAgain)
{
    SmallBlocks blocks(4096, 100);
    std::string strPath = dir.File("a.wav");
    {
        auto doc = OpenNoise(strPath, f, 20000, 9);
        doc->StartSummary();
        WaitUntilSaved(doc->m_summary);
        doc->m_nLeft = 300;
        doc->m_nRight = 1000;
        doc->OnEditDelete();
        // The file has just changed: the worker waits for it to settle, then caches.
        WaitUntilSaved(doc->m_summary);
    }
    auto doc = std::make_unique<CKelvoraDoc>();
    ASSERT_TRUE(doc->OpenWaveFile(strPath));
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_TRUE(doc->m_summary.LoadedFromCache());
    EXPECT_EQ(doc->m_summary.Frames(), 19300);
    ExpectSame(Got(doc->m_summary), Plain(DataOf(strPath), f));
}

// A cache served at an open counts as used: the state folder's sweep, which drops the caches
// unused for weeks, keeps it.
TEST_F(SummaryCacheTest, LoadedCacheCountsAsUsedBySweep)
{
    std::string strPath = dir.File("a.wav");
    std::string strCache;
    {
        auto doc = OpenNoise(strPath, f, 40000, 5);
        doc->StartSummary();
        WaitUntilSaved(doc->m_summary);
        strCache = WaveSummary::CachePathFor(doc->m_wave.GetHandle());
    }
    timespec times[2] = {{std::time(nullptr) - 2 * StateSweep::kMaxAgeSec, 0},
                         {std::time(nullptr) - 2 * StateSweep::kMaxAgeSec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, strCache.c_str(), times, 0), 0);
    {
        auto doc = std::make_unique<CKelvoraDoc>();
        ASSERT_TRUE(doc->OpenWaveFile(strPath));
        doc->StartSummary();
        WaitUntilComplete(doc->m_summary);
        EXPECT_TRUE(doc->m_summary.LoadedFromCache());
    }
    StateSweep::SweepFiles(std::time(nullptr));
    EXPECT_EQ(access(strCache.c_str(), F_OK), 0);
}

// A cache names the file it summarises: the sweep drops it at once when that file is gone from
// its path or another file took its place there, and keeps the one whose file is still there.
TEST_F(SummaryCacheTest, SweepDropsCachesWhoseFileIsGoneOrReplaced)
{
    const char* const kNames[] = {"stays.wav", "removed.wav", "replaced.wav"};
    std::vector<std::string> caches;
    for (const char* pszName : kNames) {
        auto doc = OpenNoise(dir.File(pszName), f, 4000, 5);
        doc->StartSummary();
        WaitUntilSaved(doc->m_summary);
        caches.push_back(WaveSummary::CachePathFor(doc->m_wave.GetHandle()));
    }
    for (const std::string& strCache : caches)
        ASSERT_EQ(access(strCache.c_str(), F_OK), 0) << strCache;
    ASSERT_EQ(unlink(dir.File("removed.wav").c_str()), 0);
    testing_support::WriteBytes(dir.File("other.wav"), std::vector<uint8_t>(100, 1));
    ASSERT_EQ(rename(dir.File("other.wav").c_str(), dir.File("replaced.wav").c_str()), 0);
    StateSweep::SweepFiles(std::time(nullptr));
    EXPECT_EQ(access(caches[0].c_str(), F_OK), 0);
    EXPECT_NE(access(caches[1].c_str(), F_OK), 0);
    EXPECT_NE(access(caches[2].c_str(), F_OK), 0);
    // The cache that stays still serves its file.
    auto doc = std::make_unique<CKelvoraDoc>();
    ASSERT_TRUE(doc->OpenWaveFile(dir.File("stays.wav")));
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_TRUE(doc->m_summary.LoadedFromCache());
}

TEST_F(SummaryCacheTest, CacheOfAnotherFormatOrLengthIsNotUsed)
{
    // A file replaced by another under the same name and inode keeps nothing of the old cache.
    std::string strPath = dir.File("a.wav");
    const Fmt g{44100, 2, 16}, m{44100, 1, 16};
    {
        auto doc = OpenNoise(strPath, g, 40000, 5);
        doc->StartSummary();
        WaitUntilSaved(doc->m_summary);
    }
    testing_support::WriteBytes(strPath, WithHeader(m, NoiseSamples(m, 80000, 7)));
    auto doc = std::make_unique<CKelvoraDoc>();
    ASSERT_TRUE(doc->OpenWaveFile(strPath));
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_FALSE(doc->m_summary.LoadedFromCache());
    ExpectSame(Got(doc->m_summary), Plain(DataOf(strPath), m));
}
} // namespace

namespace {
class SummarySpanTest : public EditParamTest<std::tuple<Fmt, bool>>
{
protected:
    ~SummarySpanTest() override { WaveSummary::s_bVectorReduce = true; }
};

// The spans the coarse zoom and the overview draw: the largest peak and the mean of the means.
TEST_P(SummarySpanTest, SpanIsTheLargestPeakAndTheMeanOfTheMeans)
{
    auto [f, bVector] = GetParam();
    auto doc = OpenNoise(dir.File("a.wav"), f, 100000, 8);
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    WaveSummary::s_bVectorReduce = bVector;
    const WaveSummary& s = doc->m_summary;
    for (auto [i0, i1] : {std::pair<int64_t, int64_t>{0, s.BucketCount()},
                          {3, 4},
                          {5, 77},
                          {17, 300},
                          {-5, 2},
                          {380, 1000},
                          {9, 9}}) {
        WaveSummary::Peak got[2];
        s.SpanAll(i0, i1, got);
        for (int c = 0; c < f.nChannels; ++c) {
            int nMax = 0, nSum = 0, nCount = 0;
            for (int64_t i = std::max<int64_t>(i0, 0); i < std::min(i1, s.BucketCount()); ++i) {
                nMax = std::max<int>(nMax, s.At(i, c).nPeak);
                nSum += s.At(i, c).nMean;
                ++nCount;
            }
            EXPECT_EQ(got[c].nPeak, nMax) << i0 << ".." << i1 << " channel " << c;
            EXPECT_EQ(got[c].nMean, nCount ? nSum / nCount : 0) << i0 << ".." << i1;
            EXPECT_EQ(s.Span(i0, i1, c).nPeak, nMax);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SummarySpanTest,
                         testing::Combine(testing::ValuesIn(kFormats), testing::Bool()),
                         [](const auto& p) {
                             return Name(std::get<0>(p.param))
                                    + (std::get<1>(p.param) ? "Vector" : "Portable");
                         });
} // namespace
