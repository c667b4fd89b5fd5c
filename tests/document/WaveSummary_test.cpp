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

void ExpectSame(const std::vector<WaveSummary::Peak>& got,
                const std::vector<WaveSummary::Peak>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].nPeak, want[i].nPeak) << "entry " << i;
        ASSERT_EQ(got[i].nMean, want[i].nMean) << "entry " << i;
    }
}

// The next level of a model: the largest peak and the mean of the means of each 16 buckets.
std::vector<WaveSummary::Peak> Up(const std::vector<WaveSummary::Peak>& v, int C)
{
    std::vector<WaveSummary::Peak> out;
    const size_t n = v.size() / size_t(C);
    for (size_t i = 0; i < n; i += 16) {
        const size_t m = std::min<size_t>(16, n - i);
        for (int c = 0; c < C; ++c) {
            int nMax = 0, nSum = 0;
            for (size_t j = i; j < i + m; ++j) {
                nMax = std::max<int>(nMax, v[j * size_t(C) + size_t(c)].nPeak);
                nSum += v[j * size_t(C) + size_t(c)].nMean;
            }
            out.push_back({uint8_t(nMax), uint8_t(nSum / int(m))});
        }
    }
    return out;
}

// Every piece holds the plain computation of its own frames at every level, and the pieces
// cover the file's frames in order.
void ExpectPieces(const WaveSummary& summary, const std::vector<uint8_t>& data, const Fmt& f)
{
    const std::vector<WaveSummary::PieceInfo> pieces = summary.Pieces();
    int64_t nAt = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i) + " from " + std::to_string(pieces[i].nStart));
        ASSERT_EQ(pieces[i].nStart, nAt);
        const auto from = data.begin() + pieces[i].nStart * f.B();
        std::vector<WaveSummary::Peak> want =
            Plain(std::vector<uint8_t>(from, from + pieces[i].nFrames * f.B()), f);
        for (int k = 0; k < WaveSummary::kLevels; ++k) {
            std::vector<WaveSummary::Peak> got;
            ASSERT_TRUE(summary.PieceBuckets(i, k, got));
            SCOPED_TRACE("level " + std::to_string(k));
            ExpectSame(got, want);
            want = Up(want, f.nChannels);
        }
        nAt += pieces[i].nFrames;
    }
    EXPECT_EQ(nAt, int64_t(data.size()) / f.B());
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
    ASSERT_EQ(doc->m_summary.Pieces().size(), 1u);
    ExpectPieces(doc->m_summary, DataOf(dir.File("a.wav")), f);
}

INSTANTIATE_TEST_SUITE_P(Formats, SummaryFormatsTest,
                         testing::Combine(testing::ValuesIn(kFormats), testing::Bool()),
                         [](const auto& p) {
                             return Name(std::get<0>(p.param))
                                    + (std::get<1>(p.param) ? "Vector" : "Portable");
                         });

class WideSummaryTest : public EditParamTest<testing_support::WideCase>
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
    ExpectPieces(doc->m_summary, narrow, {44100, nChannels, 16});
}

INSTANTIATE_TEST_SUITE_P(Formats, WideSummaryTest, testing_support::WideCases(),
                         testing_support::WideCaseName);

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
        ASSERT_TRUE(doc->m_wave.WriteData(rec.data(), c.nLeft * f.B(), int(rec.size())));
        doc->m_wave.WriteHeader(true);
        doc->ReloadFormat();
        doc->OnFramesRecorded(c.nLeft, c.nLeft + c.nCount);
    }
    WaitUntilComplete(doc->m_summary);
    std::vector<uint8_t> data = DataOf(dir.File("a.wav"));
    ASSERT_EQ(int(data.size()), doc->m_nDataLength);
    EXPECT_EQ(doc->m_summary.Frames(), int(data.size()) / f.B());
    ExpectPieces(doc->m_summary, data, f);
}

INSTANTIATE_TEST_SUITE_P(Edits, SummaryEditTest,
                         testing::Combine(testing::ValuesIn(kFormats),
                                          testing::ValuesIn(kEditCases)),
                         FormatCaseName<EditCase>);

// Edits of a file of several coarse buckets (2^20 frames): only the frames the edit changed and
// the coarse buckets around it are reduced again, whatever the shift; the pieces after it keep
// their buckets. One edit after another, each checked against the plain computation.
TEST_P(SummaryFormatsTest, EditsReduceOnlyAroundTheChange)
{
    auto [f, bVector] = GetParam();
    WaveSummary::s_bVectorReduce = bVector;
    SmallBlocks blocks(1 << 20, 20000);
    const int64_t C = WaveSummary::kCoarsestFrames;
    auto doc = OpenNoise(dir.File("a.wav"), f, int(3 * C + 12345), 11);
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    struct Step
    {
        const char* pszName;
        Edit edit;
        int64_t nLeft, nRight, nCount;
    };
    const Step steps[] = {
        {"delete an odd span near the start", Edit::Delete, 1000, 1777, 0},
        {"insert near the start", Edit::Paste, 5000, 5000, 333},
        {"paste over frames inside", Edit::Paste, C + 10, C + 5000, 4001},
        {"delete near the end", Edit::Delete, 3 * C - 100, 3 * C + 100, 0},
        {"record inside", Edit::Record, 2 * C - 50, 0, 700},
    };
    auto src = OpenNoise(dir.File("src.wav"), f, 5000, 3);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pszName);
        doc->m_nLeft = step.nLeft;
        doc->m_nRight = step.nRight;
        const int64_t nChanged =
            step.edit == Edit::Record ? step.nCount : step.nRight - step.nLeft + step.nCount;
        if (step.edit == Edit::Delete) {
            doc->OnEditDelete();
        } else if (step.edit == Edit::Paste) {
            std::string s = "Qorin\r\n" + src->m_wave.GetFilePath() + "\r\n"
                            + std::to_string(src->m_wave.GetHandle()) + "\r\n10\r\n"
                            + std::to_string(10 + step.nCount - 1) + "\r\n";
            CKelvoraDoc::WriteClipboardFile(s.c_str());
            doc->OnEditPaste();
        } else {
            std::vector<uint8_t> rec = NoiseSamples(f, int(step.nCount), 4);
            ASSERT_TRUE(doc->m_wave.WriteData(rec.data(), step.nLeft * f.B(), int(rec.size())));
            doc->m_wave.WriteHeader(true);
            doc->ReloadFormat();
            doc->OnFramesRecorded(step.nLeft, step.nLeft + step.nCount);
        }
        EXPECT_LE(doc->m_summary.WorkFrames(), nChanged + 2 * C);
        WaitUntilComplete(doc->m_summary);
        std::vector<uint8_t> data = DataOf(dir.File("a.wav"));
        ASSERT_EQ(int64_t(data.size()), doc->m_nDataLength);
        ExpectPieces(doc->m_summary, data, f);
    }
}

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
        ExpectPieces(doc->m_summary, DataOf(strPath), g);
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
        ExpectPieces(doc->m_summary, other, g);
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
    ExpectPieces(doc->m_summary, DataOf(strPath), f);
}

// The cache file lies in the cache folder, holds the summary while it is made and names it in its
// header only once it is whole. Edit after edit leaves buckets that no piece uses; once they pass
// what the pieces use, the next save writes the pieces afresh into a new file, which the next
// open loads.
TEST_F(SummaryCacheTest, GarbageOfEditsIsCompactedAtASave)
{
    WaveSummary::s_nCompactSlack = 0;
    SmallBlocks blocks(1 << 20, 20000);
    const std::string strPath = dir.File("a.wav");
    auto doc = OpenNoise(strPath, f, int(3 * WaveSummary::kCoarsestFrames + 99), 12);
    doc->StartSummary();
    WaitUntilSaved(doc->m_summary);
    const std::string strCache = WaveSummary::CachePathFor(doc->m_wave.GetHandle());
    EXPECT_EQ(strCache.rfind(app.cache.Path() + "/qorin/summary-", 0), 0u) << strCache;
    int64_t nLargest = 0;
    bool bShrank = false;
    for (int i = 0; i < 8; ++i) {
        doc->m_nLeft = 100 + i;
        doc->m_nRight = 200 + 3 * i;
        doc->OnEditDelete();
        WaitUntilSaved(doc->m_summary);
        const int64_t nBytes = doc->m_summary.CacheBytes();
        bShrank = bShrank || nBytes < nLargest;
        nLargest = std::max(nLargest, nBytes);
        EXPECT_LE(nBytes, 2 * (doc->m_summary.LiveBytes() + 8192) + 4096);
    }
    EXPECT_TRUE(bShrank);
    doc.reset();
    doc = std::make_unique<CKelvoraDoc>();
    ASSERT_TRUE(doc->OpenWaveFile(strPath));
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    EXPECT_TRUE(doc->m_summary.LoadedFromCache());
    ExpectPieces(doc->m_summary, DataOf(strPath), f);
    WaveSummary::s_nCompactSlack = 1 << 20;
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

// Beyond the bound the least recently used caches go, but never the most recent one, whatever its
// size, nor one that an open summary holds; summaries of the former format in the state folder go.
TEST_F(SummaryCacheTest, SweepKeepsTheNewestAndTheHeldCaches)
{
    std::vector<std::string> caches;
    std::vector<std::unique_ptr<CKelvoraDoc>> docs;
    for (const char* pszName : {"old.wav", "held.wav", "new.wav"}) {
        docs.push_back(OpenNoise(dir.File(pszName), f, 4000, 5));
        docs.back()->StartSummary();
        WaitUntilSaved(docs.back()->m_summary);
        caches.push_back(WaveSummary::CachePathFor(docs.back()->m_wave.GetHandle()));
    }
    docs[0].reset();
    docs[2].reset();
    const std::time_t nNow = std::time(nullptr);
    for (size_t i = 0; i < caches.size(); ++i) {
        timespec t[2] = {{nNow - 100 + std::time_t(i), 0}, {nNow - 100 + std::time_t(i), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, caches[i].c_str(), t, 0), 0);
    }
    const std::string strFormer = app.state.File("summary-801-1234.qsum");
    testing_support::WriteBytes(strFormer, std::vector<uint8_t>(100, 1));
    StateSweep::SweepFiles(nNow, 1);
    EXPECT_NE(access(caches[0].c_str(), F_OK), 0);
    EXPECT_EQ(access(caches[1].c_str(), F_OK), 0) << "held by an open summary";
    EXPECT_EQ(access(caches[2].c_str(), F_OK), 0) << "the most recently used";
    EXPECT_NE(access(strFormer.c_str(), F_OK), 0);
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
    ExpectPieces(doc->m_summary, DataOf(strPath), m);
}
} // namespace

namespace {
class SummarySpanTest : public EditParamTest<std::tuple<Fmt, bool>>
{
protected:
    ~SummarySpanTest() override { WaveSummary::s_bVectorReduce = true; }
};

// The columns the coarse zoom and the overview draw: of the coarsest level with at least 64 buckets
// in the narrowest column, the largest peak and the mean of the means of the buckets each column
// meets; columns past the end show nothing.
TEST_P(SummarySpanTest, ColumnsTakeTheLargestPeakAndTheMeanOfTheMeans)
{
    auto [f, bVector] = GetParam();
    const int nFrames = 3 * 1048576 + 777;
    auto doc = OpenNoise(dir.File("a.wav"), f, nFrames, 8);
    doc->StartSummary();
    WaitUntilComplete(doc->m_summary);
    WaveSummary::s_bVectorReduce = bVector;
    const WaveSummary& s = doc->m_summary;
    const int C = f.nChannels;
    std::vector<std::vector<WaveSummary::Peak>> levels{Plain(DataOf(dir.File("a.wav")), f)};
    for (int k = 1; k < WaveSummary::kLevels; ++k)
        levels.push_back(Up(levels.back(), C));
    struct Case
    {
        std::vector<int64_t> edges;
        int nLevel;
    };
    const Case cases[] = {
        {{0, 300, 20000, 20001}, 0},            // a column of one frame: the finest
        {{5, 16384 + 5, 40000}, 0},             // 64 fine buckets
        {{0, 262144, 600000}, 1},               // 64 of 4096 frames
        {{4096, 4096 + (1 << 22), 9000000}, 2}, // 64 of 65536, the last column past the end
        {{0, 1 << 26, 1 << 27}, 3},             // 64 of 2^20
        {{1000, 1000}, 0},                      // empty: one frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edges[0]);
        const int n = int(c.edges.size()) - 1;
        std::vector<WaveSummary::Peak> got(size_t(n * C));
        s.Columns(c.edges.data(), n, got.data());
        const int64_t B = WaveSummary::LevelFrames(c.nLevel);
        const auto& v = levels[size_t(c.nLevel)];
        const int64_t nBuckets = int64_t(v.size()) / C;
        for (int x = 0; x < n; ++x) {
            const int64_t f1 = std::max(c.edges[size_t(x) + 1], c.edges[size_t(x)] + 1);
            const int64_t b0 = c.edges[size_t(x)] / B, b1 = std::min((f1 + B - 1) / B, nBuckets);
            for (int ch = 0; ch < C; ++ch) {
                int nMax = 0, nSum = 0, nCount = 0;
                for (int64_t i = b0; i < b1; ++i, ++nCount) {
                    nMax = std::max<int>(nMax, v[size_t(i * C + ch)].nPeak);
                    nSum += v[size_t(i * C + ch)].nMean;
                }
                EXPECT_EQ(got[size_t(x * C + ch)].nPeak, nMax) << "column " << x;
                EXPECT_EQ(got[size_t(x * C + ch)].nMean, nCount ? nSum / nCount : 0)
                    << "column " << x;
            }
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
