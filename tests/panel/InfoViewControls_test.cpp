// SPDX-License-Identifier: MIT
#include "tests/panel/PanelFixture.h"

#include <thread>

#include "platform/FileFaults.h"
#include "platform/MessageBox.h"
#include "res/PanelTemplates.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>

using namespace PanelTemplates;
using panel_fixture::PanelTest;

namespace {
int ZoomIndex(int nZoom)
{
    return static_cast<int>(std::find(kZoomSteps.begin(), kZoomSteps.end(), nZoom)
                            - kZoomSteps.begin());
}

struct MarkerCase
{
    const char* pszName;
    void (CInfoView::*pfnHandler)();
    int nFrames, nZoom;
    int32_t nLeft, nRight, nDisplay;
    int32_t nNewLeft, nNewRight, nNewDisplay;
    bool bAfterEdit; // notified with RefreshAfterEdit, otherwise RefreshViews
};

TEST_F(PanelTest, MarkerButtonsMoveMarkersAndDisplayStart)
{
    const MarkerCase cases[] = {
        {"MoveLeft", &CInfoView::OnMoveLeft, 1000, 1, 300, 400, 0, 300, 400, 300, true},
        {"MoveLeftUnset", &CInfoView::OnMoveLeft, 1000, 1, -1, -1, 50, -1, -1, -1, true},
        {"MoveRightZoom1", &CInfoView::OnMoveRight, 1000, 1, 0, 3, 0, 0, 3, -7, true},
        {"MoveRightZoom2", &CInfoView::OnMoveRight, 1000, 2, 0, 100, 0, 0, 100, 95, true},
        {"MoveRightZoom3", &CInfoView::OnMoveRight, 1000, 3, 0, 100, 0, 0, 100, 97, true},
        {"MoveRightZoomOut2", &CInfoView::OnMoveRight, 1000, -2, 0, 100, 0, 0, 100, 105, true},
        {"MoveRightZoomOut10", &CInfoView::OnMoveRight, 1000, -10, 0, 100, 0, 0, 100, 101, true},
        {"MoveRightZoomOut11", &CInfoView::OnMoveRight, 1000, -11, 0, 100, 0, 0, 100, 100, true},
        {"HomeLeftNoRight", &CInfoView::OnHomeLeft, 1000, 1, 500, -1, 9, 0, 1, 9, false},
        {"HomeLeftKeepsRight", &CInfoView::OnHomeLeft, 1000, 1, 500, 700, 9, 0, 700, 9, false},
        {"EndLeftTinyFile", &CInfoView::OnEndLeft, 3, 1, -1, -1, 0, 0, 1, 0, false},
        {"EndLeftNoRight", &CInfoView::OnEndLeft, 1000, 1, -1, -1, 0, 995, 996, 0, false},
        {"EndLeftKeepsRight", &CInfoView::OnEndLeft, 1000, 1, 2, 998, 0, 995, 998, 0, false},
        {"HomeRight", &CInfoView::OnHomeRight, 1000, 1, 300, 400, 9, 0, 1, 9, false},
        {"EndRight", &CInfoView::OnEndRight, 1000, 1, 7, 8, 9, 7, 1000, 9, false},
        {"EndRightNoLeft", &CInfoView::OnEndRight, 1000, 1, -1, -1, 9, -1, 1000, 9, false},
    };
    Open(44100, 2, 16, 1000);
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        doc.m_nDataLength = c.nFrames * 4;
        host.sliders[IDC_XSLIDER] = ZoomIndex(c.nZoom);
        panel.OnHScroll();
        ASSERT_EQ(doc.m_nZoom, c.nZoom);
        doc.m_nLeft = c.nLeft;
        doc.m_nRight = c.nRight;
        doc.m_nDisplayStart = c.nDisplay;
        int nRefills = wave.nRefills, nScale = scale.nRedraws, nActive = frame.nActivations;

        (panel.*c.pfnHandler)();

        EXPECT_EQ(doc.m_nLeft, c.nNewLeft);
        EXPECT_EQ(doc.m_nRight, c.nNewRight);
        EXPECT_EQ(doc.m_nDisplayStart, c.nNewDisplay);
        EXPECT_EQ(wave.nRefills - nRefills, c.bAfterEdit ? 1 : 0);
        EXPECT_EQ(scale.nRedraws - nScale, 1);
        EXPECT_EQ(frame.nActivations - nActive, 1) << "focus back to the waveform";
        char szText[CInfoView::kTimeTextSize];
        panel.FormatTime(szText, (c.nNewRight == -1 ? 0 : c.nNewRight) * 4);
        EXPECT_EQ(host.texts[IDC_RIGHTTIME], szText) << "read-outs refreshed";
    }
}

TEST_F(PanelTest, PlayStartsAtTheDisplayStartWhateverTheMarkers)
{
    Open(44100, 2, 16, 50000);
    doc.m_nDisplayStart = 1000;
    doc.m_nLeft = 5;
    doc.m_nRight = 10;
    panel.OnPlay();
    CWaveAudio* pAudio = panel.GetAudio();
    EXPECT_EQ(pAudio->m_nMode, 1);
    EXPECT_EQ(pAudio->m_nStartPosition, 4000);
    EXPECT_TRUE(host.bTimerOn);
    EXPECT_EQ(host.nTimerElapse, 5);
    EXPECT_EQ(frame.nActivations, 1);

    panel.OnStop();
    EXPECT_EQ(pAudio->m_nMode, 0);
    EXPECT_FALSE(host.bTimerOn);
    EXPECT_EQ(frame.nActivations, 2);
}

// The selection's play commands start at Left and end at Right, round again for a loop; PLAY
// afterwards plays from the view's left edge to the end as before.
TEST_F(PanelTest, PlaySelectionPlaysFromLeftToRight)
{
    Open(44100, 2, 16, 50000);
    doc.m_nDisplayStart = 1000;
    doc.m_nLeft = 2000;
    doc.m_nRight = 3000;
    CWaveAudio* pAudio = panel.GetAudio();
    for (bool bLoop : {false, true}) {
        panel.OnPlaySelection(bLoop);
        EXPECT_EQ(pAudio->m_nMode, 1);
        EXPECT_GE(pAudio->GetPosition(), 8000);
        EXPECT_LE(pAudio->GetPosition(), 12000);
        EXPECT_EQ(pAudio->PlayEnd(), 12000);
        EXPECT_EQ(pAudio->IsLoop(), bLoop);
        EXPECT_EQ(panel.IsLooping(), bLoop);
        EXPECT_TRUE(host.bTimerOn);
        panel.OnStop();
        EXPECT_FALSE(panel.IsLooping());
    }
    panel.OnPlay();
    EXPECT_EQ(pAudio->m_nStartPosition, 4000);
    EXPECT_EQ(pAudio->PlayEnd(), -1);
    EXPECT_FALSE(pAudio->IsLoop());
    panel.OnStop();
    // Without a selection there is nothing to play.
    doc.m_nLeft = doc.m_nRight = -1;
    panel.OnPlaySelection(false);
    EXPECT_EQ(pAudio->m_nMode, 0);
}

TEST_F(PanelTest, StopTakesTheLengthFromTheFileHeader)
{
    Open(44100, 2, 16, 100);
    std::vector<uint8_t> tail(400, 0);
    ASSERT_TRUE(doc.m_wave.WriteData(tail.data(), 400, 400)); // as a recording past the end does
    ASSERT_EQ(doc.m_nDataLength, 400);
    panel.OnStop();
    EXPECT_EQ(doc.m_nDataLength, 800);
    EXPECT_EQ(host.texts[IDC_SIZE], "0KB(0.000MB)");
}

struct RecCase
{
    const char* pszName;
    int32_t nLeft, nRight;
    int nStartAnswer; // the start-position dialog's result, when it is asked
    int nConfirm;     // the confirmation box's answer
    int32_t nNewLeft, nNewRight;
    bool bAsked, bConfirmShown, bRecording;
};

TEST_F(PanelTest, RecAsksForTheStartOnlyWithoutLeftMarker)
{
    const RecCase cases[] = {
        {"Cancel", -1, -1, 2, MB::IDOK, -1, -1, true, false, false},
        {"TopOfFileThenCancel", -1, -1, 1, MB::IDCANCEL, 0, -1, true, true, false},
        {"EndOfFileThenCancel", -1, -1, 3, MB::IDCANCEL, 995, 996, true, true, false},
        {"ViewEdgeThenCancel", -1, -1, 4, MB::IDCANCEL, 500, 501, true, true, false},
        {"ViewEdgeKeepsRight", -1, 800, 4, MB::IDCANCEL, 500, 800, true, true, false},
        {"LeftSetCancelled", 250, 300, 0, MB::IDCANCEL, 250, 300, false, true, false},
        {"LeftSetConfirmed", 250, 300, 0, MB::IDOK, 250, 300, false, true, true},
        {"TopOfFileConfirmed", -1, -1, 1, MB::IDOK, 0, -1, true, true, true},
    };
    Open(44100, 2, 16, 1000);
    for (const RecCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        StopAndDrain();
        doc.m_nLeft = c.nLeft;
        doc.m_nRight = c.nRight;
        doc.m_nDisplayStart = 500;
        host.nAsked = 0;
        host.startAnswers = {c.nStartAnswer};
        app.boxes.shown.clear();
        app.boxes.answers = {c.nConfirm};
        int nRedraws = wave.nRedraws;

        panel.OnRec();

        EXPECT_EQ(host.nAsked, c.bAsked ? 1 : 0);
        EXPECT_EQ(doc.m_nLeft, c.nNewLeft);
        EXPECT_EQ(doc.m_nRight, c.nNewRight);
        if (c.bAsked && c.nNewLeft != -1) {
            // The markers the question set are shown at once, read-outs and waveform alike.
            char szText[CInfoView::kTimeTextSize];
            panel.FormatTime(szText, c.nNewLeft * 4);
            EXPECT_EQ(host.texts[IDC_LEFTTIME], szText);
            panel.FormatTime(szText, std::max(c.nNewRight, 0) * 4);
            EXPECT_EQ(host.texts[IDC_RIGHTTIME], szText);
            EXPECT_GT(wave.nRedraws, nRedraws);
        }
        ASSERT_EQ(app.boxes.shown.size(), c.bConfirmShown ? 1u : 0u);
        if (c.bConfirmShown) {
            EXPECT_EQ(app.boxes.shown[0].strText, Strings::kRecConfirm);
            EXPECT_EQ(app.boxes.shown[0].strCaption, "上書き録音の確認");
            EXPECT_EQ(app.boxes.shown[0].nFlags, MB::OKCANCEL | MB::ICONEXCLAMATION);
        }
        CWaveAudio* pAudio = panel.GetAudio();
        EXPECT_EQ(pAudio->m_nMode, c.bRecording ? 2 : 0);
        EXPECT_EQ(host.bTimerOn, c.bRecording);
        if (c.bRecording)
            EXPECT_EQ(pAudio->m_nStartPosition, c.nNewLeft * 4) << "records from the Left marker";
        else
            EXPECT_EQ(pAudio->m_nPosition, (c.nNewLeft == -1 ? -1 : c.nNewLeft) * 4);
    }
    StopAndDrain();
}

TEST_F(PanelTest, CancelledRecLeavesTheFocusWhereStopPutIt)
{
    Open(44100, 2, 16, 1000);
    host.startAnswers = {2};
    panel.OnRec();
    EXPECT_EQ(frame.nActivations, 1) << "only the STOP inside REC";
    app.boxes.answers = {MB::IDCANCEL};
    doc.m_nLeft = 0;
    panel.OnRec();
    EXPECT_EQ(frame.nActivations, 2);
}

TEST_F(PanelTest, TimerShowsTheEngineMessageOnce)
{
    Open(44100, 2, 16, 1000);
    panel.GetAudio()->m_strMessage = Strings::kAudioDiskFull;
    panel.OnTimer(2); // not the panel's timer
    EXPECT_TRUE(app.boxes.shown.empty());
    panel.OnTimer(CInfoView::kTimerID);
    panel.OnTimer(CInfoView::kTimerID);
    ASSERT_EQ(app.boxes.shown.size(), 1u);
    EXPECT_EQ(app.boxes.shown[0].strText, "ディスクが一杯になりました\r\n録音を中止します");
    EXPECT_EQ(app.boxes.shown[0].strCaption, "エラー");
    EXPECT_EQ(app.boxes.shown[0].nFlags, static_cast<unsigned>(MB::OK));
}

TEST_F(PanelTest, TimerStopsAtTheEndOfPlaybackAfterOneMoreFollow)
{
    Open(44100, 2, 16, 1000);
    host.bTimerOn = true;
    CWaveAudio* pAudio = panel.GetAudio();
    pAudio->m_bFinished = true;
    pAudio->m_dwStartTick = 0;
    pAudio->m_nStartPosition = 400;
    nTick = 0;
    panel.OnTimer(CInfoView::kTimerID);
    EXPECT_FALSE(host.bTimerOn);
    EXPECT_EQ(doc.m_nPlayPos, 100);
}

struct FollowCase
{
    const char* pszName;
    int nMode;
    bool bSync, bRealtime;
    uint32_t nTick;      // ms since the start; the idle and playing estimate is 176 bytes per ms
    int32_t nStartBytes; // start position of the estimate
    int32_t nRecorded;   // the engine's position while recording
    int32_t nPlayPos, nDisplay, nLength;
    int nRefreshViews, nRefills;
};

TEST_F(PanelTest, FollowEngineMovesPlayPositionDisplayAndLength)
{
    const FollowCase cases[] = {
        {"BothChecked", 1, true, true, 10, 4000, 0, 1440, 1440, 40000, 1, 0},
        {"SyncOnly", 1, true, false, 10, 4000, 0, 1440, 7, 40000, 1, 0},
        {"Unchecked", 1, false, false, 10, 4000, 0, 1440, 7, 40000, 1, 0},
        {"PastTheEnd", 1, true, true, 1000, 4000, 0, 10000, 10000, 40000, 1, 0},
        {"IdleKeepsRunningToTheEnd", 0, false, false, 1000, 0, 0, 10000, 7, 40000, 1, 0},
        {"RecordingPastTheEnd", 2, false, false, 0, 0, 48000, 10000, 7, 48000, 0, 1},
        {"RecordingInside", 2, false, false, 0, 0, 2000, 500, 7, 40000, 0, 1},
    };
    Open(44100, 2, 16, 10000);
    CWaveAudio* pAudio = panel.GetAudio();
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        doc.m_nDataLength = 40000;
        doc.m_nDisplayStart = 7;
        host.checks[IDC_SYNC] = c.bSync;
        host.checks[IDC_REALTIME] = c.bRealtime;
        pAudio->m_nMode = c.nMode;
        pAudio->m_dwStartTick = 0;
        pAudio->m_nStartPosition = c.nStartBytes;
        pAudio->m_nPosition = c.nRecorded;
        nTick = c.nTick;
        int nScale = scale.nRedraws, nRefills = wave.nRefills;

        panel.FollowEngine();

        EXPECT_EQ(doc.m_nPlayPos, c.nPlayPos);
        EXPECT_EQ(doc.m_nDisplayStart, c.nDisplay);
        EXPECT_EQ(doc.m_nDataLength, c.nLength);
        EXPECT_EQ(wave.nRefills - nRefills, c.nRefills);
        // RefreshViews and RefreshAfterEdit both redraw the scale once; idle redraws nothing.
        EXPECT_EQ(scale.nRedraws - nScale, c.nMode == 0 ? 0 : 1);
        pAudio->m_nMode = 0;
    }
}

TEST_F(PanelTest, StopEngineAndWaitLeavesAnIdlePanelAlone)
{
    Open(44100, 2, 16, 1000);
    doc.m_nPlayPos = 7;
    nTick = 100000; // an idle engine's estimate would run to the end
    panel.StopEngineAndWait();
    EXPECT_EQ(doc.m_nPlayPos, 7);

    panel.OnPlay();
    ASSERT_EQ(panel.EngineMode(), 1);
    nTick += 100000;
    panel.StopEngineAndWait();
    EXPECT_EQ(panel.EngineMode(), 0);
    EXPECT_FALSE(host.bTimerOn);
    EXPECT_EQ(doc.m_nPlayPos, 1000) << "the play position shows where the sound stopped";
}

// STOP, and REC (which starts with one), on an engine that never ran or has stopped: the play
// position and its read-out stay where they are.
TEST_F(PanelTest, StopAndRecOnAnIdleEngineKeepThePlayPosition)
{
    Open(44100, 2, 16, 50000);
    doc.m_nPlayPos = 7;
    panel.UpdateReadouts();
    std::string strShown = host.texts[IDC_PLAYPOS];
    nTick = 100000;
    panel.OnStop();
    EXPECT_EQ(doc.m_nPlayPos, 7);
    panel.OnRec(); // cancelled at the start-position question
    EXPECT_EQ(doc.m_nPlayPos, 7);
    EXPECT_EQ(host.texts[IDC_PLAYPOS], strShown);

    panel.OnPlay();
    nTick += 10;
    panel.OnStop();
    int64_t nStopped = doc.m_nPlayPos;
    EXPECT_LT(nStopped, 50000);
    nTick += 100000;
    panel.OnStop();
    EXPECT_EQ(doc.m_nPlayPos, nStopped);
}

// The blank window of a file that failed to open: PLAY and REC ask nothing, start nothing and
// show nothing.
TEST_F(PanelTest, PlayAndRecWithoutAFileDoNothing)
{
    doc.OnOpenDocument(dir.File("missing.wav"));
    panel.OnInitialUpdate();
    ASSERT_EQ(doc.m_nDataLength, -1);
    app.boxes.answers = {MB::IDOK};
    for (void (CInfoView::*pfn)() : {&CInfoView::OnPlay, &CInfoView::OnRec}) {
        host.startAnswers = {IDC_STARTPOS_TOP};
        (panel.*pfn)();
        EXPECT_EQ(panel.EngineMode(), 0);
        EXPECT_FALSE(host.bTimerOn);
    }
    EXPECT_EQ(host.nAsked, 0);
    EXPECT_TRUE(app.boxes.shown.empty());
    EXPECT_EQ(panel.GetAudio()->TakeMessage(), "");
    EXPECT_EQ(doc.m_nLeft, -1);
}

TEST_F(PanelTest, StopOnAnEmptyWindowKeepsTheDefaultFormat)
{
    panel.OnInitialUpdate();
    panel.OnStop();
    EXPECT_EQ(doc.m_nDataLength, -1);
    EXPECT_EQ(doc.m_nBitsPerSample, 16);
    EXPECT_EQ(doc.m_nChannels, 2);
    EXPECT_EQ(doc.m_nSamplesPerSec, 44100u);
}

TEST_F(PanelTest, RecordingGrowsTheLengthOnTicksAndStopReadsTheHeader)
{
    Open(44100, 2, 16, 1000);
    doc.m_nLeft = 900;
    app.boxes.answers = {MB::IDOK};
    panel.OnRec();
    CWaveAudio* pAudio = panel.GetAudio();
    ASSERT_EQ(pAudio->m_nMode, 2);
    ASSERT_TRUE(devices.pIn);
    devices.pIn->Record(pAudio->m_nBufferBytes); // one buffer comes back and is written
    int32_t nEnd = 3600 + pAudio->m_nBufferBytes;
    ASSERT_EQ(pAudio->m_nPosition, nEnd);
    int nRefills = wave.nRefills;

    panel.OnTimer(CInfoView::kTimerID);
    EXPECT_EQ(doc.m_nDataLength, nEnd) << "the recording has passed the old end";
    EXPECT_EQ(wave.nRefills, nRefills + 1);
    EXPECT_EQ(host.texts[IDC_SIZE], CInfoView::FormatSize(nEnd));

    StopAndDrain();
    EXPECT_EQ(pAudio->m_nMode, 0);
    EXPECT_EQ(doc.m_nDataLength, nEnd) << "the header on disk holds every written buffer";
    EXPECT_EQ(doc.m_wave.GetLength(), 58 + nEnd);
}

TEST_F(PanelTest, EndedRecordingReachesTheSummary)
{
    Open(44100, 2, 16, 1000);
    doc.StartSummary();
    auto waitComplete = [this] {
        for (int i = 0; i < 2000000 && !doc.m_summary.IsComplete(); ++i)
            std::this_thread::yield();
        ASSERT_TRUE(doc.m_summary.IsComplete());
    };
    waitComplete();
    doc.m_nLeft = 900;
    app.boxes.answers = {MB::IDOK};
    panel.OnRec();
    CWaveAudio* pAudio = panel.GetAudio();
    ASSERT_EQ(pAudio->m_nMode, 2);
    // Every recorded sample is 20000: peaks of 20000 / 128 in the summary's steps.
    for (int i = 0; i < pAudio->m_nBufferBytes; i += 2)
        devices.pIn->input.insert(devices.pIn->input.end(), {0x20, 0x4E});
    devices.pIn->Record(pAudio->m_nBufferBytes);
    StopAndDrain();
    waitComplete();
    int64_t nFrames = doc.m_nDataLength / 4;
    ASSERT_EQ(nFrames, 900 + pAudio->m_nBufferBytes / 4);
    EXPECT_EQ(doc.m_summary.Frames(), nFrames);
    ASSERT_EQ(doc.m_summary.Pieces().size(), 1u);
    std::vector<WaveSummary::Peak> buckets;
    ASSERT_TRUE(doc.m_summary.PieceBuckets(0, 0, buckets));
    EXPECT_EQ(buckets[2 * 2].nPeak, 767 / 128); // the ramp before frame 900
    for (size_t i = 4; i < buckets.size() / 2; ++i)
        ASSERT_EQ(buckets[i * 2 + 1].nPeak, 20000 / 128) << "bucket " << i;
}

TEST_F(PanelTest, PlayAfterStopWaitsForTheRecordingsDevice)
{
    Open(44100, 2, 16, 50000);
    doc.m_nLeft = 0;
    app.boxes.answers = {MB::IDOK};
    panel.OnRec();
    ASSERT_EQ(panel.EngineMode(), 2);
    panel.OnStop(); // the input device stays open until its buffer comes back
    ASSERT_EQ(panel.EngineMode(), 0);
    ASSERT_TRUE(devices.pIn->m_bOpen);

    doc.m_nDisplayStart = 1000;
    panel.OnPlay();
    EXPECT_FALSE(devices.pIn->m_bOpen) << "the recording's device closed before playback";
    EXPECT_EQ(panel.EngineMode(), 1);
    EXPECT_EQ(panel.GetAudio()->m_nStartPosition, 4000);
    EXPECT_TRUE(host.bTimerOn);
}
} // namespace

namespace {
// REC through the panel: a recording whose old frames from Left to the end pass the undo budget
// asks first (No records nothing and keeps the history; Yes records and ends it), and one that
// fits joins the history, so that Undo gives the file back as it was.
TEST_F(PanelTest, RecOverMoreThanTheUndoBudgetAsksFirst)
{
    struct BudgetGuard
    {
        BudgetGuard() { UndoHistory::s_nBudget = 400; } // bytes: 100 frames
        ~BudgetGuard() { UndoHistory::s_nBudget = 0; }
    } budget;
    Open(44100, 2, 16, 1000);
    doc.m_nLeft = 0;
    doc.m_nRight = 10;
    doc.OnEditDelete(); // 990 frames left, one entry to undo
    ASSERT_TRUE(doc.m_undo.CanUndo());
    const std::vector<uint8_t> edited = testing_support::ReadBytes(doc.m_strWavePath);
    CWaveAudio* pAudio = panel.GetAudio();

    doc.m_nLeft = 500; // 490 old frames could be overwritten
    app.boxes.shown.clear();
    app.boxes.answers = {MB::IDOK, MB::IDNO};
    panel.OnRec();
    ASSERT_EQ(app.boxes.shown.size(), 2u);
    EXPECT_EQ(app.boxes.shown[1].strText, "この操作は元に戻せません。続けますか？");
    EXPECT_EQ(app.boxes.shown[1].nFlags & 0x0F, unsigned(MB::YESNO));
    EXPECT_EQ(pAudio->m_nMode, 0);
    EXPECT_EQ(devices.pIn->nOpens, 0);
    EXPECT_TRUE(doc.m_undo.CanUndo());
    EXPECT_EQ(testing_support::ReadBytes(doc.m_strWavePath), edited);

    app.boxes.answers = {MB::IDOK, MB::IDYES};
    panel.OnRec();
    ASSERT_EQ(pAudio->m_nMode, 2);
    devices.pIn->Record(pAudio->m_nBufferBytes);
    StopAndDrain();
    EXPECT_FALSE(doc.m_undo.CanUndo());
    EXPECT_FALSE(doc.m_undo.IsOpen() && doc.m_undo.Adding());

    // From the end nothing old is overwritten: any budget holds that.
    const std::vector<uint8_t> before = testing_support::ReadBytes(doc.m_strWavePath);
    doc.m_nLeft = doc.m_nDataLength / 4;
    app.boxes.shown.clear();
    app.boxes.answers = {MB::IDOK};
    panel.OnRec();
    ASSERT_EQ(pAudio->m_nMode, 2);
    devices.pIn->Record(pAudio->m_nBufferBytes);
    StopAndDrain();
    EXPECT_EQ(app.boxes.shown.size(), 1u);
    ASSERT_TRUE(doc.m_undo.CanUndo());
    EXPECT_EQ(doc.m_undo.Entries().back().nOp, uint32_t(UndoHistory::opRecord));
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(testing_support::ReadBytes(doc.m_strWavePath), before);
}

// PLAY while recording ends the recording first: its entry counts the frames it wrote, not the
// position playback then starts from, so that Undo takes the growth away and gives the
// overwritten frames back.
TEST_F(PanelTest, PlayDuringRecKeepsTheRecordingsEntryWhole)
{
    Open(44100, 2, 16, 1000);
    const std::vector<uint8_t> before = testing_support::ReadBytes(doc.m_strWavePath);
    CWaveAudio* pAudio = panel.GetAudio();
    ASSERT_TRUE(pAudio->SetBufferUnit(8)); // 32 frames a buffer
    doc.m_nLeft = 990;
    doc.m_nRight = 995;
    app.boxes.answers = {MB::IDOK};
    panel.OnRec();
    ASSERT_EQ(pAudio->m_nMode, 2);
    devices.pIn->Record(pAudio->m_nBufferBytes); // 10 old frames overwritten, 22 new
    doc.m_nDisplayStart = 100;
    panel.OnPlay();
    ASSERT_EQ(panel.EngineMode(), 1);
    panel.OnTimer(CInfoView::kTimerID);
    panel.OnStop();
    ASSERT_TRUE(doc.m_undo.CanUndo());
    EXPECT_EQ(doc.m_undo.Entries().back().nHere, 32);
    ASSERT_TRUE(doc.Undo());
    EXPECT_EQ(testing_support::ReadBytes(doc.m_strWavePath), before);
}

// REC whose undo data cannot be begun (the state folder's file system is full) says so and
// records nothing; the file error stays inside the button's handler.
TEST_F(PanelTest, RecWhoseUndoDataCannotBeSavedDoesNotStart)
{
    Open(44100, 2, 16, 1000);
    const std::vector<uint8_t> before = testing_support::ReadBytes(doc.m_strWavePath);
    const int fd = doc.m_wave.GetHandle();
    FileFaults::Install([fd](FileFaults::Op op, int nFd, int64_t, int64_t) {
        return (op == FileFaults::Op::Write || op == FileFaults::Op::Sync) && nFd != fd ? ENOSPC
                                                                                        : 0;
    });
    doc.m_nLeft = 500;
    app.boxes.answers = {MB::IDOK};
    EXPECT_NO_THROW(panel.OnRec());
    FileFaults::Clear();
    ASSERT_EQ(app.boxes.shown.size(), 2u);
    EXPECT_NE(app.boxes.shown[1].strText.find(Strings::kFileDiskFull), std::string::npos)
        << app.boxes.shown[1].strText;
    EXPECT_EQ(panel.EngineMode(), 0);
    EXPECT_EQ(devices.pIn ? devices.pIn->nOpens : 0, 0);
    EXPECT_FALSE(doc.m_undo.Adding());
    EXPECT_EQ(testing_support::ReadBytes(doc.m_strWavePath), before);
}
} // namespace
