// SPDX-License-Identifier: MIT
#include "tests/waveview/ViewFixture.h"
#include "waveview/ui/NavStripWidget.h"
#include "waveview/ui/WaveViewWidget.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/QtTest>

#include <memory>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
class CountingPanel : public FakePanel
{
public:
    void OnPlay() override { ++nPlays; }
    void OnStop() override { ++nStops; }
    const LevelMeter* Meter() const override { return &meter; }
    int nPlays = 0, nStops = 0;
    LevelMeter meter;
};

// Frames of 16-bit stereo.
std::vector<uint8_t> Frames16(int nFrames, int a, int b)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < nFrames; ++i)
        for (int s : {a, b}) {
            v.push_back(uint8_t(s & 0xFF));
            v.push_back(uint8_t((s >> 8) & 0xFF));
        }
    return v;
}

// The strip over the waveform widget, as a child frame stacks them, on a 16-bit stereo file of
// 200000 frames.
struct NavRig
{
    NavRig()
    {
        doc.AddView(&panel);
        doc.AddView(&scale);
        pWave = new WaveViewWidget(&doc);
        pStrip = new NavStripWidget(&doc, &pWave->View(), pWave);
        auto* pLayout = new QVBoxLayout(&window);
        pLayout->setContentsMargins(0, 0, 0, 0);
        pLayout->setSpacing(0);
        pLayout->addWidget(pStrip);
        pLayout->addWidget(pWave, 1);
        window.resize(400, 200 + NavStripWidget::kOverviewHeight + NavStripWidget::kRulerHeight);
        testing_support::WriteRampWave(dir.File("a.wav"), 44100, 2, 16, 200000);
        OpenAsEditor(doc, panel, dir.File("a.wav"));
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        pWave->setFocus();
    }
    ~NavRig()
    {
        delete pStrip;
        delete pWave;
        doc.RemoveView(&scale);
        doc.RemoveView(&panel);
    }
    void Wheel(int nDelta, Qt::KeyboardModifiers mods, int x = 100)
    {
        QWheelEvent e(QPointF(x, 50), pWave->mapToGlobal(QPointF(x, 50)), QPoint(),
                      QPoint(0, nDelta), Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pWave, &e);
    }

    TempDir dir;
    CKelvoraDoc doc;
    CountingPanel panel;
    BlankScale scale;
    QWidget window;
    WaveViewWidget* pWave;
    NavStripWidget* pStrip;
};
} // namespace

class NavigationTest : public QObject
{
    Q_OBJECT

private slots:
    void OverviewCompletesAfterTheOpenAndAClickCentresTheView();
    void Wheel_data();
    void Wheel();
    void SpaceTogglesPlayback();
    void HiddenOverviewLeavesTheRuler();
    void MeterShowsTheSoundAtThePlayPosition();
};

void NavigationTest::OverviewCompletesAfterTheOpenAndAClickCentresTheView()
{
    NavRig rig;
    QTRY_VERIFY(rig.doc.m_summary.HasFile());
    QTRY_VERIFY(rig.doc.m_summary.IsComplete());
    QCOMPARE(rig.doc.m_summary.Frames(), int64_t(200000));
    int nWidth = rig.pStrip->width();
    QTest::mouseClick(rig.pStrip, Qt::LeftButton, {}, QPoint(nWidth / 2, 10));
    int64_t nVisible = rig.pWave->View().FramesVisible(rig.pWave->View().ClientWidth());
    int64_t nWant = OverviewStrip::FrameAt(nWidth / 2, nWidth, 200000) - nVisible / 2;
    QCOMPARE(int64_t(rig.doc.m_nDisplayStart), nWant);
    // A drag to the far end holds the view at its last start; a click in the ruler does nothing.
    QTest::mousePress(rig.pStrip, Qt::LeftButton, {}, QPoint(nWidth / 2, 10));
    QTest::mouseMove(rig.pStrip, QPoint(nWidth + 50, 10));
    QTest::mouseRelease(rig.pStrip, Qt::LeftButton, {}, QPoint(nWidth + 50, 10));
    QCOMPARE(rig.doc.m_nDisplayStart, rig.pWave->View().MaxDisplayStart());
    QTest::mouseClick(rig.pStrip, Qt::LeftButton, {},
                      QPoint(5, NavStripWidget::kOverviewHeight + 5));
    QCOMPARE(rig.doc.m_nDisplayStart, rig.pWave->View().MaxDisplayStart());
}

void NavigationTest::Wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("startAfter");
    QTest::addColumn<int>("zoomAfter");
    // From display start 100000 at zoom -10 (4000 frames in 400 columns).
    QTest::newRow("line on") << -120 << int(Qt::NoModifier) << 100500 << -10;
    QTest::newRow("line back") << 120 << int(Qt::NoModifier) << 99500 << -10;
    QTest::newRow("half notches add up") << -60 << int(Qt::NoModifier) << 100000 << -10;
    QTest::newRow("page on") << -120 << int(Qt::ShiftModifier) << 104000 << -10;
    // The frame under the pointer (column 100: frame 101000) stays there.
    QTest::newRow("zoom in") << 120 << int(Qt::ControlModifier) << 101000 - 100 * 9 << -9;
    QTest::newRow("zoom out") << -120 << int(Qt::ControlModifier) << 101000 - 100 * 11 << -11;
}

void NavigationTest::Wheel()
{
    QFETCH(int, delta);
    QFETCH(int, modifiers);
    QFETCH(int, startAfter);
    QFETCH(int, zoomAfter);
    NavRig rig;
    rig.doc.m_nZoom = -10;
    rig.doc.m_nDisplayStart = 100000;
    rig.Wheel(delta, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(rig.doc.m_nDisplayStart, startAfter);
    QCOMPARE(rig.doc.ViewZoom(), zoomAfter);
}

void NavigationTest::SpaceTogglesPlayback()
{
    NavRig rig;
    QTest::keyClick(rig.pWave, Qt::Key_Space);
    QCOMPARE(rig.panel.nPlays, 1);
    rig.panel.nMode = 1;
    QTest::keyClick(rig.pWave, Qt::Key_Space);
    QCOMPARE(rig.panel.nStops, 1);
    QCOMPARE(rig.panel.nPlays, 1);
}

void NavigationTest::HiddenOverviewLeavesTheRuler()
{
    NavRig rig;
    int nWave = rig.pWave->height();
    rig.pStrip->SetOverviewShown(false);
    QTRY_COMPARE(rig.pStrip->height(), NavStripWidget::kRulerHeight);
    QTRY_COMPARE(rig.pWave->height(), nWave + NavStripWidget::kOverviewHeight);
}

void NavigationTest::MeterShowsTheSoundAtThePlayPosition()
{
    NavRig rig;
    rig.pStrip->Tick();
    QVERIFY(!rig.pStrip->IsMeterShown()); // idle: no meter
    LevelMeter& meter = rig.panel.meter;
    meter.Reset(2, 16, 44100);
    std::vector<uint8_t> quiet = Frames16(882, 16000, -3000), loud = Frames16(882, 100, 32767);
    meter.Feed(quiet.data(), int(quiet.size()), 0);
    meter.Feed(loud.data(), int(loud.size()), int(quiet.size()));
    rig.panel.nMode = 1;
    rig.doc.m_nPlayPos = 100;
    rig.pStrip->Tick();
    QVERIFY(rig.pStrip->IsMeterShown());
    QCOMPARE(rig.pStrip->Meter().Level(0), 16000);
    QCOMPARE(rig.pStrip->Meter().Level(1), 3000);
    QVERIFY(!rig.pStrip->Meter().Clip(1));
    rig.doc.m_nPlayPos = 882 + 10;
    rig.pStrip->Tick();
    QCOMPARE(rig.pStrip->Meter().Level(0), 100);
    QCOMPARE(rig.pStrip->Meter().Hold(0), 16000);
    QVERIFY(rig.pStrip->Meter().Clip(1));
    // The mark stays after the sound ends; a new transfer starts without it.
    rig.panel.nMode = 0;
    rig.pStrip->Tick();
    QVERIFY(rig.pStrip->Meter().Clip(1));
    meter.Reset(2, 16, 44100);
    rig.panel.nMode = 2;
    rig.pStrip->Tick();
    QVERIFY(!rig.pStrip->Meter().Clip(1));
}

QTEST_MAIN(NavigationTest)
#include "Navigation_qtest.moc"
