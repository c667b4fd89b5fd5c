// SPDX-License-Identifier: MIT
#include "res/CommandTable.h"
#include "tests/app/AppFixture.h"
#include "waveview/CKelvoraView.h"
#include "waveview/ui/NavStripWidget.h"

#include <QtTest/QtTest>

// The real panes: the overview over the scale and the waveform, its menu entry, and the view's
// zoom commands through the router.
class OverviewTest : public QObject
{
    Q_OBJECT

private slots:
    void OverviewEntryTogglesTheStripWithACheckMark();
    void WholeFileAndSelectionEntriesZoomTheView();
};

namespace {
// Has the signature the fixture takes for its set-up function and needs nothing from the fixture
// itself. The factories are shared state and must be chosen before a document is opened.
void UseStandardPanes(AppFixture&)
{
    PaneFactories::Current() = PaneFactories::MakeStandard;
}

// Asks the router as a menu does: the rules fill in the CCmdUI. False can mean disabled as well as
// unchecked.
bool Checked(AppFixture& f, unsigned nID)
{
    CCmdUI cmdUI(nID);
    f.Main().Router().UpdateCmdUI(cmdUI);
    return cmdUI.m_bEnabled && cmdUI.m_bChecked;
}
} // namespace

void OverviewTest::OverviewEntryTogglesTheStripWithACheckMark()
{
    AppFixture f(true, UseStandardPanes);
    CKelvoraDoc* pDoc = f.Open("a.wav", 50000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    NavStripWidget* pStrip = AppFixture::FrameOf(pDoc)->NavStrip();
    QVERIFY(pStrip);
    // The summary is completed while the event loop runs, so the test waits for it before looking
    // at the strip.
    QTRY_VERIFY(pDoc->m_summary.IsComplete() && pDoc->m_summary.HasFile());
    QVERIFY(pStrip->IsOverviewShown());
    QVERIFY(Checked(f, Cmd::ID_VIEW_OVERVIEW));
    QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_OVERVIEW));
    QVERIFY(!pStrip->IsOverviewShown());
    QVERIFY(!Checked(f, Cmd::ID_VIEW_OVERVIEW));
    // That this runs also shows that the entry was merely unchecked before, not disabled.
    QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_OVERVIEW));
    QVERIFY(Checked(f, Cmd::ID_VIEW_OVERVIEW));
}

void OverviewTest::WholeFileAndSelectionEntriesZoomTheView()
{
    AppFixture f(true, UseStandardPanes);
    CKelvoraDoc* pDoc = f.Open("a.wav", 2000000);
    QVERIFY(pDoc);
    f.Activate(pDoc);
    QTRY_VERIFY(pDoc->m_summary.IsComplete() && pDoc->m_summary.HasFile());
    auto* pView = dynamic_cast<CKelvoraView*>(pDoc->WaveView());
    QVERIFY(pView);
    // No marker is set yet, so there is no selection to zoom to.
    QVERIFY(!f.Main().Router().IsEnabled(Cmd::ID_VIEW_SELECTION));
    QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_WHOLE_FILE));
    // A smaller zoom shows more frames. Two million of them need one below the coarsest step.
    QVERIFY(pDoc->ViewZoom() < CKelvoraView::kCoarsestStepZoom);
    QVERIFY(pView->FramesVisible(pView->ClientWidth()) >= 2000000);
    QCOMPARE(pDoc->m_nDisplayStart, 0);
    pDoc->m_nLeft = 1000000;
    pDoc->m_nRight = 1000100;
    QVERIFY(f.Main().OnCommand(Cmd::ID_VIEW_SELECTION));
    QCOMPARE(pDoc->m_nDisplayStart, 1000000);
    // The selection of 100 frames is shown at a zoom of at least 1, starts at the left edge and
    // fits into the view as a whole.
    QVERIFY(pDoc->ViewZoom() >= 1);
    QVERIFY(pView->FramesVisible(pView->ClientWidth()) >= 100);
}

QTEST_MAIN(OverviewTest)
#include "overview_qtest.moc"
