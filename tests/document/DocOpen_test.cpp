// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "tests/document/EditFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace edit_fixture;

namespace {
// The three views as the document sees them, writing every call into one shared log.
struct FakePanel : InfoPanelLink
{
    explicit FakePanel(std::vector<std::string>& entries) : log(entries) {}
    void UpdateReadouts() override { log.push_back("panel.UpdateReadouts"); }
    bool IsWindowSyncOn() const override { return bSync; }
    bool IsRealtimeScrollOn() const override { return bRealtime; }
    void SetYScalePos(int n) override { log.push_back("panel.SetYScalePos " + std::to_string(n)); }
    int EngineMode() const override { return nMode; }
    void StopEngineAndWait() override
    {
        log.push_back("panel.StopEngineAndWait");
        if (onStop)
            onStop();
        nMode = 0;
    }
    void OnPlay() override { log.push_back("panel.OnPlay"); }
    void OnStop() override { log.push_back("panel.OnStop"); }
    void OnRec() override { log.push_back("panel.OnRec"); }
    std::vector<std::string>& log;
    bool bSync = false, bRealtime = false;
    int nMode = 0;
    std::function<void()> onStop;
};

struct FakeScale : ScaleLink
{
    explicit FakeScale(std::vector<std::string>& entries) : log(entries) {}
    void Redraw() override { log.push_back("scale.Redraw"); }
    std::vector<std::string>& log;
};

struct FakeWave : WaveViewLink
{
    explicit FakeWave(std::vector<std::string>& entries) : log(entries) {}
    void OnInitialUpdate() override { log.push_back("wave.OnInitialUpdate"); }
    void RefillColumnCache() override { log.push_back("wave.RefillColumnCache"); }
    void Redraw() override { log.push_back("wave.Redraw"); }
    void ClearMarkerStrip() override { log.push_back("wave.ClearMarkerStrip"); }
    void DrawPlayCursor(int64_t n) override
    {
        log.push_back("wave.DrawPlayCursor " + std::to_string(n));
    }
    void UpdateScrollRange() override { log.push_back("wave.UpdateScrollRange"); }
    std::vector<std::string>& log;
};

class DocumentTest : public testing::Test
{
protected:
    void Attach(CKelvoraDoc& doc)
    {
        doc.AddView(&panel);
        doc.AddView(&scale);
        doc.AddView(&wave);
    }
    AppRecorder app;
    TempDir dir;
    std::vector<std::string> log;
    FakePanel panel{log};
    FakeScale scale{log};
    FakeWave wave{log};
};

using Log = std::vector<std::string>;

TEST_F(DocumentTest, OpenPendingWaveTakesFormatAndLengthAndSetsTheYSlider)
{
    struct
    {
        Fmt f;
        const char* pszSlider;
    } cases[] = {{{22050, 1, 8}, "panel.SetYScalePos 100"},
                 {{11025, 2, 16}, "panel.SetYScalePos 50"}};
    for (auto c : cases) {
        log.clear();
        testing_support::WriteRampWave(dir.File("a.wav"), c.f.nRate, c.f.nChannels, c.f.nBits, 77);
        CKelvoraDoc doc;
        Attach(doc);
        doc.OnOpenDocument(dir.File("a.wav"));
        EXPECT_TRUE(doc.m_bOpenPending);
        EXPECT_EQ(doc.m_nDataLength, -1);
        doc.OpenPendingWave();
        EXPECT_EQ(doc.m_nDataLength, 77 * c.f.B());
        EXPECT_EQ(doc.m_nSamplesPerSec, uint32_t(c.f.nRate));
        EXPECT_EQ(doc.m_nChannels, c.f.nChannels);
        EXPECT_EQ(doc.m_nBitsPerSample, c.f.nBits);
        EXPECT_EQ(log, (Log{c.pszSlider, "wave.OnInitialUpdate"}));
        EXPECT_EQ(doc.GetTitle(), "a.wav");
    }
}

TEST_F(DocumentTest, FileThatCannotBeWrittenGivesAnEmptySilentDocument)
{
    testing_support::WriteRampWave(dir.File("a.wav"), 44100, 2, 16, 10);
    CKelvoraDoc holder;
    ASSERT_TRUE(holder.OpenWaveFile(dir.File("a.wav")));
    for (std::string strPath : {dir.File("a.wav"), dir.File("missing.wav")}) {
        CKelvoraDoc doc;
        EXPECT_FALSE(doc.OpenWaveFile(strPath));
        EXPECT_EQ(doc.m_nDataLength, -1);
        EXPECT_EQ(doc.m_nChannels, 2);
    }
    if (geteuid() != 0) {
        testing_support::WriteRampWave(dir.File("ro.wav"), 44100, 2, 16, 10);
        chmod(dir.File("ro.wav").c_str(), 0444);
        CKelvoraDoc doc;
        EXPECT_FALSE(doc.OpenWaveFile(dir.File("ro.wav")));
    }
    EXPECT_TRUE(app.boxes.shown.empty());
}

TEST_F(DocumentTest, FormatTheStoreRefusesIsToldAndTheFileLeftClosed)
{
    std::vector<uint8_t> h = testing_support::Header58(44100, 2, 12, 60);
    h[32] = 3; // block align of 12-bit stereo
    h.resize(58 + 60, 0);
    testing_support::WriteBytes(dir.File("a.wav"), h);
    {
        CKelvoraDoc doc;
        EXPECT_FALSE(doc.OpenWaveFile(dir.File("a.wav")));
        EXPECT_EQ(doc.m_nDataLength, -1);
        ASSERT_EQ(app.boxes.shown.size(), 1u);
        EXPECT_EQ(app.boxes.shown[0].strCaption, "");
        EXPECT_EQ(app.boxes.shown[0].strText.rfind("このフォーマットは編集できません", 0), 0u);
    }
    // Closed again: another document can take it.
    CKelvoraDoc other;
    EXPECT_TRUE(other.m_wave.OpenWave(dir.File("a.wav"), CFile::modeReadWrite));
}

TEST_F(DocumentTest, RefreshCallsTheViewsInOrder)
{
    CKelvoraDoc doc;
    Attach(doc);
    doc.m_nPlayPos = 7;
    struct
    {
        bool bRealtime, bSync;
        int nMode;
        bool bRedraw;
    } cases[] = {{false, false, 0, true},
                 {false, false, 1, false},
                 {true, false, 1, false},
                 {true, true, 1, true}};
    for (auto c : cases) {
        log.clear();
        panel.bRealtime = c.bRealtime;
        panel.bSync = c.bSync;
        panel.nMode = c.nMode;
        doc.RefreshViews();
        Log want = {"scale.Redraw"};
        if (c.bRedraw)
            want.push_back("wave.Redraw");
        want.push_back("wave.DrawPlayCursor 7");
        EXPECT_EQ(log, want);
    }
    panel.nMode = 0;
    log.clear();
    doc.RefreshAfterEdit(true);
    EXPECT_EQ(log, (Log{"scale.Redraw", "wave.DrawPlayCursor 7", "wave.RefillColumnCache",
                        "wave.Redraw", "wave.ClearMarkerStrip", "wave.UpdateScrollRange"}));
    log.clear();
    doc.RefreshAfterEdit(false);
    EXPECT_EQ(log.size(), 5u);
    log.clear();
    doc.RefreshInfo();
    EXPECT_EQ(log, Log{"panel.UpdateReadouts"});
}

TEST_F(DocumentTest, WithoutViewsRefreshesAndForwardedCommandsDoNothing)
{
    CKelvoraDoc doc;
    EXPECT_EQ(doc.m_nZoom, 1);
    EXPECT_EQ(doc.m_dYScale, 0.5);
    EXPECT_EQ(doc.m_nActiveMarker, 255);
    doc.RefreshInfo();
    doc.RefreshViews();
    doc.RefreshAfterEdit(true);
    doc.StopForClose();
    EXPECT_TRUE(doc.OnCmdMsg(32785, nullptr));
    EXPECT_FALSE(doc.OnCmdMsg(1, nullptr));
}

// An edit of the file stops a running engine first; closing stops playback only.
TEST_F(DocumentTest, EditsStopTheEngineAndCloseStopsPlayback)
{
    auto doc = OpenRamp(dir.File("a.wav"), {44100, 2, 16}, 100);
    Attach(*doc);
    panel.nMode = 2;
    doc->StopForClose();
    EXPECT_EQ(std::count(log.begin(), log.end(), "panel.StopEngineAndWait"), 0);
    panel.nMode = 1;
    doc->StopForClose();
    EXPECT_EQ(std::count(log.begin(), log.end(), "panel.StopEngineAndWait"), 1);
    for (int nMode : {1, 2}) {
        log.clear();
        panel.nMode = nMode;
        doc->m_nLeft = 0;
        doc->m_nRight = 10;
        doc->OnEditDelete();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "panel.StopEngineAndWait");
    }
    log.clear();
    panel.nMode = 1;
    doc->OnCmdMsg(32787, nullptr);
    EXPECT_EQ(log, Log{"panel.OnRec"});
}

TEST_F(DocumentTest, EnableRulesFollowMarkersAndClipboard)
{
    auto doc = OpenRamp(dir.File("a.wav"), {44100, 2, 16}, 100);
    auto enabled = [&](unsigned nID) {
        CCmdUI ui(nID);
        ui.m_bEnabled = false;
        EXPECT_TRUE(doc->OnCmdMsg(nID, &ui));
        return ui.m_bEnabled;
    };
    struct
    {
        int nLeft, nRight;
        bool bClipboard, bCopy, bPaste;
    } cases[] = {{-1, -1, true, false, true},
                 {-1, -1, false, false, false},
                 {10, 20, true, true, true},
                 {10, 10, true, false, true},
                 {10, 20, false, true, false}};
    for (auto c : cases) {
        CKelvoraDoc::WriteClipboardFile(c.bClipboard ? "Qorin\r\n/x\r\n1\r\n2\r\n3\r\n" : "");
        doc->m_nLeft = c.nLeft;
        doc->m_nRight = c.nRight;
        EXPECT_EQ(enabled(57634), c.bCopy);
        EXPECT_EQ(enabled(32774), c.bCopy);
        EXPECT_EQ(enabled(32778), c.bCopy);
        EXPECT_EQ(enabled(57637), c.bPaste);
        EXPECT_TRUE(enabled(32785));
    }
}

// Files of another layout: a 44-byte header and a chunk after the data. Samples never shift, the
// chunk after the data survives every edit and the size fields follow.
std::vector<uint8_t> ForeignWave(const std::vector<uint8_t>& samples)
{
    auto put32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v.push_back(uint8_t(x >> (8 * i)));
    };
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    put32(f, uint32_t(36 + samples.size() + 12));
    for (char c : std::string("WAVEfmt "))
        f.push_back(uint8_t(c));
    put32(f, 16);
    std::vector<uint8_t> fmt = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    f.insert(f.end(), fmt.begin(), fmt.end());
    for (char c : std::string("data"))
        f.push_back(uint8_t(c));
    put32(f, uint32_t(samples.size()));
    f.insert(f.end(), samples.begin(), samples.end());
    for (char c : std::string("LIST"))
        f.push_back(uint8_t(c));
    put32(f, 4);
    for (char c : std::string("INFO"))
        f.push_back(uint8_t(c));
    return f;
}

TEST_F(DocumentTest, EditsOfAFileInAnotherLayoutKeepItsLayout)
{
    SmallBlocks blocks(64, 7);
    std::vector<uint8_t> data = RampSamples(200, 2, 16);
    testing_support::WriteBytes(dir.File("a.wav"), ForeignWave(data));
    testing_support::WriteRampWave(dir.File("src.wav"), 44100, 2, 16, 50);
    CKelvoraDoc doc;
    ASSERT_TRUE(doc.OpenWaveFile(dir.File("a.wav")));
    EXPECT_EQ(doc.m_wave.m_nDataOffset, 44);
    EXPECT_EQ(doc.m_nDataLength, 800);

    doc.m_nLeft = 10;
    doc.m_nRight = 30;
    doc.OnEditDelete();
    std::vector<uint8_t> want = Slice(data, 0, 40);
    want.insert(want.end(), data.begin() + 120, data.end());
    EXPECT_TRUE(HoldsWave(doc, dir.File("a.wav"), ForeignWave(want)));

    CKelvoraDoc src;
    ASSERT_TRUE(src.OpenWaveFile(dir.File("src.wav")));
    std::vector<uint8_t> srcData = RampSamples(50, 2, 16);
    for (auto [nLeft, nRight, nFirst, nLast] :
         {std::tuple{5, 5, 0, 49}, std::tuple{0, 100, 3, 7}}) {
        char szText[CKelvoraDoc::kClipboardTextSize];
        CKelvoraDoc::FormatClipboardText(szText, src.m_wave, nFirst, nLast + 1);
        CKelvoraDoc::WriteClipboardFile(szText);
        doc.m_nLeft = nLeft;
        doc.m_nRight = nRight;
        doc.OnEditPaste();
        std::vector<uint8_t> next = Slice(want, 0, size_t(nLeft) * 4);
        next.insert(next.end(), srcData.begin() + nFirst * 4, srcData.begin() + (nLast + 1) * 4);
        next.insert(next.end(), want.begin() + nRight * 4, want.end());
        want = next;
        EXPECT_TRUE(HoldsWave(doc, dir.File("a.wav"), ForeignWave(want))) << nLeft << " " << nRight;
        EXPECT_EQ(doc.m_nDataLength, int(want.size()));
    }
}
// A recording grows the file behind the document's back until it stops: the delete works on the
// length the file has once the engine has stopped.
TEST_F(DocumentTest, DeleteAfterARecordingTakesTheGrownLength)
{
    Fmt f{44100, 2, 16};
    auto doc = OpenRamp(dir.File("a.wav"), f, 100);
    Attach(*doc);
    panel.nMode = 2;
    panel.onStop = [&] {
        CWaveFile engine;
        engine.AttachHandle(doc->m_wave.GetHandle());
        engine.ReadHeader();
        std::vector<uint8_t> more = RampSamples(20, 2, 16, 100);
        ASSERT_TRUE(engine.WriteData(more.data(), 400, int(more.size())));
    };
    doc->m_nLeft = 10;
    doc->m_nRight = 50;
    doc->OnEditDelete();
    std::vector<uint8_t> data = RampSamples(120, 2, 16);
    std::vector<uint8_t> want = Slice(data, 0, 40);
    want.insert(want.end(), data.begin() + 200, data.end());
    EXPECT_TRUE(HoldsWave(*doc, dir.File("a.wav"), WithHeader(f, want)));
    EXPECT_EQ(doc->m_nDataLength, 80 * 4);
}

// A paste from a file in another layout reads its samples from where they really begin.
TEST_F(DocumentTest, PasteFromAFileInAnotherLayout)
{
    Fmt f{44100, 2, 16};
    std::vector<uint8_t> srcData = RampSamples(30, 2, 16, 700);
    testing_support::WriteBytes(dir.File("src.wav"), ForeignWave(srcData));
    auto doc = OpenRamp(dir.File("a.wav"), f, 10);
    std::string s = "Qorin\r\n" + dir.File("src.wav") + "\r\n-1\r\n5\r\n9\r\n";
    CKelvoraDoc::WriteClipboardFile(s.c_str());
    doc->m_nLeft = doc->m_nRight = 10;
    doc->OnEditPaste();
    std::vector<uint8_t> want = RampSamples(10, 2, 16);
    want.insert(want.end(), srcData.begin() + 20, srcData.begin() + 40);
    EXPECT_EQ(ReadBytes(dir.File("a.wav")), WithHeader(f, want));
}
} // namespace
