#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "document/UndoHistory.h"
#include "platform/CFileException.h"
#include "platform/FileFaults.h"
#include "platform/UserSettings.h"
#include "res/Strings.h"
#include "tests/document/EditFixture.h"
#include "tests/support/FileSystems.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestWaveDevice.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace edit_fixture;

namespace {
void WriteClipboard(const std::string& strPath, int nFirst, int nLast, int hFile = -1)
{
    std::string s = "Qorin\r\n" + strPath + "\r\n" + std::to_string(hFile) + "\r\n"
                    + std::to_string(nFirst) + "\r\n" + std::to_string(nLast) + "\r\n";
    CKelvoraDoc::WriteClipboardFile(s.c_str());
}

// Names in the state folder that start with strPrefix.
std::vector<std::string> StateNames(const std::string& strDir, const std::string& strPrefix)
{
    std::vector<std::string> v;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::string(e->d_name).rfind(strPrefix, 0) == 0)
                v.push_back(e->d_name);
        }
        closedir(d);
    }
    return v;
}

// Frames of each buffer the recordings below take from the test device.
constexpr int kRecordFrames = 32;

// The test device's recorder on a document's file, started as REC starts it: the old frames are
// saved before each buffer is written.
struct DeviceRecorder
{
    testing_support::TestWaveDevices devices;
    CWaveAudio audio{devices.Factory()};

    // From frame nFrom; false when the document or the engine refuses to start.
    bool Start(CKelvoraDoc& doc, int nFrom)
    {
        const int B = doc.m_nChannels * doc.m_nBitsPerSample / 8;
        // 8 bytes of buffer per 11025 bytes per second: 32 frames of 44100 Hz 16-bit stereo.
        EXPECT_TRUE(audio.SetBufferUnit(8));
        audio.SetFormat(static_cast<int8_t>(doc.m_nBitsPerSample),
                        static_cast<int8_t>(doc.m_nChannels), doc.m_nSamplesPerSec);
        audio.AttachFile(doc.m_wave);
        EXPECT_TRUE(audio.SetBeforeRecordWrite(
            [&doc](int32_t nPosition, int n) { return doc.SaveBeforeRecording(nPosition, n); }));
        if (!doc.BeginRecording(nFrom))
            return false;
        audio.m_nPosition = nFrom * B;
        return audio.PrepareRecording() && audio.StartRecording();
    }
};

// Records nBuffers whole buffers from frame nFrom into the document's file through the test
// device, as REC and STOP do: the buffer in progress at the stop is dropped. The recorded bytes
// count down from 0xF0, unlike any ramp.
void RecordThroughDevice(CKelvoraDoc& doc, int nFrom, int nBuffers)
{
    DeviceRecorder rec;
    CWaveAudio& audio = rec.audio;
    auto& devices = rec.devices;
    const int B = doc.m_nChannels * doc.m_nBitsPerSample / 8;
    ASSERT_TRUE(rec.Start(doc, nFrom));
    ASSERT_EQ(audio.m_nBufferBytes, kRecordFrames * B);
    for (int i = 0; i < (nBuffers + 1) * kRecordFrames * B; ++i)
        devices.pIn->input.push_back(static_cast<uint8_t>(0xF0 - i));
    for (int k = 0; k < nBuffers; ++k)
        ASSERT_TRUE(devices.pIn->CompleteNext());
    audio.Stop();
    ASSERT_TRUE(devices.pIn->CompleteNext());
    ASSERT_EQ(audio.m_nPosition, (nFrom + nBuffers * kRecordFrames) * B);
    doc.OnFramesRecorded(nFrom, audio.m_nPosition / B);
}

struct Marks
{
    int64_t nLeft, nRight;
    bool operator==(const Marks&) const = default;
};

Marks MarksOf(const CKelvoraDoc& doc)
{
    return {doc.m_nLeft, doc.m_nRight};
}

struct UndoCase
{
    const char* pszName;
    bool bPaste;
    int nLeft, nRight; // in the target: 300 frames of 44100 stereo 16-bit
    Fmt src;           // the paste's source, 200 frames
    int nFirst, nLast;
    int nRecordBuffers = 0; // a recording from nLeft of that many buffers instead
};

// With 64-byte move blocks and 7-frame convert blocks, every step moves and fills many blocks.
const UndoCase kUndoCases[] = {
    {"Delete", false, 20, 130, {}, 0, 0},
    {"DeleteToTheEnd", false, 250, 300, {}, 0, 0},
    {"GrowingPaste", true, 40, 45, {44100, 2, 16}, 10, 109},
    {"InsertAtAPoint", true, 40, 40, {44100, 2, 16}, 0, 49},
    {"ShrinkingPaste", true, 10, 200, {44100, 2, 16}, 5, 24},
    {"ConvertingPaste", true, 30, 90, {22050, 1, 8}, 0, 120},
    {"RecordingOverTheMiddle", false, 100, 101, {}, 0, 0, 3},
    {"RecordingOverTheEnd", false, 250, 251, {}, 0, 0, 3},
    {"RecordingFromTheEnd", false, 300, 301, {}, 0, 0, 2},
};

class UndoStepsTest : public EditParamTest<UndoCase>
{
};

// Each step leaves the file as before or after the edit (its samples byte for byte), with the
// markers of that state and the step's own message, and nothing of a journal behind.
TEST_P(UndoStepsTest, UndoRedoUndoAlternateBetweenBeforeAndAfter)
{
    const UndoCase& c = GetParam();
    SmallBlocks blocks(64, 7);
    const Fmt d{44100, 2, 16};
    auto src = OpenRamp(dir.File("src.wav"), c.src.nRate ? c.src : d, 200, 1000);
    auto doc = OpenRamp(dir.File("a.wav"), d, 300);
    std::vector<uint8_t> before = ReadBytes(dir.File("a.wav"));
    doc->m_nLeft = c.nLeft;
    doc->m_nRight = c.nRight;
    EXPECT_FALSE(doc->m_undo.CanUndo());
    if (c.nRecordBuffers > 0) {
        RecordThroughDevice(*doc, c.nLeft, c.nRecordBuffers);
    } else if (c.bPaste) {
        WriteClipboard(dir.File("src.wav"), c.nFirst, c.nLast, src->m_wave.GetHandle());
        doc->OnEditPaste();
    } else {
        doc->OnEditDelete();
    }
    std::vector<uint8_t> after = ReadBytes(dir.File("a.wav"));
    ASSERT_NE(after, before);
    const Marks marksAfter = MarksOf(*doc);
    ASSERT_TRUE(doc->m_undo.CanUndo());
    EXPECT_FALSE(doc->m_undo.CanRedo());

    struct Step
    {
        bool bRedo;
        const std::vector<uint8_t>& want;
        Marks marks;
        const char* pszDone;
    };
    const Step steps[] = {
        {false, before, {c.nLeft, c.nRight}, "元に戻しています... 完了"},
        {true, after, marksAfter, "やり直しています... 完了"},
        {false, before, {c.nLeft, c.nRight}, "元に戻しています... 完了"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bRedo ? "redo" : "undo");
        app.bar.calls.clear();
        ASSERT_TRUE(s.bRedo ? doc->Redo() : doc->Undo());
        EXPECT_TRUE(HoldsWave(*doc, dir.File("a.wav"), s.want));
        EXPECT_EQ(doc->m_nDataLength, int(testing_support::ParseWave(s.want).samples.size()));
        EXPECT_EQ(MarksOf(*doc), s.marks);
        EXPECT_EQ(doc->m_undo.CanUndo(), s.bRedo);
        EXPECT_EQ(doc->m_undo.CanRedo(), !s.bRedo);
        std::vector<std::string> texts = app.bar.Messages();
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), s.pszDone);
        for (size_t i = 0; i + 1 < texts.size(); ++i)
            EXPECT_EQ(texts[i].rfind(s.bRedo ? "やり直しています..." : "元に戻しています...", 0),
                      0u)
                << texts[i];
        EXPECT_TRUE(StateNames(app.state.Path(), "edit-").empty());
    }
    EXPECT_TRUE(app.boxes.shown.empty());
    // The source of the paste is never touched.
    EXPECT_EQ(
        ReadBytes(dir.File("src.wav")),
        WithHeader(c.src.nRate ? c.src : d, RampSamples(200, (c.src.nRate ? c.src : d).nChannels,
                                                        (c.src.nRate ? c.src : d).nBits, 1000)));
}

// Each step's undo data and journal are flushed before the edited file's first write: their
// flushes overlap one another, and a power cut must find them whole once the file changes.
// The rows whose steps run through the journal (a recording saves before each buffer instead).
std::vector<UndoCase> JournaledCases()
{
    std::vector<UndoCase> v;
    std::copy_if(std::begin(kUndoCases), std::end(kUndoCases), std::back_inserter(v),
                 [](const UndoCase& c) { return c.nRecordBuffers == 0; });
    return v;
}

class UndoFlushOrderTest : public UndoStepsTest
{
};

TEST_P(UndoFlushOrderTest, UndoDataAndJournalAreOnDiskBeforeTheFileChanges)
{
    const UndoCase& c = GetParam();
    SmallBlocks blocks(64, 7);
    const Fmt d{44100, 2, 16};
    auto src = OpenRamp(dir.File("src.wav"), c.src.nRate ? c.src : d, 200, 1000);
    auto doc = OpenRamp(dir.File("a.wav"), d, 300);
    doc->m_nLeft = c.nLeft;
    doc->m_nRight = c.nRight;
    // Per descriptor, the number of the last write and of the last flush that ended after it.
    struct Seen
    {
        size_t nWrite = 0, nSynced = 0;
    };
    std::map<int, Seen> seen;
    std::vector<std::string> unflushed;
    size_t nOp = 0;
    bool bTargetWritten = false;
    FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t) {
        ++nOp;
        if (op == FileFaults::Op::Synced)
            seen[fd].nSynced = nOp;
        if (op != FileFaults::Op::Write)
            return 0;
        if (fd == doc->m_wave.GetHandle() && !bTargetWritten) {
            bTargetWritten = true;
            for (const auto& [f, s] : seen) {
                if (f != fd && s.nSynced < s.nWrite)
                    unflushed.push_back("descriptor " + std::to_string(f));
            }
        }
        seen[fd].nWrite = nOp;
        return 0;
    });
    auto step = [&](const char* pszName, const std::function<bool()>& run) {
        SCOPED_TRACE(pszName);
        seen.clear();
        unflushed.clear();
        bTargetWritten = false;
        EXPECT_TRUE(run());
        EXPECT_TRUE(bTargetWritten);
        EXPECT_TRUE(unflushed.empty()) << unflushed.front();
    };
    step("edit", [&] {
        if (c.bPaste) {
            WriteClipboard(dir.File("src.wav"), c.nFirst, c.nLast, src->m_wave.GetHandle());
            doc->OnEditPaste();
        } else {
            doc->OnEditDelete();
        }
        return doc->m_undo.CanUndo();
    });
    step("undo", [&] { return doc->Undo(); });
    step("redo", [&] { return doc->Redo(); });
    FileFaults::Clear();
}

INSTANTIATE_TEST_SUITE_P(Edits, UndoStepsTest, testing::ValuesIn(kUndoCases),
                         [](const testing::TestParamInfo<UndoCase>& param) {
                             return std::string(param.param.pszName);
                         });
INSTANTIATE_TEST_SUITE_P(Edits, UndoFlushOrderTest, testing::ValuesIn(JournaledCases()),
                         [](const testing::TestParamInfo<UndoCase>& param) {
                             return std::string(param.param.pszName);
                         });

class UndoTest : public EditTest
{
protected:
    std::string a = dir.File("a.wav");
    void TearDown() override { UndoHistory::s_nBudget = 0; }

    void Delete(CKelvoraDoc& doc, int nLeft, int nRight)
    {
        doc.m_nLeft = nLeft;
        doc.m_nRight = nRight;
        doc.OnEditDelete();
    }
    std::unique_ptr<CKelvoraDoc> Reopen()
    {
        auto doc = std::make_unique<CKelvoraDoc>();
        doc->OnOpenDocument(a);
        EXPECT_TRUE(doc->OpenWaveFile(a));
        return doc;
    }
    // With the file as prepare() leaves it: an undo run whole counts its writes and flushes and
    // must give 'original'; then for each of them, prepared again, a child undoing is killed right
    // there, and check() sees the file's next open, which must not call the file changed elsewhere.
    void KillUndoAtEachWrite(const std::function<void()>& prepare,
                             const std::vector<uint8_t>& original,
                             const std::function<void(CKelvoraDoc&)>& check)
    {
        size_t nOps = 0;
        FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
            nOps += op == FileFaults::Op::Write || op == FileFaults::Op::Sync;
            return 0;
        });
        ASSERT_TRUE(Reopen()->Undo());
        FileFaults::Clear();
        ASSERT_EQ(ReadBytes(a), original);
        for (size_t nAt = 0; nAt < nOps; ++nAt) {
            SCOPED_TRACE("op " + std::to_string(nAt));
            prepare();
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                size_t n = 0;
                FileFaults::Install([&](FileFaults::Op op, int, int64_t, int64_t) {
                    if ((op == FileFaults::Op::Write || op == FileFaults::Op::Sync) && n++ == nAt)
                        _exit(0);
                    return 0;
                });
                try {
                    Reopen()->Undo();
                } catch (...) {
                }
                _exit(0);
            }
            int status = 0;
            waitpid(pid, &status, 0);
            app.boxes.shown.clear();
            auto doc = Reopen();
            for (const auto& box : app.boxes.shown)
                EXPECT_EQ(box.strText.find("ほかのプログラム"), std::string::npos);
            check(*doc);
        }
    }
};

// Several levels, kept across a close and the next open of the file; a new edit drops what was
// undone; the data of dropped entries leaves the state folder.
TEST_F(UndoTest, SeveralLevelsSurviveTheNextOpen)
{
    std::vector<std::vector<uint8_t>> states;
    {
        auto doc = OpenRamp(a, f, 300);
        states.push_back(ReadBytes(a));
        Delete(*doc, 10, 20);
        states.push_back(ReadBytes(a));
        Delete(*doc, 100, 150);
        states.push_back(ReadBytes(a));
        Delete(*doc, 0, 5);
        states.push_back(ReadBytes(a));
    }
    {
        auto doc = Reopen();
        EXPECT_TRUE(app.boxes.shown.empty());
        ASSERT_EQ(doc->m_undo.Entries().size(), 3u);
        ASSERT_TRUE(doc->Undo());
        EXPECT_EQ(ReadBytes(a), states[2]);
        ASSERT_TRUE(doc->Undo());
        EXPECT_EQ(ReadBytes(a), states[1]);
    }
    auto doc = Reopen();
    EXPECT_TRUE(doc->m_undo.CanUndo());
    EXPECT_TRUE(doc->m_undo.CanRedo());
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(ReadBytes(a), states[2]);
    // A new edit: the entry still undone goes, with its data.
    Delete(*doc, 1, 2);
    EXPECT_FALSE(doc->m_undo.CanRedo());
    EXPECT_EQ(doc->m_undo.Entries().size(), 3u);
    EXPECT_EQ(StateNames(app.state.Path(), "undo-").size(), 4u); // history and three data files
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), states[2]);
    ASSERT_TRUE(doc->Undo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), states[0]);
    EXPECT_FALSE(doc->Undo());
    EXPECT_EQ(app.boxes.shown.back().strText, Strings::kUndoNothing);
    EXPECT_EQ(ReadBytes(a), states[0]);
    // The menu's rule, through the command routing: Undo off, Redo on.
    CCmdUI undo(57643), redo(57644);
    EXPECT_TRUE(doc->OnCmdMsg(57643, &undo));
    EXPECT_TRUE(doc->OnCmdMsg(57644, &redo));
    EXPECT_FALSE(undo.m_bEnabled);
    EXPECT_TRUE(redo.m_bEnabled);
    ASSERT_TRUE(doc->OnCmdMsg(57644, nullptr)); // runs Redo
    EXPECT_EQ(ReadBytes(a), states[1]);
    doc->OnCmdMsg(57643, &undo);
    EXPECT_TRUE(undo.m_bEnabled);
}

// An edit that moves the samples' start leaves no sample of the old head or of the removed range
// in the padding (its blocks punched, the rest written with zeros), and undo, whose data is taken
// from the file before the edit, brings every removed frame back all the same.
// Histories are written in the second format (markers of any size); one of the first format, the
// same text with markers that fit 32 bits, is still read and undone.
TEST_F(UndoTest, HistoryOfTheFirstFormatIsStillUndone)
{
    std::vector<uint8_t> before;
    {
        auto doc = OpenRamp(a, f, 300);
        before = ReadBytes(a);
        doc->m_nDisplayStart = 7;
        Delete(*doc, 10, 20);
    }
    std::vector<std::string> names = StateNames(app.state.Path(), "undo-");
    auto history = std::find_if(names.begin(), names.end(), [](const std::string& s) {
        return s.size() > 8 && s.compare(s.size() - 8, 8, ".history") == 0;
    });
    ASSERT_NE(history, names.end());
    const std::string strPath = app.state.Path() + "/" + *history;
    std::vector<uint8_t> text = ReadBytes(strPath);
    const std::string strMagic = "QorinUndo 2\n";
    ASSERT_EQ(std::string(text.begin(), text.begin() + int64_t(strMagic.size())), strMagic);
    text[10] = '1';
    testing_support::WriteBytes(strPath, text);
    auto doc = Reopen();
    EXPECT_TRUE(app.boxes.shown.empty());
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), before);
    EXPECT_EQ(doc->m_nLeft, 10);
    EXPECT_EQ(doc->m_nRight, 20);
    EXPECT_EQ(doc->m_nDisplayStart, 7);
}

TEST_F(UndoTest, UndoRestoresWhatThePaddingNoLongerHolds)
{
    // On a file system that inserts ranges, so that the row that inserts a block does.
    const std::string strFolder = testing_support::ShiftingFolderOr("");
    if (strFolder.empty())
        GTEST_SKIP() << "no file system at hand inserts ranges";
    const TempDir shifting(strFolder);
    const std::string path = shifting.File("a.wav");
    SmallBlocks blocks(64, 7);
    struct Case
    {
        const char* pszName;
        int nLeft, nRight, nPasted; // nPasted frames of the source over [nLeft, nRight)
        bool bRefuseInsert = false;
    };
    const Case cases[] = {
        {"trim the start: whole blocks punched", 0, 2200, 0},
        {"delete near the start: under two blocks", 10, 700, 0},
        {"shrinking paste near the start", 20, 1200, 10},
        {"one frame near the start: a block inserted", 10, 11, 0},
        {"one frame, the insert refused: the tail moves instead", 10, 11, 0, true},
    };
    const std::string src = dir.File("src.wav");
    auto source = OpenRamp(src, f, 200, 1000);
    auto paddingIsZeros = [&] {
        const std::vector<uint8_t> bytes = ReadBytes(path);
        const testing_support::WaveContent w = testing_support::ParseWave(bytes);
        if (!w.strError.empty() || w.nPadding == 0)
            return testing::AssertionFailure() << "no padding: " << w.strError;
        for (int64_t i = w.nDataOffset - w.nPadding + 8; i < w.nDataOffset - 8; ++i) {
            if (bytes[size_t(i)] != 0)
                return testing::AssertionFailure() << "byte " << i << " of the padding";
        }
        return testing::AssertionSuccess();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        RemoveUndoFiles(app.state.Path());
        auto doc = OpenRamp(path, f, 3000);
        const std::vector<uint8_t> before = ReadBytes(path);
        doc->m_nLeft = c.nLeft;
        doc->m_nRight = c.nRight;
        if (c.bRefuseInsert) {
            FileFaults::Install([](FileFaults::Op op, int, int64_t, int64_t) {
                return op == FileFaults::Op::Insert ? EOPNOTSUPP : 0;
            });
        }
        if (c.nPasted > 0) {
            WriteClipboard(src, 0, c.nPasted - 1, source->m_wave.GetHandle());
            doc->OnEditPaste();
        } else {
            doc->OnEditDelete();
        }
        FileFaults::Clear();
        const std::vector<uint8_t> after = ReadBytes(path);
        EXPECT_EQ(testing_support::ParseWave(after).samples.size(),
                  before.size() - 58 - size_t(c.nRight - c.nLeft - c.nPasted) * 4);
        if (c.bRefuseInsert) {
            EXPECT_EQ(testing_support::ParseWave(after).nPadding, 0);
        } else {
            EXPECT_TRUE(paddingIsZeros());
        }
        ASSERT_TRUE(doc->Undo());
        EXPECT_TRUE(HoldsWave(*doc, path, before));
        ASSERT_TRUE(doc->Redo());
        EXPECT_TRUE(HoldsWave(*doc, path, after));
        EXPECT_TRUE(c.bRefuseInsert || paddingIsZeros());
        ASSERT_TRUE(doc->Undo());
        EXPECT_TRUE(HoldsWave(*doc, path, before));
    }
}

// A delete near the start of a file just under 4 GiB leaves the deleted bytes' room as padding:
// its undo puts them back there, so the file's length stays what the delete kept, and the undo is
// never refused for a size the file had before. The file is sparse beyond its first frames.
TEST_F(UndoTest, UndoOfALargeDeleteNearTheStartOfFourGigabytes)
{
    UndoHistory::s_nBudget = 64 << 20;
    const int64_t nData = (CWaveFile::kMaxRiffLength - 58 - (1 << 20)) / 4 * 4;
    const std::vector<uint8_t> ramp = RampSamples(600000, 2, 16);
    testing_support::WriteBytes(a, WithHeader(f, ramp));
    std::vector<uint8_t> header = testing_support::Header58(44100, 2, 16, uint32_t(nData));
    {
        int fd = open(a.c_str(), O_WRONLY);
        ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), 58);
        ASSERT_EQ(ftruncate(fd, 58 + nData), 0);
        close(fd);
    }
    auto doc = Reopen();
    auto samplesAreTheRamp = [&] {
        std::vector<uint8_t> read(ramp.size());
        doc->m_wave.ReadData(read.data(), 0, static_cast<int>(read.size()));
        return read == ramp;
    };
    Delete(*doc, 1000, 1000 + (2 << 20) / 4); // 2 MiB, more than the room left below 4 GiB
    ASSERT_EQ(doc->m_nDataLength, nData - (2 << 20));
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(doc->m_nDataLength, nData);
    EXPECT_TRUE(samplesAreTheRamp());
    ASSERT_TRUE(doc->Redo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(samplesAreTheRamp());
    EXPECT_LE(doc->m_wave.GetLength(), CWaveFile::kMaxRiffLength);
    EXPECT_TRUE(app.boxes.shown.empty());
}

// The editor's edits are undone by qorin-edit and its undo redone by the editor: one history.
TEST_F(UndoTest, EditorAndToolShareTheHistory)
{
    if (testing_support::ToolPath().empty())
        GTEST_SKIP() << "no qorin-edit";
    std::vector<uint8_t> original, edited;
    {
        auto doc = OpenRamp(a, f, 300);
        original = ReadBytes(a);
        Delete(*doc, 30, 90);
        edited = ReadBytes(a);
    }
    testing_support::ToolResult r = testing_support::RunTool({"undo", a});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadBytes(a), original);
    auto doc = Reopen();
    EXPECT_TRUE(app.boxes.shown.empty());
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(ReadBytes(a), edited);
    EXPECT_EQ(doc->m_nLeft, -1);
    doc.reset();
    r = testing_support::RunTool({"info", a});
    EXPECT_NE(r.strOut.find("history: undo: delete at frame 30, 240 bytes kept\n"),
              std::string::npos)
        << r.strOut;
}

// An undo that moves the frames the clipboard names saves them to the temporary wave file first,
// as the edits do: a later paste gets the frames that were copied.
TEST_F(UndoTest, UndoDetachesTheClipboardFromTheFile)
{
    auto doc = OpenRamp(a, f, 300);
    Delete(*doc, 10, 100);
    std::vector<uint8_t> edited = ReadBytes(a);
    WriteClipboard(a, 20, 59, doc->m_wave.GetHandle());
    ASSERT_TRUE(doc->Undo());
    char szText[CKelvoraDoc::kClipboardTextSize];
    ASSERT_TRUE(CKelvoraDoc::ReadClipboardFile(szText));
    std::string strPath;
    int h = 0;
    int64_t nFirst = 0, nLast = 0;
    ASSERT_TRUE(CKelvoraDoc::ParseClipboardText(szText, strPath, h, nFirst, nLast));
    EXPECT_NE(strPath, a);
    const std::vector<uint8_t> temp = testing_support::ParseWave(ReadBytes(strPath)).samples;
    const std::vector<uint8_t> copied = testing_support::ParseWave(edited).samples;
    ASSERT_GE(temp.size(), size_t(nLast + 1) * 4);
    EXPECT_EQ(Slice(temp, size_t(nFirst) * 4, size_t(nLast + 1) * 4),
              Slice(copied, 20 * 4, 60 * 4));
}

// Another program's change, of a sample near the edit or only of the file's change time, drops
// the history at the next open and says so; nothing is undone into the changed file.
TEST_F(UndoTest, FileChangedElsewhereLosesItsHistoryWithAMessage)
{
    for (int64_t nAt : {int64_t(58 + 10 * 4), int64_t(-1)}) {
        SCOPED_TRACE(nAt);
        RemoveUndoFiles(app.state.Path());
        {
            auto doc = OpenRamp(a, f, 300);
            Delete(*doc, 10, 20);
            ASSERT_TRUE(doc->m_undo.CanUndo());
        }
        int fd = ::open(a.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        if (nAt >= 0) {
            uint8_t b = 0x55;
            ASSERT_EQ(::pwrite(fd, &b, 1, nAt), 1);
        } else {
            ASSERT_EQ(::fchmod(fd, 0644), 0); // the change time only
        }
        ::close(fd);
        std::vector<uint8_t> changed = ReadBytes(a);
        app.boxes.shown.clear();
        auto doc = Reopen();
        ASSERT_EQ(app.boxes.shown.size(), 1u);
        EXPECT_EQ(app.boxes.shown[0].strText,
                  a + " はほかのプログラムで変更されたため、元に戻す操作の履歴を消去しました");
        EXPECT_FALSE(doc->m_undo.CanUndo());
        EXPECT_FALSE(doc->Undo());
        EXPECT_EQ(ReadBytes(a), changed);
        EXPECT_TRUE(StateNames(app.state.Path(), "undo-").empty());
    }
}

// The oldest entries go when the data passes the budget; an edit whose data alone passes it
// asks first: No changes nothing, Yes runs it and leaves nothing to undo.
TEST_F(UndoTest, BudgetDropsTheOldestAndAsksBeforeAnEditItCannotHold)
{
    UndoHistory::s_nBudget = 300; // bytes: 75 frames
    auto doc = OpenRamp(a, f, 300);
    Delete(*doc, 0, 40);
    std::vector<uint8_t> afterFirst = ReadBytes(a);
    Delete(*doc, 0, 30); // 160 + 120 bytes fit
    EXPECT_EQ(doc->m_undo.Entries().size(), 2u);
    std::vector<uint8_t> afterSecond = ReadBytes(a);
    Delete(*doc, 0, 20); // 280 + 80 do not: the first goes
    ASSERT_EQ(doc->m_undo.Entries().size(), 2u);
    EXPECT_EQ(doc->m_undo.Entries()[0].nDataBytes, 120);
    EXPECT_EQ(StateNames(app.state.Path(), "undo-").size(), 3u);
    ASSERT_TRUE(doc->Undo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), afterFirst);
    EXPECT_FALSE(doc->m_undo.CanUndo());
    ASSERT_TRUE(doc->Redo());
    EXPECT_EQ(ReadBytes(a), afterSecond);
    EXPECT_TRUE(app.boxes.shown.empty());

    // 100 frames: 400 bytes.
    app.boxes.answers = {MB::IDNO};
    Delete(*doc, 0, 100);
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, "この操作は元に戻せません。続けますか？");
    EXPECT_EQ(app.boxes.shown[0].nFlags & 0x0F, unsigned(MB::YESNO));
    EXPECT_EQ(ReadBytes(a), afterSecond);
    EXPECT_TRUE(doc->m_undo.CanUndo());
    EXPECT_TRUE(doc->m_undo.CanRedo());

    app.boxes.answers = {MB::IDYES};
    Delete(*doc, 0, 100);
    EXPECT_EQ(testing_support::ParseWave(ReadBytes(a)).samples.size(),
              testing_support::ParseWave(afterSecond).samples.size() - 400);
    EXPECT_FALSE(doc->m_undo.CanUndo());
    EXPECT_FALSE(doc->m_undo.CanRedo());
    EXPECT_TRUE(StateNames(app.state.Path(), "undo-").empty());
}

// The budget's sources, first to last: the tests' own, $QORIN_UNDO_BUDGET, the editor's settings
// file (a number of bytes in [Undo]), the default.
TEST_F(UndoTest, BudgetComesFromTheTestsTheEnvironmentTheSettingsOrTheDefault)
{
    struct Case
    {
        int64_t nOwn;
        const char* pszEnv; // nullptr: unset
        const char* pszIni; // nullptr: no settings file
        int64_t nWant;      // -1: the default
    };
    const char* pszIni = "[Recent%20File%20List]\nFile1=/x.wav\n\n[Undo]\nBudget=7000\n";
    const Case cases[] = {
        {300, "5000", pszIni, 300},
        {0, "5000", pszIni, 5000},
        {0, nullptr, pszIni, 7000},
        {0, "", pszIni, 7000},
        {0, "-5", pszIni, 7000},
        {0, nullptr, "[Undo]\nBudget=0\n", -1},
        {0, nullptr, "[Undo]\nBudget=12k\n", -1},
        {0, nullptr, "[Other]\nBudget=7000\n", -1},
        {0, nullptr, nullptr, -1},
    };
    const std::string strIni = dir.File("Qorin.conf");
    UserSettings::SetPath(strIni);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszEnv ? c.pszEnv : "-") + " " + (c.pszIni ? c.pszIni : "-"));
        UndoHistory::s_nBudget = c.nOwn;
        if (c.pszEnv)
            setenv("QORIN_UNDO_BUDGET", c.pszEnv, 1);
        else
            unsetenv("QORIN_UNDO_BUDGET");
        ::unlink(strIni.c_str());
        if (c.pszIni)
            testing_support::WriteBytes(
                strIni, std::vector<uint8_t>(c.pszIni, c.pszIni + std::strlen(c.pszIni)));
        if (c.nWant >= 0) {
            EXPECT_EQ(UndoHistory::Budget(), c.nWant);
        } else {
            // The free space may move a little meanwhile.
            EXPECT_NEAR(double(UndoHistory::Budget()), double(UndoHistory::DefaultBudget()),
                        double(64 << 20));
            EXPECT_LE(UndoHistory::Budget(), int64_t(4) << 30);
        }
    }
    unsetenv("QORIN_UNDO_BUDGET");
    UserSettings::SetPath("");
}

// The samples of a.wav's 300-frame ramp after n deletes of its first 10 frames.
std::vector<uint8_t> AfterDeletes(int n)
{
    return RampSamples(300 - 10 * n, 2, 16, 10 * n);
}

std::vector<uint8_t> SamplesOf(const std::string& strPath)
{
    return testing_support::ParseWave(ReadBytes(strPath)).samples;
}

// One budget for every file's history: the oldest entry of another file's history goes first,
// and that file's open document, which read its history before, undoes only what is left.
TEST_F(UndoTest, BudgetCountsEveryFilesHistoryAndTheOldestEntryGoesFirst)
{
    UndoHistory::s_nBudget = 300;
    const std::string b = dir.File("b.wav");
    auto docA = OpenRamp(a, f, 300);
    auto docB = OpenRamp(b, f, 300);
    Delete(*docA, 0, 40); // 160 bytes
    const std::vector<uint8_t> afterA1 = SamplesOf(a);
    Delete(*docB, 0, 20); // 80
    Delete(*docA, 0, 10); // 40: 280 in all
    EXPECT_EQ(UndoHistory::FolderUse(), 280);
    Delete(*docB, 0, 10); // 320: a.wav's first entry, the oldest, goes
    EXPECT_EQ(UndoHistory::FolderUse(), 160);
    EXPECT_EQ(docB->m_undo.Entries().size(), 2u);
    EXPECT_EQ(StateNames(app.state.Path(), "undo-").size(), 5u); // two histories, three data

    ASSERT_TRUE(docA->Undo());
    EXPECT_EQ(SamplesOf(a), afterA1);
    EXPECT_FALSE(docA->Undo());
    EXPECT_EQ(app.boxes.shown.back().strText, Strings::kUndoNothing);
    EXPECT_EQ(SamplesOf(a), afterA1);
    ASSERT_TRUE(docB->Undo());
    ASSERT_TRUE(docB->Undo());
    EXPECT_EQ(SamplesOf(b), RampSamples(300, 2, 16));
}

// The history of a file that is gone and data files that no history names count too, and go
// by age with the entries; a data file a CFile holds (being written) is never taken.
TEST_F(UndoTest, HistoriesOfGoneFilesAndStrayDataGoOldestFirst)
{
    UndoHistory::s_nBudget = 400;
    const std::string strState = app.state.Path();
    // Made first: it must not take the inode of the file that goes.
    auto doc = OpenRamp(a, f, 300);
    {
        auto gone = OpenRamp(dir.File("gone.wav"), f, 300);
        Delete(*gone, 0, 40); // 160 bytes
    }
    ASSERT_EQ(::unlink(dir.File("gone.wav").c_str()), 0);
    auto plant = [&](const std::string& strName, int64_t nAgoSeconds) {
        const std::string strPath = strState + "/" + strName;
        testing_support::WriteBytes(strPath, std::vector<uint8_t>(100, 7));
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= nAgoSeconds;
        times[1] = times[0];
        EXPECT_EQ(utimensat(AT_FDCWD, strPath.c_str(), times, 0), 0);
        return strPath;
    };
    plant("undo-1-2-3.wav", 3600);
    CFile held;
    ASSERT_TRUE(held.Open(plant("undo-1-2-4.wav", 7200), CFile::modeRead | CFile::modeStateFile));
    EXPECT_EQ(UndoHistory::FolderUse(), 360);

    struct Step
    {
        int nFrames;               // deleted from a.wav, 4 bytes each
        bool bStray, bGoneHistory; // still there after the step
        int64_t nUse;
    };
    const Step steps[] = {
        {10, true, true, 400}, // fits
        // 400 + 80: the unheld stray, an hour old, goes; the held one is older but stays.
        {20, false, true, 380},
        // 380 + 40: the gone file's entry is older than a.wav's, and its history goes with it.
        {10, false, false, 260},
        // 260 + 160: a.wav's own oldest entry.
        {40, false, false, 380},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.nFrames);
        Delete(*doc, 0, st.nFrames);
        std::vector<std::string> names = StateNames(strState, "undo-");
        auto has = [&](const std::string& s) {
            return std::find(names.begin(), names.end(), s) != names.end();
        };
        EXPECT_EQ(has("undo-1-2-3.wav"), st.bStray);
        EXPECT_TRUE(has("undo-1-2-4.wav"));
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& s) { return s.find(".history") != s.npos; }),
                  st.bGoneHistory ? 2 : 1);
        EXPECT_EQ(UndoHistory::FolderUse(), st.nUse);
    }
    EXPECT_EQ(doc->m_undo.Entries().size(), 3u);
}

// qorin-edit adds an entry to b.wav, passing the budget, while a.wav's edit or undo runs, whose
// history holds the oldest entry: that entry goes, and what a.wav's history says afterwards is
// what is left; the undo's own entry, pending, is not taken (b.wav's older one goes instead).
TEST_F(UndoTest, TrimmingByAnotherProcessDuringAnEditOrUndo)
{
    if (testing_support::ToolPath().empty())
        GTEST_SKIP() << "no qorin-edit";
    const std::string b = dir.File("b.wav");
    setenv("QORIN_UNDO_BUDGET", "200", 1);
    for (bool bUndo : {false, true}) {
        SCOPED_TRACE(bUndo ? "undo" : "edit");
        RemoveUndoFiles(app.state.Path());
        app.boxes.shown.clear();
        testing_support::WriteBytes(b, WithHeader(f, RampSamples(300, 2, 16)));
        auto doc = OpenRamp(a, f, 300);
        Delete(*doc, 0, 10); // the oldest entry: 40 bytes
        Delete(*doc, 0, 10);
        ASSERT_EQ(testing_support::RunTool({"delete", b, "0", "10"}).nStatus, 0);
        bool bFired = false;
        testing_support::ToolResult r;
        const int fd = doc->m_wave.GetHandle();
        FileFaults::Install([&](FileFaults::Op op, int nFd, int64_t, int64_t) {
            if (op == FileFaults::Op::Write && nFd == fd && !bFired) {
                bFired = true;
                r = testing_support::RunTool({"delete", b, "0", "35"}); // 140 bytes
            }
            return 0;
        });
        if (bUndo) {
            EXPECT_TRUE(doc->Undo());
        } else {
            Delete(*doc, 0, 10);
        }
        FileFaults::Clear();
        ASSERT_TRUE(bFired);
        EXPECT_EQ(r.nStatus, 0) << r.strErr;
        for (const auto& box : app.boxes.shown)
            ADD_FAILURE() << box.strText;
        if (bUndo) {
            // 260: a.wav's first entry goes, then b.wav's (a.wav's second is the pending one).
            // Its undone delete keeps no data.
            EXPECT_EQ(UndoHistory::FolderUse(), 140);
            EXPECT_EQ(SamplesOf(a), AfterDeletes(1));
            ASSERT_TRUE(doc->Redo());
            EXPECT_EQ(SamplesOf(a), AfterDeletes(2));
            ASSERT_TRUE(doc->Undo());
            EXPECT_EQ(SamplesOf(a), AfterDeletes(1));
        } else {
            // 300: a.wav's first two entries go, then b.wav's first.
            EXPECT_EQ(UndoHistory::FolderUse(), 220 - 40);
            ASSERT_TRUE(doc->Undo());
            EXPECT_EQ(SamplesOf(a), AfterDeletes(2));
        }
        EXPECT_FALSE(doc->Undo());
    }
    unsetenv("QORIN_UNDO_BUDGET");
}

// Two processes add entries to their own files at once while a third holds its document open:
// every history ends under the budget, and each undo leaves its file as it was before the entry.
TEST_F(UndoTest, ProcessesTrimEachOthersHistoriesConsistently)
{
    UndoHistory::s_nBudget = 360; // nine deletes of 10 frames
    const std::string files[] = {dir.File("b.wav"), dir.File("c.wav")};
    for (const std::string& s : files)
        testing_support::WriteBytes(s, WithHeader(f, RampSamples(300, 2, 16)));
    auto docA = OpenRamp(a, f, 300);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const std::string& s : files) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Four deletes, then four more once a.wav has had its three.
            CKelvoraDoc doc;
            doc.OnOpenDocument(s);
            if (!doc.OpenWaveFile(s))
                _exit(2);
            char c = 0;
            for (int i = 0; i < 8; ++i) {
                if (i == 4 && (write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1))
                    _exit(3);
                doc.m_nLeft = 0;
                doc.m_nRight = 10;
                doc.OnEditDelete();
                if (!doc.m_undo.CanUndo() || SamplesOf(s) != AfterDeletes(i + 1))
                    _exit(4);
            }
            _exit(app.boxes.shown.empty() ? 0 : 5);
        }
        children.push_back(pid);
    }
    char c = 0;
    for (size_t i = 0; i < children.size(); ++i)
        ASSERT_EQ(read(ready[0], &c, 1), 1);
    for (int i = 0; i < 3; ++i)
        Delete(*docA, 0, 10);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    for (int fd : {ready[0], ready[1], go[0], go[1]})
        ::close(fd);
    EXPECT_EQ(UndoHistory::FolderUse(), 360);

    // a.wav's document read its history before the others trimmed it: only its last entry is
    // left, and the entries of the first four deletes of b.wav and c.wav went before it.
    ASSERT_TRUE(docA->Undo());
    EXPECT_EQ(SamplesOf(a), AfterDeletes(2));
    EXPECT_FALSE(docA->Undo());
    EXPECT_EQ(SamplesOf(a), AfterDeletes(2));
    docA.reset();
    for (const std::string& s : files) {
        SCOPED_TRACE(s);
        CKelvoraDoc doc;
        doc.OnOpenDocument(s);
        ASSERT_TRUE(doc.OpenWaveFile(s));
        for (int n = 7; n >= 4; --n) {
            ASSERT_TRUE(doc.Undo());
            EXPECT_EQ(SamplesOf(s), AfterDeletes(n));
        }
        EXPECT_FALSE(doc.m_undo.CanUndo());
    }
    for (const auto& box : app.boxes.shown)
        EXPECT_EQ(box.strText.find("ほかのプログラム"), std::string::npos) << box.strText;
}

// An undo killed at any of its writes or flushes, then the next open: the file is as before or
// as after the undo, and the history says which, so that the next undo or redo is right.
TEST_F(UndoTest, UndoKilledAnywhereIsBeforeOrAfterAtTheNextOpen)
{
    SmallBlocks blocks(64, 7);
    for (bool bPaste : {false, true}) {
        SCOPED_TRACE(bPaste ? "paste" : "delete");
        auto prepare = [&] {
            RemoveUndoFiles(app.state.Path());
            for (const std::string& s : StateNames(app.state.Path(), "edit-"))
                ::unlink((app.state.Path() + "/" + s).c_str());
            auto doc = OpenRamp(a, f, 300);
            doc->m_nLeft = 20;
            doc->m_nRight = 150;
            if (bPaste) {
                testing_support::WriteBytes(dir.File("src.wav"),
                                            WithHeader(f, RampSamples(100, 2, 16, 1000)));
                WriteClipboard(dir.File("src.wav"), 0, 59);
                doc->OnEditPaste();
            } else {
                doc->OnEditDelete();
            }
        };
        prepare();
        const std::vector<uint8_t> edited = ReadBytes(a);
        const std::vector<uint8_t> original = WithHeader(f, RampSamples(300, 2, 16));
        KillUndoAtEachWrite(prepare, original, [&](CKelvoraDoc& doc) {
            std::vector<uint8_t> now = ReadBytes(a);
            ASSERT_TRUE(now == edited || now == original);
            EXPECT_TRUE(StateNames(app.state.Path(), "edit-").empty());
            if (now == edited) {
                ASSERT_TRUE(doc.Undo());
                EXPECT_EQ(ReadBytes(a), original);
            } else {
                EXPECT_FALSE(doc.m_undo.CanUndo());
                ASSERT_TRUE(doc.Redo());
                EXPECT_EQ(ReadBytes(a), edited);
            }
            // Only the history and the data of its one entry are left.
            ASSERT_EQ(doc.m_undo.Entries().size(), 1u);
            EXPECT_EQ(StateNames(app.state.Path(), "undo-").size(),
                      doc.m_undo.Entries()[0].strData.empty() ? 1u : 2u);
        });
    }
}
} // namespace

namespace {
// A recording's entry is one level among the edits', kept across the close and the next open,
// and shared with qorin-edit.
TEST_F(UndoTest, RecordingIsUndoneAfterReopeningAndByTheTool)
{
    std::vector<uint8_t> original, deleted, recorded;
    {
        auto doc = OpenRamp(a, f, 300);
        original = ReadBytes(a);
        Delete(*doc, 10, 60);
        deleted = ReadBytes(a);
        doc->m_nLeft = 200;
        doc->m_nRight = 210;
        RecordThroughDevice(*doc, 200, 3); // 50 old frames overwritten, 46 new
        recorded = ReadBytes(a);
    }
    {
        auto doc = Reopen();
        EXPECT_TRUE(app.boxes.shown.empty());
        ASSERT_EQ(doc->m_undo.Entries().size(), 2u);
        EXPECT_EQ(doc->m_undo.Describe()[1], "undo: record at frame 200, 200 bytes kept");
        ASSERT_TRUE(doc->Undo());
        EXPECT_TRUE(HoldsWave(*doc, a, deleted));
        EXPECT_EQ(doc->m_nLeft, 200);
        EXPECT_EQ(doc->m_nRight, 210);
        ASSERT_TRUE(doc->Undo());
        EXPECT_EQ(ReadBytes(a), original);
        ASSERT_TRUE(doc->Redo());
        EXPECT_TRUE(HoldsWave(*doc, a, deleted));
    }
    if (testing_support::ToolPath().empty())
        GTEST_SKIP() << "no qorin-edit";
    testing_support::ToolResult r = testing_support::RunTool({"redo", a});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(testing_support::SameWaveContent(ReadBytes(a), recorded));
    r = testing_support::RunTool({"undo", a});
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_TRUE(testing_support::SameWaveContent(ReadBytes(a), deleted));
}

// A recording whose undo data cannot be saved stops before the buffer that would overwrite the
// unsaved frames, and says why; what it wrote before can still be undone.
TEST_F(UndoTest, RecordingStopsWhenTheOldFramesCannotBeSaved)
{
    auto doc = OpenRamp(a, f, 300);
    const std::vector<uint8_t> original = ReadBytes(a);
    DeviceRecorder rec;
    CWaveAudio& audio = rec.audio;
    auto& devices = rec.devices;
    ASSERT_TRUE(rec.Start(*doc, 100));
    devices.pIn->input.assign(3 * 128, 0x5A);
    ASSERT_TRUE(devices.pIn->CompleteNext());
    const std::vector<uint8_t> afterOne = ReadBytes(a);
    const int fd = doc->m_wave.GetHandle();
    FileFaults::Install([fd](FileFaults::Op op, int nFd, int64_t, int64_t) {
        return (op == FileFaults::Op::Write || op == FileFaults::Op::Sync) && nFd != fd ? ENOSPC
                                                                                        : 0;
    });
    ASSERT_TRUE(devices.pIn->CompleteNext());
    FileFaults::Clear();
    EXPECT_EQ(audio.m_nMode, 0);
    EXPECT_EQ(audio.TakeMessage(), Strings::kAudioUndoSaveFailed);
    EXPECT_EQ(ReadBytes(a), afterOne);
    doc->OnFramesRecorded(100, audio.m_nPosition / 4);
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), original);
}

// Without a state folder the old frames have nowhere to go: a recording over them asks first
// (No: it does not start), one from the end does not.
TEST_F(UndoTest, RecordingWithoutAStateFolderAsksBeforeOverwriting)
{
    auto doc = OpenRamp(a, f, 300);
    testing_support::WriteBytes(dir.File("plain"), {1});
    setenv("QORIN_STATE_DIR", dir.File("plain/state").c_str(), 1);
    app.boxes.answers = {MB::IDNO};
    EXPECT_FALSE(doc->BeginRecording(100));
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, Strings::kUndoImpossible);
    app.boxes.answers = {MB::IDYES};
    EXPECT_TRUE(doc->BeginRecording(100));
    EXPECT_TRUE(doc->BeginRecording(300));
    EXPECT_EQ(app.boxes.shown.size(), 2u);
    setenv("QORIN_STATE_DIR", app.state.Path().c_str(), 1);
}

// A recorder killed at any write or flush of the file, its undo data or its history, in the middle
// of a write, or a power cut that loses every write not flushed since (or every other one): at the
// next open the file holds its whole frames, and undoing what the history then offers gives back
// every sample the recording overwrote, the file as it was.
TEST_F(UndoTest, KilledRecordingIsUndoneAtTheNextOpen)
{
    const std::vector<uint8_t> original = WithHeader(f, RampSamples(300, 2, 16));
    auto counted = [](FileFaults::Op op) {
        return op == FileFaults::Op::Write || op == FileFaults::Op::Sync;
    };
    struct Op
    {
        FileFaults::Op op;
        int fd;
        int64_t nBytes;
    };
    for (int nFrom : {100, 250}) {
        SCOPED_TRACE(nFrom);
        std::vector<Op> ops;
        {
            RemoveUndoFiles(app.state.Path());
            auto doc = OpenRamp(a, f, 300);
            FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t nBytes) {
                if (counted(op))
                    ops.push_back({op, fd, nBytes});
                return 0;
            });
            RecordThroughDevice(*doc, nFrom, 4);
            FileFaults::Clear();
        }
        ASSERT_GT(ops.size(), 12u);
        // A kill, a power cut losing all or every other one, a kill in the middle of a write.
        for (int nCut : {0, 1, 2, 3}) {
            for (size_t nAt = 0; nAt < ops.size(); ++nAt) {
                // A header is one write inside a sector: it is never torn.
                if (nCut == 3
                    && (ops[nAt].op != FileFaults::Op::Write
                        || ops[nAt].nBytes <= CWaveFile::kHeaderSize))
                    continue;
                SCOPED_TRACE("op " + std::to_string(nAt) + ", cut " + std::to_string(nCut));
                std::vector<bool> lost(ops.size(), false);
                for (size_t i = 0, n = 0; (nCut == 1 || nCut == 2) && i < nAt; ++i) {
                    if (ops[i].op != FileFaults::Op::Write)
                        continue;
                    bool bFlushed = false;
                    for (size_t j = i + 1; j < nAt && !bFlushed; ++j)
                        bFlushed = ops[j].op == FileFaults::Op::Sync && ops[j].fd == ops[i].fd;
                    lost[i] = !bFlushed && (nCut == 1 || n++ % 2 == 0);
                }
                RemoveUndoFiles(app.state.Path());
                auto doc = OpenRamp(a, f, 300);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    size_t n = 0;
                    FileFaults::Install([&](FileFaults::Op op, int fd, int64_t, int64_t) {
                        if (!counted(op))
                            return 0;
                        const size_t i = n++;
                        if (i == nAt + 1 || (i == nAt && nCut != 3))
                            _exit(0);
                        if (i == nAt)
                            return FileFaults::kTornWrite;
                        if (ops[i].fd != fd)
                            _exit(3); // not the traced run
                        return lost[i] ? FileFaults::kLostWrite : 0;
                    });
                    // A torn write fails: the recording may then end as after a full disk, which
                    // the helper's checks would report from the child.
                    const int fdNull = ::open("/dev/null", O_WRONLY);
                    ::dup2(fdNull, STDOUT_FILENO);
                    ::close(fdNull); // the traced descriptors stay the same
                    try {
                        RecordThroughDevice(*doc, nFrom, 4);
                    } catch (...) {
                    }
                    _exit(nCut == 3 ? 0 : 1);
                }
                int status = 0;
                waitpid(pid, &status, 0);
                ASSERT_TRUE(WIFEXITED(status));
                ASSERT_EQ(WEXITSTATUS(status), 0) << "never killed";
                doc.reset();
                app.boxes.shown.clear();
                doc = Reopen();
                for (const auto& box : app.boxes.shown)
                    EXPECT_EQ(box.strText.find("ほかのプログラム"), std::string::npos);
                const std::vector<uint8_t> now = ReadBytes(a);
                if (doc->m_undo.CanUndo())
                    ASSERT_TRUE(doc->Undo());
                else
                    EXPECT_EQ(now, original);
                EXPECT_EQ(ReadBytes(a), original);
                EXPECT_TRUE(StateNames(app.state.Path(), "edit-").empty());
            }
        }
    }
}

// A kill in the middle of the buffer that passes the old end can leave less than a frame behind
// it (a write torn at a page boundary): that part frame is no sample, and the recording is still
// undone at the next open, every overwritten frame given back.
TEST_F(UndoTest, RecordingTornWithinAFramePastTheOldEndIsUndone)
{
    const std::vector<uint8_t> original = WithHeader(f, RampSamples(300, 2, 16));
    {
        auto doc = OpenRamp(a, f, 300);
        const int fd = doc->m_wave.GetHandle();
        const int64_t nOldEnd = CWaveFile::kHeaderSize + 300 * 4;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Killed as the write of the buffer over frames 282 … 314 begins.
            FileFaults::Install([&](FileFaults::Op op, int nFd, int64_t nPos, int64_t nBytes) {
                if (op == FileFaults::Op::Write && nFd == fd && nPos + nBytes > nOldEnd)
                    _exit(0);
                return 0;
            });
            const int fdNull = ::open("/dev/null", O_WRONLY);
            ::dup2(fdNull, STDOUT_FILENO);
            ::close(fdNull);
            RecordThroughDevice(*doc, 250, 4);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "never killed";
        // What the torn write reached: the old frames from 282 on and half a frame past them.
        const std::vector<uint8_t> torn(size_t(nOldEnd + 2 - (CWaveFile::kHeaderSize + 282 * 4)),
                                        0x5A);
        ASSERT_EQ(::pwrite(fd, torn.data(), torn.size(), CWaveFile::kHeaderSize + 282 * 4),
                  ssize_t(torn.size()));
    }
    app.boxes.shown.clear();
    auto doc = Reopen();
    for (const auto& box : app.boxes.shown)
        EXPECT_EQ(box.strText.find("ほかのプログラム"), std::string::npos) << box.strText;
    ASSERT_TRUE(doc->m_undo.CanUndo());
    ASSERT_TRUE(doc->Undo());
    EXPECT_TRUE(HoldsWave(*doc, a, original));
    EXPECT_EQ(ReadBytes(a), original);
}

// A save of old frames that fails part way (its write torn) leaves its bytes behind the frames the
// data counts; the undo of that recording, killed at any write or flush, is still before or after
// at the next open.
TEST_F(UndoTest, UndoOfARecordingWhoseSaveWasTornIsBeforeOrAfterWhereverKilled)
{
    const std::vector<uint8_t> original = WithHeader(f, RampSamples(300, 2, 16));
    std::vector<uint8_t> recorded;
    auto prepare = [&] {
        RemoveUndoFiles(app.state.Path());
        auto doc = OpenRamp(a, f, 300);
        DeviceRecorder rec;
        CWaveAudio& audio = rec.audio;
        auto& devices = rec.devices;
        ASSERT_TRUE(rec.Start(*doc, 100));
        devices.pIn->input.assign(3 * 128, 0x5A);
        ASSERT_TRUE(devices.pIn->CompleteNext());
        const int fd = doc->m_wave.GetHandle();
        FileFaults::Install([fd](FileFaults::Op op, int nFd, int64_t, int64_t) {
            return op == FileFaults::Op::Write && nFd != fd ? FileFaults::kTornWrite : 0;
        });
        ASSERT_TRUE(devices.pIn->CompleteNext());
        FileFaults::Clear();
        ASSERT_EQ(audio.TakeMessage(), Strings::kAudioUndoSaveFailed);
        doc->OnFramesRecorded(100, audio.m_nPosition / 4);
        ASSERT_TRUE(doc->m_undo.CanUndo());
        recorded = ReadBytes(a);
    };
    prepare();
    KillUndoAtEachWrite(prepare, original, [&](CKelvoraDoc& doc) {
        const std::vector<uint8_t> now = ReadBytes(a);
        ASSERT_TRUE(now == recorded || now == original);
        if (now == recorded) {
            ASSERT_TRUE(doc.Undo());
            EXPECT_EQ(ReadBytes(a), original);
        } else {
            ASSERT_TRUE(doc.Redo());
            EXPECT_EQ(ReadBytes(a), recorded);
        }
    });
}

// The folder's undo lock is a link or not the user's own file: it is not used, so no history
// is read or changed. The file still opens, an edit is refused with the lock's error before the
// file changes, and the history is all there once the lock is sound again.
TEST_F(UndoTest, UnusableLockLeavesTheFileAndItsHistoryAlone)
{
    std::vector<uint8_t> before, after;
    {
        auto doc = OpenRamp(a, f, 300);
        before = ReadBytes(a);
        Delete(*doc, 10, 20);
        after = ReadBytes(a);
    }
    const std::string strLock = app.state.File("undo.lock");
    const std::string strOther = dir.File("other");
    testing_support::WriteBytes(strOther, {});
    for (bool bLink : {true, false}) {
        SCOPED_TRACE(bLink ? "link" : "two links");
        ::unlink(strLock.c_str());
        ASSERT_EQ(bLink ? symlink(strOther.c_str(), strLock.c_str())
                        : link(strOther.c_str(), strLock.c_str()),
                  0);
        app.boxes.shown.clear();
        auto doc = std::make_unique<CKelvoraDoc>();
        doc->OnOpenDocument(a);
        bool bOpened = false;
        try {
            bOpened = doc->OpenWaveFile(a);
        } catch (const CFileException& e) {
            ADD_FAILURE() << e.Describe();
        }
        ASSERT_TRUE(bOpened);
        EXPECT_TRUE(doc->m_wave.IsOpen());
        doc->m_nLeft = 0;
        doc->m_nRight = 5;
        EXPECT_THROW(doc->OnEditDelete(), CFileException);
        EXPECT_EQ(ReadBytes(a), after);
    }
    ::unlink(strLock.c_str());
    auto doc = Reopen();
    EXPECT_TRUE(app.boxes.shown.empty());
    ASSERT_TRUE(doc->Undo());
    EXPECT_EQ(ReadBytes(a), before);
}
} // namespace
