// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace edit_fixture;

namespace {
// Keeps the raw bytes, including the zero byte at the end, which a comparison as C text would not
// see.
std::string ClipboardBytes()
{
    std::vector<uint8_t> b = ReadBytes(StateDir::ClipboardDataPath());
    return std::string(b.begin(), b.end());
}

class ClipboardTest : public EditTest
{
};

TEST_F(ClipboardTest, CopyWritesFiveLinesAndAZeroByte)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 1000);
    doc->m_nLeft = 100;
    doc->m_nRight = 200;
    doc->OnEditCopy();
    std::string want = "Qorin\r\n" + doc->m_wave.GetFilePath() + "\r\n"
                       + std::to_string(doc->m_wave.GetHandle()) + "\r\n100\r\n199\r\n";
    want.push_back('\0');
    EXPECT_EQ(ClipboardBytes(), want);
    struct stat st;
    ASSERT_EQ(stat(StateDir::ClipboardDataPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(doc->m_nLeft, 100);
    EXPECT_EQ(doc->m_nRight, 200);
    EXPECT_TRUE(app.bar.calls.empty());
}

TEST(ClipboardParseTest, TakesFieldsUpToEachCarriageReturn)
{
    struct
    {
        const char* pszText;
        bool bResult;
        const char* pszPath;
        int hFile, nFirst, nLast;
    } cases[] = {
        {"Qorin\r\n/x/a.wav\r\n452\r\n100\r\n199\r\n", true, "/x/a.wav", 452, 100, 199},
        {"Qorin\r\n/x/a.wav\r\n  -3\r\n+7x\r\n 12junk", true, "/x/a.wav", -3, 7, 12},
        {"Qorin\r\n/x/a.wav\r\nabc\r\n\r\n", true, "/x/a.wav", 0, 0, 0},
        {"Qorin\r\n/x/a.wav", true, "", 0, 0, 0},
        {"Qorin\r\n", true, "", 0, 0, 0},
        {"qorin\r\n/x/a.wav\r\n1\r\n2\r\n3\r\n", false, "keep", 9, 9, 9},
        {"Qorinx\r\n/x/a.wav\r\n1\r\n2\r\n3\r\n", false, "keep", 9, 9, 9},
        {"Qorin", false, "keep", 9, 9, 9},
        {"", false, "keep", 9, 9, 9},
    };
    for (auto c : cases) {
        std::string strPath = "keep";
        int h = 9;
        int64_t a = 9, z = 9;
        EXPECT_EQ(CKelvoraDoc::ParseClipboardText(c.pszText, strPath, h, a, z), c.bResult)
            << c.pszText;
        EXPECT_EQ(strPath, c.pszPath) << c.pszText;
        EXPECT_EQ(h, c.hFile) << c.pszText;
        EXPECT_EQ(a, c.nFirst) << c.pszText;
        EXPECT_EQ(z, c.nLast) << c.pszText;
    }
}

TEST_F(ClipboardTest, MissingOrEmptyClipboardFileReadsAsEmptyText)
{
    char szText[CKelvoraDoc::kClipboardTextSize];
    std::strcpy(szText, "old");
    EXPECT_FALSE(CKelvoraDoc::ReadClipboardFile(szText));
    EXPECT_STREQ(szText, "");
    testing_support::WriteBytes(StateDir::ClipboardDataPath(), {});
    std::strcpy(szText, "old");
    EXPECT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
    EXPECT_STREQ(szText, "");
}

// The folder cannot be made (a file stands where it should be): copy says so and writes nothing
// anywhere else.
TEST_F(ClipboardTest, CopyWithoutStateFolderFailsWithAMessage)
{
    // A regular file cannot hold a folder, so creating blocker/state fails whoever runs the test,
    // even root, which a permission bit would not ensure.
    testing_support::WriteBytes(dir.File("blocker"), {1});
    setenv("QORIN_STATE_DIR", dir.File("blocker/state").c_str(), 1);
    auto doc = OpenRamp(dir.File("a.wav"), f, 100);
    doc->m_nLeft = 1;
    doc->m_nRight = 5;
    doc->OnEditCopy();
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText,
              "クリップボード用のフォルダを作成できないため、この操作は実行できません");
}

// A copy of frames nFirst up to but not including nEnd, out of a ramp of nFrames.
struct CopyCase
{
    const char* pszName;
    int nFrames, nFirst, nEnd;
};

// The lengths are chosen against the 64-byte blocks of the test. In 16-bit stereo InsideOneBlock
// is 15 * 4 = 60 bytes, ManyBlocks is 894 * 4 = 3576 bytes or 55 blocks and 56 bytes, and
// WholeBlocks is 2048 bytes or 32 blocks with no remainder. OneFrame takes the last frame of the
// file.
const CopyCase kCopyCases[] = {
    {"InsideOneBlock", 50, 5, 20},
    {"ManyBlocks", 900, 3, 897},
    {"WholeBlocks", 512, 0, 512},
    {"OneFrame", 10, 9, 10},
};

class CopyToFileTest : public EditParamTest<std::tuple<Fmt, CopyCase>>
{
};

TEST_P(CopyToFileTest, WritesTheFramesInTheDocumentsFormat)
{
    auto [f, c] = GetParam();
    SmallBlocks blocks(64, 1000);
    auto doc = OpenRamp(dir.File("a.wav"), f, c.nFrames);
    doc->m_nLeft = c.nFirst;
    doc->m_nRight = c.nEnd;
    std::vector<std::string> opened;
    Application::Get().SetDocumentOpener([&](const std::string& s) {
        opened.push_back(s);
        return nullptr;
    });
    doc->CopyToFileAndOpen(dir.File("out.wav"));
    Application::Get().SetDocumentOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{dir.File("out.wav")});

    std::vector<uint8_t> data = RampSamples(c.nFrames, f.nChannels, f.nBits);
    EXPECT_EQ(ReadBytes(dir.File("out.wav")),
              WithHeader(f, Slice(data, size_t(c.nFirst) * f.B(), size_t(c.nEnd) * f.B())));
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), WithHeader(f, data));
    int K = (c.nEnd - c.nFirst) * f.B();
    std::vector<std::string> texts;
    for (int k = 0; k <= K / 64; ++k)
        texts.push_back("選択範囲をファイルにコピー中..." + std::to_string(k) + "MB");
    texts.push_back("選択範囲をファイルにコピー中... 完了");
    EXPECT_EQ(app.bar.Messages(), texts);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CopyToFileTest,
                         testing::Combine(testing::ValuesIn(AllFormats()),
                                          testing::ValuesIn(kCopyCases)),
                         FormatCaseName<CopyCase>);

// Markers past the data (Left -1 with no Left marker placed, a Right beyond the end) copy only
// the frames that exist, never header bytes.
TEST_F(ClipboardTest, CopyToFileClampsTheRangeToTheData)
{
    struct
    {
        int nLeft, nRight, nFirst, nEnd;
    } cases[] = {{-1, 100, 0, 100}, {-1, 10, 0, 10}, {20, 130, 20, 100}};
    auto doc = OpenRamp(dir.File("a.wav"), f, 100);
    std::vector<uint8_t> data = RampSamples(100, 2, 16);
    for (auto c : cases) {
        doc->m_nLeft = c.nLeft;
        doc->m_nRight = c.nRight;
        doc->CopyToFileAndOpen(dir.File("out.wav"));
        EXPECT_EQ(ReadBytes(dir.File("out.wav")),
                  WithHeader(f, Slice(data, size_t(c.nFirst) * 4, size_t(c.nEnd) * 4)))
            << c.nLeft << " " << c.nRight;
    }
}

// 1,000,000 frames of 16-bit stereo with the real block size: 3 whole blocks and a remainder of
// 854,272 bytes.
TEST_F(ClipboardTest, CopyOfAMillionFramesReportsThreeBlocks)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 1000010);
    doc->m_nLeft = 5;
    doc->m_nRight = 1000005;
    doc->CopyToFileAndOpen(dir.File("out.wav"));
    // P is a progress position, R its range and M a message. The range is the count of whole
    // blocks, 4,000,000 / 1,048,576 = 3; the remainder adds no step, and the position returns to 0
    // before the closing text.
    std::vector<std::string> want = {"P:0",
                                     "R:3",
                                     "M:選択範囲をファイルにコピー中...0MB",
                                     "M:選択範囲をファイルにコピー中...1MB",
                                     "P:1",
                                     "M:選択範囲をファイルにコピー中...2MB",
                                     "P:2",
                                     "M:選択範囲をファイルにコピー中...3MB",
                                     "P:3",
                                     "P:0",
                                     "M:選択範囲をファイルにコピー中... 完了"};
    EXPECT_EQ(app.bar.calls, want);
    std::vector<uint8_t> out = ReadBytes(dir.File("out.wav"));
    ASSERT_EQ(out.size(), 58u + 4000000);
    EXPECT_EQ(Slice(out, 58, out.size()), RampSamples(1000000, 2, 16, 5));
}

// The kernel copies the samples (none pass through a read of the source); where it declines, from
// the start or after some blocks, the rest is copied through memory with the same file and the
// same texts.
TEST_F(ClipboardTest, CopyToFileGivesTheSameFileWhetherTheKernelCopiesOrNot)
{
    SmallBlocks blocks(4096, 1000);
    auto doc = OpenRamp(dir.File("a.wav"), f, 5000); // 20000 bytes: 4 blocks and a remainder
    doc->m_nLeft = 3;
    doc->m_nRight = 4997;
    const int nSource = doc->m_wave.GetHandle();
    std::vector<uint8_t> want = WithHeader(f, RampSamples(4994, 2, 16, 3));
    std::vector<std::string> texts;
    for (int k = 0; k <= 4; ++k)
        texts.push_back("選択範囲をファイルにコピー中..." + std::to_string(k) + "MB");
    texts.push_back("選択範囲をファイルにコピー中... 完了");
    for (int nRefusedFrom : {-1, 0, 2 * 4096}) {
        SCOPED_TRACE(nRefusedFrom);
        int nSourceReads = 0;
        FileFaults::Install([&](FileFaults::Op op, int fd, int64_t nPos, int64_t) {
            if (op == FileFaults::Op::Read && fd == nSource && nPos >= 58)
                ++nSourceReads;
            bool bRefuse =
                op == FileFaults::Op::CopyRange && nRefusedFrom >= 0 && nPos >= 58 + nRefusedFrom;
            return bRefuse ? EOPNOTSUPP : 0;
        });
        app.bar.calls.clear();
        doc->CopyToFileAndOpen(dir.File("out.wav"));
        FileFaults::Clear();
        EXPECT_EQ(ReadBytes(dir.File("out.wav")), want);
        EXPECT_EQ(app.bar.Messages(), texts);
        if (nRefusedFrom < 0) {
            EXPECT_EQ(nSourceReads, 0) << "the kernel copied every block";
        }
    }
}

TEST_F(ClipboardTest, CopyToFileAsksForAPathAndDoesNothingOnCancel)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 100);
    doc->m_nLeft = 0;
    doc->m_nRight = 10;
    std::vector<std::string> asked;
    std::string strAnswer;
    // The dialog refers to strAnswer, so changing the string between the two calls changes what it
    // returns. Both calls must ask with the same filter and default extension.
    Application::Get().SetSaveDialog([&](const std::string& filter, const std::string& ext) {
        asked.push_back(filter + "|" + ext);
        return strAnswer;
    });
    doc->OnCopyToFile();
    EXPECT_TRUE(app.bar.calls.empty());
    strAnswer = dir.File("out.fda");
    doc->OnCopyToFile();
    Application::Get().SetSaveDialog(nullptr);
    std::string want = "Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*|||fda";
    EXPECT_EQ(asked, (std::vector<std::string>{want, want}));
    EXPECT_EQ(ReadBytes(dir.File("out.fda")).size(), 58u + 40);
}

// A target that cannot be created is the file layer's error, not a copy into nothing.
TEST_F(ClipboardTest, CopyToAFolderThatDoesNotExistRaises)
{
    auto doc = OpenRamp(dir.File("a.wav"), f, 100);
    doc->m_nLeft = 0;
    doc->m_nRight = 10;
    EXPECT_THROW(doc->CopyToFileAndOpen(dir.File("no/such/out.wav")), CFileException);
    EXPECT_TRUE(app.bar.calls.empty());
}

// Copy in A then an edit of A: the copied frames go to the temporary wave file first and the
// clipboard names it; an edit of B leaves the clipboard alone.
TEST_F(ClipboardTest, DeleteInTheCopiedFileSavesTheRangeFirst)
{
    SmallBlocks blocks(64, 1000);
    auto a = OpenRamp(dir.File("a.wav"), f, 300);
    auto b = OpenRamp(dir.File("b.wav"), f, 300);
    a->m_nLeft = 40;
    a->m_nRight = 90;
    a->OnEditCopy();
    std::string strCopied = ClipboardBytes();

    b->m_nLeft = 0;
    b->m_nRight = 100;
    b->OnEditDelete();
    EXPECT_EQ(ClipboardBytes(), strCopied);
    EXPECT_EQ(std::count(app.bar.calls.begin(), app.bar.calls.end(),
                         "M:選択範囲をファイルにコピー中... 完了"),
              0);

    app.bar.calls.clear();
    a->m_nLeft = 0;
    a->m_nRight = 60;
    a->OnEditDelete();
    std::string strTemp = StateDir::TemporaryWavePath();
    EXPECT_EQ(ReadBytes(strTemp), WithHeader(f, RampSamples(50, 2, 16, 40)));
    struct stat st;
    ASSERT_EQ(stat(strTemp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char szText[CKelvoraDoc::kClipboardTextSize];
    ASSERT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
    std::string strPath;
    int h = 0;
    int64_t nFirst = -5, nLast = -5;
    ASSERT_TRUE(CKelvoraDoc::ParseClipboardText(szText, strPath, h, nFirst, nLast));
    EXPECT_EQ(strPath, strTemp);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nLast, 49);
    // The copy's texts come before the delete's.
    std::vector<std::string> m = app.bar.Messages();
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m.front(), "選択範囲をファイルにコピー中...0MB");
    EXPECT_EQ(m.back(), "選択範囲を削除中... 完了");
}

// Copy to file onto the file the clipboard names (no window holds it any more) saves the copied
// frames before the file is truncated; a paste afterwards gives those frames.
TEST_F(ClipboardTest, CopyToFileOntoTheCopiedFileSavesTheRangeFirst)
{
    SmallBlocks blocks(64, 1000);
    auto a = OpenRamp(dir.File("a.wav"), f, 300);
    a->m_nLeft = 40;
    a->m_nRight = 90;
    a->OnEditCopy();
    a.reset();
    auto b = OpenRamp(dir.File("b.wav"), f, 20, 1000);
    b->m_nLeft = 0;
    b->m_nRight = 20;
    b->CopyToFileAndOpen(dir.File("a.wav"));
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), WithHeader(f, RampSamples(20, 2, 16, 1000)));
    EXPECT_EQ(ReadBytes(StateDir::TemporaryWavePath()), WithHeader(f, RampSamples(50, 2, 16, 40)));

    b->m_nLeft = b->m_nRight = 0;
    b->OnEditPaste();
    std::vector<uint8_t> want = RampSamples(50, 2, 16, 40);
    std::vector<uint8_t> tail = RampSamples(20, 2, 16, 1000);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadBytes(dir.File("b.wav")), WithHeader(f, want));
}

TEST_F(ClipboardTest, DetachCutsARangeBeyondTheEndToTheFramesThatExist)
{
    auto a = OpenRamp(dir.File("a.wav"), f, 100);
    char szText[CKelvoraDoc::kClipboardTextSize];
    std::string s = "Qorin\r\n" + a->m_wave.GetFilePath() + "\r\n3\r\n90\r\n500\r\n";
    CKelvoraDoc::WriteClipboardFile(s.c_str());
    EXPECT_TRUE(a->DetachClipboard());
    EXPECT_EQ(ReadBytes(StateDir::TemporaryWavePath()), WithHeader(f, RampSamples(10, 2, 16, 90)));
    ASSERT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
    std::string strPath;
    int h = 0;
    int64_t nFirst = -5, nLast = -5;
    ASSERT_TRUE(CKelvoraDoc::ParseClipboardText(szText, strPath, h, nFirst, nLast));
    EXPECT_EQ(nLast, 9);
}
// The temporary wave file opened itself while the clipboard names it: its range cannot be saved
// anywhere but over the file being edited, so an edit there is refused with a line saying why, and
// the file and the clipboard stay as they were (the edit went into the replaced file before).
TEST_F(ClipboardTest, EditOfTheTemporaryWaveFileTheClipboardNamesIsRefused)
{
    {
        auto a = OpenRamp(dir.File("a.wav"), f, 300);
        a->m_nLeft = 40;
        a->m_nRight = 90;
        a->OnEditCopy();
        a->m_nLeft = 0;
        a->m_nRight = 60;
        a->OnEditDelete(); // the copied frames go to the temporary wave file
    }
    const std::string strTemp = StateDir::TemporaryWavePath();
    const std::vector<uint8_t> temp = ReadBytes(strTemp);
    ASSERT_EQ(temp, WithHeader(f, RampSamples(50, 2, 16, 40)));
    const std::string strCopied = ClipboardBytes();
    for (const char* pszEdit : {"paste", "delete"}) {
        SCOPED_TRACE(pszEdit);
        app.boxes.shown.clear();
        CKelvoraDoc doc;
        doc.OnOpenDocument(strTemp);
        ASSERT_TRUE(doc.OpenWaveFile(strTemp));
        doc.m_nLeft = 10;
        doc.m_nRight = 20;
        if (std::string(pszEdit) == "paste")
            doc.OnEditPaste();
        else
            doc.OnEditDelete();
        ASSERT_EQ(app.boxes.shown.size(), 1u);
        EXPECT_EQ(app.boxes.shown[0].strText, Strings::kEditClipboardTemporary);
        EXPECT_EQ(ReadBytes(strTemp), temp);
        EXPECT_EQ(ClipboardBytes(), strCopied);
    }
}

// The temporary copy fails (a full disk): the edit of the copied file does not start, and the
// clipboard still names that file.
TEST_F(ClipboardTest, DeleteStopsWhenTheCopiedRangeCannotBeSaved)
{
    auto a = OpenRamp(dir.File("a.wav"), f, 300);
    a->m_nLeft = 40;
    a->m_nRight = 90;
    a->OnEditCopy();
    std::string strCopied = ClipboardBytes();
    std::vector<uint8_t> before = ReadBytes(dir.File("a.wav"));
    int hOwn = a->m_wave.GetHandle();
    FileFaults::Install([hOwn](FileFaults::Op op, int fd, int64_t, int64_t) {
        return op == FileFaults::Op::Write && fd != hOwn ? ENOSPC : 0;
    });
    a->m_nLeft = 0;
    a->m_nRight = 60;
    EXPECT_THROW(a->OnEditDelete(), CFileException);
    FileFaults::Clear();
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), before);
    EXPECT_EQ(ClipboardBytes(), strCopied);
    EXPECT_EQ(a->m_nRight, 60);
}
// The per-user files: what stands at their names is never followed, written through or waited
// on, a state folder others could change is not used, and a Copy a detach did not see is kept.
enum class Planted
{
    Link,     // a symbolic link to another file
    HardLink, // a second name of another file
    Fifo,
};

const Planted kPlanted[] = {Planted::Link, Planted::HardLink, Planted::Fifo};

class PlantedTest : public EditParamTest<Planted>
{
protected:
    // Another file of the user's; a valid clipboard text, so that reading it would show.
    std::string strVictim = dir.File("victim.txt");
    const std::string strVictimText = "Qorin\r\n/x/v.wav\r\n3\r\n0\r\n9\r\n";

    // An ASSERT here returns from Plant only, not from the test that calls it. The alarm it sets
    // runs until ExpectVictimUntouched cancels it, so a test calls both; SIGALRM would otherwise
    // end the whole test program.
    void Plant(const std::string& strAt)
    {
        testing_support::WriteBytes(
            strVictim, std::vector<uint8_t>(strVictimText.begin(), strVictimText.end()));
        // 0640 differs from the 0600 of the application's own files, so a mode change through the
        // link would show as well.
        ASSERT_EQ(chmod(strVictim.c_str(), 0640), 0);
        switch (GetParam()) {
        case Planted::Link:
            ASSERT_EQ(symlink(strVictim.c_str(), strAt.c_str()), 0);
            break;
        case Planted::HardLink:
            ASSERT_EQ(link(strVictim.c_str(), strAt.c_str()), 0);
            break;
        // With no other end open, an ordinary open of a FIFO blocks; that wait is what the alarm
        // in this method is for. The victim is not connected to it.
        case Planted::Fifo:
            ASSERT_EQ(mkfifo(strAt.c_str(), 0600), 0);
            break;
        }
        // A wait on the FIFO fails the test rather than hanging it.
        alarm(20);
    }

    void ExpectVictimUntouched()
    {
        alarm(0);
        std::vector<uint8_t> b = ReadBytes(strVictim);
        EXPECT_EQ(std::string(b.begin(), b.end()), strVictimText);
        struct stat st;
        ASSERT_EQ(stat(strVictim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
};

TEST_P(PlantedTest, TemporaryWaveFileIsNotWrittenThrough)
{
    Fmt f{44100, 2, 16};
    auto a = OpenRamp(dir.File("a.wav"), f, 300);
    a->m_nLeft = 40;
    a->m_nRight = 90;
    a->OnEditCopy();
    std::string strCopied = ClipboardBytes();
    std::vector<uint8_t> before = ReadBytes(dir.File("a.wav"));
    // Planted after the copy, so that the copy succeeds and the delete is the first to meet it
    // when it saves the copied range.
    Plant(StateDir::TemporaryWavePath());
    a->m_nLeft = 0;
    a->m_nRight = 60;
    EXPECT_THROW(a->OnEditDelete(), CFileException);
    ExpectVictimUntouched();
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), before);
    EXPECT_EQ(ClipboardBytes(), strCopied);
    // The saved range's new file went with the refusal.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(StateDir::Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"QorinClipBoardData.txt", "QorinTemporaryWaveFile.wav"}));
}

TEST_P(PlantedTest, ClipboardDataFileIsNotReadOrWrittenThrough)
{
    Plant(StateDir::ClipboardDataPath());
    char szText[CKelvoraDoc::kClipboardTextSize];
    std::strcpy(szText, "old");
    EXPECT_FALSE(CKelvoraDoc::ReadClipboardFile(szText));
    EXPECT_STREQ(szText, "");
    // The paste's enable rule reads it at every refresh: no text, no wait.
    auto doc = OpenRamp(dir.File("a.wav"), Fmt{44100, 2, 16}, 100);
    CCmdUI state(57637);
    doc->OnUpdateEditPaste(&state);
    EXPECT_FALSE(state.m_bEnabled);
    doc->m_nLeft = 1;
    doc->m_nRight = 5;
    EXPECT_THROW(doc->OnEditCopy(), CFileException);
    ExpectVictimUntouched();
}

// The enum value is the index, so this list must keep the order of Planted.
std::string PlantedName(const testing::TestParamInfo<Planted>& info)
{
    const char* names[] = {"Link", "HardLink", "Fifo"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedTest, testing::ValuesIn(kPlanted), PlantedName);

// pszRefusal is a format text that takes the folder's path. bForeign hands the folder to another
// user, with a mode that would otherwise pass.
struct FolderCase
{
    const char* pszName;
    mode_t mode;
    bool bForeign;
    const char* pszRefusal;
};

const FolderCase kRefusedFolders[] = {
    {"GroupWritable", 0770, false, Strings::kStateDirOpenToOthers},
    {"OthersWritable", 0703, false, Strings::kStateDirOpenToOthers},
    {"AnotherUsers", 0700, true, Strings::kStateDirOtherOwner},
};

class RefusedFolderTest : public EditParamTest<FolderCase>
{
};

TEST_P(RefusedFolderTest, CopyAndPasteSayWhyAndTouchNothing)
{
    const FolderCase& c = GetParam();
    std::string strDir = dir.File("state");
    ASSERT_EQ(mkdir(strDir.c_str(), 0700), 0);
    std::string strText = "Qorin\r\n/x/v.wav\r\n3\r\n0\r\n9\r\n";
    testing_support::WriteBytes(strDir + "/QorinClipBoardData.txt",
                                std::vector<uint8_t>(strText.begin(), strText.end()));
    ASSERT_EQ(chmod(strDir.c_str(), c.mode), 0);
    if (c.bForeign && chown(strDir.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "another user's folder needs root";
    setenv("QORIN_STATE_DIR", strDir.c_str(), 1);

    char szText[CKelvoraDoc::kClipboardTextSize];
    EXPECT_FALSE(CKelvoraDoc::ReadClipboardFile(szText));
    EXPECT_STREQ(szText, "");
    auto doc = OpenRamp(dir.File("a.wav"), Fmt{44100, 2, 16}, 100);
    doc->m_nLeft = 1;
    doc->m_nRight = 5;
    doc->OnEditCopy();
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, Format(c.pszRefusal, strDir.c_str()));
    std::vector<uint8_t> b = ReadBytes(strDir + "/QorinClipBoardData.txt");
    EXPECT_EQ(std::string(b.begin(), b.end()), strText);
}

INSTANTIATE_TEST_SUITE_P(Folders, RefusedFolderTest, testing::ValuesIn(kRefusedFolders),
                         [](const testing::TestParamInfo<FolderCase>& c) {
                             return std::string(c.param.pszName);
                         });

// Another instance copies while this one saves the clipboard's range for a delete: the newer
// Copy stays on the clipboard, and the delete still goes on.
TEST_F(ClipboardTest, DetachKeepsACopyMadeMeanwhile)
{
    SmallBlocks blocks(64, 1000);
    auto a = OpenRamp(dir.File("a.wav"), f, 300);
    a->m_nLeft = 40;
    a->m_nRight = 90;
    a->OnEditCopy();
    std::string strNewer = "Qorin\r\n/x/other.wav\r\n5\r\n0\r\n9\r\n";
    int hOwn = a->m_wave.GetHandle();
    bool bCopied = false;
    // The first write to a descriptor other than a's own is taken as the moment the range is being
    // saved, and the other instance's Copy is played from there. bCopied is set before the call so
    // that writes made by it do not start it again.
    FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t) {
        if (op == FileFaults::Op::Write && fd != hOwn && !bCopied) {
            bCopied = true;
            CKelvoraDoc::WriteClipboardFile(strNewer.c_str());
        }
        return 0;
    });
    a->m_nLeft = 0;
    a->m_nRight = 60;
    a->OnEditDelete();
    FileFaults::Clear();
    ASSERT_TRUE(bCopied);
    EXPECT_EQ(ClipboardBytes(), strNewer + '\0');
    // 300 - 60 = 240 frames of 4 bytes remain.
    EXPECT_EQ(a->m_nDataLength, 240 * 4);
    EXPECT_EQ(ReadBytes(StateDir::TemporaryWavePath()), WithHeader(f, RampSamples(50, 2, 16, 40)));
}

// The five-line text cannot carry a line break in a path: such a Copy is refused and the
// clipboard keeps what it held.
TEST_F(ClipboardTest, CopyOfANameWithALineBreakIsRefused)
{
    auto held = OpenRamp(dir.File("held.wav"), f, 100);
    held->m_nLeft = 0;
    held->m_nRight = 10;
    held->OnEditCopy();
    std::string strHeld = ClipboardBytes();
    // ParseClipboardText ends each field at a carriage return, so the first name would read back
    // as a path ending in x, handle 3 and frames 0 to 5. A single CR or LF is refused too.
    for (const char* pszName : {"x\r\n3\r\n0\r\n5\r\n.wav", "cr\r.wav", "lf\n.wav"}) {
        SCOPED_TRACE(pszName);
        app.boxes.shown.clear();
        auto doc = OpenRamp(dir.File(pszName), f, 100);
        doc->m_nLeft = 1;
        doc->m_nRight = 5;
        doc->OnEditCopy();
        ASSERT_EQ(app.boxes.shown.size(), 1u);
        EXPECT_EQ(app.boxes.shown[0].strText,
                  "ファイルのパスに改行が含まれているため、クリップボードにコピーできません");
        EXPECT_EQ(ClipboardBytes(), strHeld);
    }
}

// A copy whose new file would pass 4 GiB - 1 is refused before the file is made. The source, a
// sparse file with a 44-byte header, holds just under 4 GiB of samples.
TEST_F(ClipboardTest, CopyToAFileOfFourGigabytesIsRefused)
{
    std::vector<uint8_t> h = testing_support::Header58(44100, 2, 16, 0);
    std::vector<uint8_t> h44(h.begin(), h.begin() + 36);
    h44[16] = 16;
    uint32_t nData = 0xFFFFFFFFu - 49;
    for (char c : std::string("data"))
        h44.push_back(uint8_t(c));
    for (int i = 0; i < 4; ++i)
        h44.push_back(uint8_t(nData >> (8 * i)));
    testing_support::WriteBytes(dir.File("big.wav"), h44);
    ASSERT_EQ(truncate(dir.File("big.wav").c_str(), 44 + int64_t(nData)), 0);
    CKelvoraDoc doc;
    ASSERT_TRUE(doc.OpenWaveFile(dir.File("big.wav")));
    doc.m_nLeft = 0;
    doc.m_nRight = doc.m_nDataLength / 4;
    doc.CopyToFileAndOpen(dir.File("out.wav"));
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText,
              "コピー先のファイルが4GB以上になるため、コピーできません");
    EXPECT_TRUE(ReadBytes(dir.File("out.wav")).empty());
    EXPECT_TRUE(app.bar.calls.empty());
}
} // namespace
