// SPDX-License-Identifier: MIT
#include "res/Bitmaps.h"
#include "tests/waveview/ViewFixture.h"
#include "waveview/ui/WaveViewWidget.h"

#include <QBackingStore>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>
#include <QtTest/QtTest>

#include <memory>

using namespace view_fixture;
using testing_support::TempDir;

namespace {
// A document with the panel and scale stand-ins and the widget as its third view, shown with a
// client area of the given size.
struct WidgetRig
{
    WidgetRig(int nWidth, int nHeight)
    {
        doc.AddView(&panel);
        doc.AddView(&scale);
        widget = std::make_unique<WaveViewWidget>(&doc);
        widget->resize(nWidth, nHeight + widget->ScrollBar()->sizeHint().height());
        widget->show();
        widget->setFocus();
        (void)QTest::qWaitForWindowExposed(widget.get());
    }
    ~WidgetRig()
    {
        widget.reset();
        doc.RemoveView(&scale);
        doc.RemoveView(&panel);
    }
    void Open(const std::string& strPath)
    {
        OpenAsEditor(doc, panel, strPath);
        doc.RefreshViews();
    }
    CKelvoraView& View() { return widget->View(); }
    uint32_t Pixel(int x, int y) { return widget->Surface().GetPixel(x, y); }

    TempDir dir;
    CKelvoraDoc doc;
    FakePanel panel;
    BlankScale scale;
    std::unique_ptr<WaveViewWidget> widget;
};

QPoint At(int x)
{
    return QPoint(x, 60);
}
} // namespace

class WaveViewWidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void firstClickSelectsTenFrames_data();
    void firstClickSelectsTenFrames();
    void dragHoldsMarkersApartAndInsideTheFile();
    void pressOnASelectionOnlyActivates();
    void doubleClickRemovesTheSelection();
    void shortPressMovesOneStep_data();
    void shortPressMovesOneStep();
    void heldKeyRepeatsAndReadsShiftBeforeEveryStep();
    void autoRepeatedPressesAreIgnored();
    void homeAndEndJumpAndShiftScrollsStepwise();
    void scrollBarActionsMoveTheView();
    void releasingAnUnmovedThumbKeepsItsPlace();
    void pageTurnsOfAPlaybackAllReachTheWaveform();
    void scrollBarShowsItsThumbAfterManySmallMoves();
};

void WaveViewWidgetTest::firstClickSelectsTenFrames_data()
{
    QTest::addColumn<int>("nFrames");
    QTest::addColumn<int>("nZoom");
    QTest::addColumn<int>("nStart");
    QTest::addColumn<bool>("bRight");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("nLeft");
    QTest::addColumn<int>("nRightMarker");
    QTest::newRow("z-2 column 100") << 5000 << -2 << 0 << false << 100 << 200 << 210;
    QTest::newRow("z1 from 500") << 5000 << 1 << 500 << false << 10 << 510 << 520;
    QTest::newRow("z3") << 5000 << 3 << 0 << false << 10 << 3 << 13;
    QTest::newRow("right button") << 5000 << 1 << 0 << true << 30 << 30 << 40;
    QTest::newRow("near the end") << 5000 << 1 << 4600 << false << 399 << 4990 << 5000;
    QTest::newRow("fewer than 10 frames") << 6 << 1 << 0 << false << 3 << 0 << 6;
}

void WaveViewWidgetTest::firstClickSelectsTenFrames()
{
    QFETCH(int, nFrames);
    QFETCH(int, nZoom);
    QFETCH(int, nStart);
    QFETCH(bool, bRight);
    QFETCH(int, x);
    QFETCH(int, nLeft);
    QFETCH(int, nRightMarker);
    WidgetRig rig(400, 200);
    WriteWave(rig.dir.File("a.wav"), 1, 16, std::vector<int>(size_t(nFrames), 0));
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nZoom = int16_t(nZoom);
    rig.doc.m_nDisplayStart = nStart;
    rig.View().Redraw();

    Qt::MouseButton button = bRight ? Qt::RightButton : Qt::LeftButton;
    QTest::mousePress(rig.widget.get(), button, {}, At(x));
    QCOMPARE(rig.doc.m_nLeft, nLeft);
    QCOMPARE(rig.doc.m_nRight, nRightMarker);
    QCOMPARE(int(rig.doc.m_nActiveMarker), bRight ? 2 : 1);
    QVERIFY(rig.widget->HasCapture());
    QTest::mouseRelease(rig.widget.get(), button, {}, At(x));
    QVERIFY(!rig.widget->HasCapture());
    // The active marker is drawn red.
    int xMarker = int(bRight ? rig.View().ColumnOf(nRightMarker) - 4 : rig.View().ColumnOf(nLeft));
    if (xMarker >= 0 && xMarker < 400)
        QCOMPARE(rig.Pixel(xMarker, 0), kRed);
}

void WaveViewWidgetTest::dragHoldsMarkersApartAndInsideTheFile()
{
    WidgetRig rig(400, 200);
    WriteWave(rig.dir.File("a.wav"), 1, 16, std::vector<int>(5000, 0));
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nZoom = -20; // 20 frames a column: the whole file fits
    rig.View().Redraw();
    QWidget* w = rig.widget.get();

    QTest::mousePress(w, Qt::LeftButton, {}, At(100));
    QCOMPARE(rig.doc.m_nLeft, 2000);
    QTest::mouseMove(w, At(300)); // beyond Right: held 5 frames before it
    QCOMPARE(rig.doc.m_nLeft, 2005);
    QTest::mouseMove(w, At(-10)); // left of the window: frame 0 at most
    QCOMPARE(rig.doc.m_nLeft, 0);
    QTest::mouseMove(w, At(50));
    QCOMPARE(rig.doc.m_nLeft, 1000);
    QTest::mouseRelease(w, Qt::LeftButton, {}, At(50));
    QTest::mouseMove(w, At(70)); // no capture: nothing moves
    QCOMPARE(rig.doc.m_nLeft, 1000);

    QTest::mousePress(w, Qt::RightButton, {}, At(200));
    QCOMPARE(rig.doc.m_nRight, 2010);
    QTest::mouseMove(w, At(-30)); // onto Left: held 5 frames after it
    QCOMPARE(rig.doc.m_nRight, 1005);
    QTest::mouseMove(w, At(1000)); // far right: F at most
    QCOMPARE(rig.doc.m_nRight, 5000);
    QTest::mouseRelease(w, Qt::RightButton, {}, At(1000));
    QCOMPARE(rig.doc.m_nLeft, 1000);
    QCOMPARE(int(rig.doc.m_nActiveMarker), 2);
    // The old Right line was removed with its columns; the new one is at column 250.
    QCOMPARE(rig.Pixel(100, 5), kBack);
    QCOMPARE(rig.Pixel(250, 5), kRed);
    QCOMPARE(rig.Pixel(50, 5), Rgb(0, 192, 0));
}

void WaveViewWidgetTest::pressOnASelectionOnlyActivates()
{
    WidgetRig rig(400, 200);
    WriteWave(rig.dir.File("a.wav"), 1, 16, std::vector<int>(5000, 0));
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nLeft = 100; // set by the panel's buttons: no active marker
    rig.doc.m_nRight = 200;
    rig.View().Redraw();
    QTest::mousePress(rig.widget.get(), Qt::RightButton, {}, At(20));
    QTest::mouseRelease(rig.widget.get(), Qt::RightButton, {}, At(20));
    QCOMPARE(rig.doc.m_nLeft, 100);
    QCOMPARE(rig.doc.m_nRight, 200);
    QCOMPARE(int(rig.doc.m_nActiveMarker), 2);
    QCOMPARE(rig.Pixel(200, 5), kRed);
    QCOMPARE(rig.Pixel(100, 5), Rgb(0, 192, 0));
    const uint32_t* p = Bitmaps::Load(Bitmaps::kRightHandleActive);
    QCOMPARE(rig.Pixel(196, 0), p[0]);
}

void WaveViewWidgetTest::doubleClickRemovesTheSelection()
{
    WidgetRig rig(400, 200);
    WriteWave(rig.dir.File("a.wav"), 2, 16, std::vector<int>(2 * 5000, 0));
    rig.Open(rig.dir.File("a.wav"));
    QTest::mouseClick(rig.widget.get(), Qt::LeftButton, {}, At(100));
    QCOMPARE(rig.doc.m_nLeft, 100);
    QTest::mouseDClick(rig.widget.get(), Qt::LeftButton, {}, At(100));
    QCOMPARE(rig.doc.m_nLeft, -1);
    QCOMPARE(rig.doc.m_nRight, -1);
    QCOMPARE(int(rig.doc.m_nActiveMarker), 255);
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 5; ++y)
            QCOMPARE(rig.Pixel(x, y), kBack);
        QCOMPARE(rig.Pixel(x, 6), kBack); // no dotted line left
    }
}

void WaveViewWidgetTest::shortPressMovesOneStep_data()
{
    QTest::addColumn<int>("nZoom");
    QTest::addColumn<int>("nKey");
    QTest::addColumn<bool>("bShift");
    QTest::addColumn<int>("nDelta");
    QTest::newRow("right z-100") << -100 << int(Qt::Key_Right) << false << 100;
    QTest::newRow("shift right z-100") << -100 << int(Qt::Key_Right) << true << 500;
    QTest::newRow("left z1") << 1 << int(Qt::Key_Left) << false << -1;
    QTest::newRow("shift left z1") << 1 << int(Qt::Key_Left) << true << -5;
    QTest::newRow("page down z3") << 3 << int(Qt::Key_PageDown) << false << 10;
    QTest::newRow("shift page down z3") << 3 << int(Qt::Key_PageDown) << true << 100;
    QTest::newRow("page up z-2") << -2 << int(Qt::Key_PageUp) << false << -20;
    QTest::newRow("shift page up z-2") << -2 << int(Qt::Key_PageUp) << true << -200;
    QTest::newRow("up arrow") << 1 << int(Qt::Key_Up) << false << 0;
}

void WaveViewWidgetTest::shortPressMovesOneStep()
{
    QFETCH(int, nZoom);
    QFETCH(int, nKey);
    QFETCH(bool, bShift);
    QFETCH(int, nDelta);
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000); // 1000000 frames
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nZoom = int16_t(nZoom);
    rig.doc.m_nDisplayStart = 100000;
    Qt::KeyboardModifiers mods = bShift ? Qt::ShiftModifier : Qt::NoModifier;
    int nReadouts = rig.panel.nReadouts;
    QTest::keyClick(rig.widget.get(), Qt::Key(nKey), mods);
    QTRY_VERIFY(!rig.widget->IsKeyRepeating());
    QCOMPARE(rig.doc.m_nDisplayStart, 100000 + nDelta);
    QVERIFY(rig.panel.nReadouts > nReadouts);
}

void WaveViewWidgetTest::heldKeyRepeatsAndReadsShiftBeforeEveryStep()
{
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000);
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nZoom = -100;
    rig.doc.m_nDisplayStart = 100000;
    QWidget* w = rig.widget.get();

    QTest::keyPress(w, Qt::Key_Right);
    QTRY_VERIFY(rig.doc.m_nDisplayStart >= 100000 + 5 * 100);
    QTest::keyRelease(w, Qt::Key_Right);
    QTRY_VERIFY(!rig.widget->IsKeyRepeating());
    QCOMPARE((rig.doc.m_nDisplayStart - 100000) % 100, 0);

    int64_t nStart = rig.doc.m_nDisplayStart;
    QTest::keyPress(w, Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyPress(w, Qt::Key_Right, Qt::ShiftModifier);
    QTRY_VERIFY(rig.doc.m_nDisplayStart >= nStart + 3 * 500);
    QCOMPARE((rig.doc.m_nDisplayStart - nStart) % 500, 0);
    QTest::keyRelease(w, Qt::Key_Shift);
    QTRY_VERIFY((rig.doc.m_nDisplayStart - nStart) % 500 != 0); // single steps again
    QTest::keyRelease(w, Qt::Key_Right);
    QTRY_VERIFY(!rig.widget->IsKeyRepeating());
}

void WaveViewWidgetTest::autoRepeatedPressesAreIgnored()
{
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000);
    rig.Open(rig.dir.File("a.wav"));
    rig.doc.m_nDisplayStart = 100;
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(rig.widget.get(), &repeat);
    QCOMPARE(rig.doc.m_nDisplayStart, 100);
    QVERIFY(!rig.widget->IsKeyRepeating());
}

void WaveViewWidgetTest::homeAndEndJumpAndShiftScrollsStepwise()
{
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000); // F - V - 1 = 999599
    rig.Open(rig.dir.File("a.wav"));
    QWidget* w = rig.widget.get();
    rig.doc.m_nDisplayStart = 5000;
    QTest::keyClick(w, Qt::Key_End);
    QCOMPARE(rig.doc.m_nDisplayStart, 999599);
    QTest::keyClick(w, Qt::Key_Home);
    QCOMPARE(rig.doc.m_nDisplayStart, 0);

    // u = ((2000000 + 1 - 400) / 2) / 1000 + 1 = 1000 frames a step.
    rig.doc.m_nDisplayStart = 900000;
    QTest::keyPress(w, Qt::Key_End, Qt::ShiftModifier);
    // End let go while Shift stays down: the scroll goes on (QTest would release Shift too).
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_End, Qt::ShiftModifier);
    QApplication::sendEvent(w, &release);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.widget->IsKeyRepeating(), 20000);
    QCOMPARE(rig.doc.m_nDisplayStart, 999000);

    QTest::keyPress(w, Qt::Key_Home, Qt::ShiftModifier);
    QTRY_VERIFY(rig.doc.m_nDisplayStart <= 999000 - 3000);
    QTest::keyRelease(w, Qt::Key_Shift);
    QTRY_VERIFY(!rig.widget->IsKeyRepeating());
    int64_t nStopped = rig.doc.m_nDisplayStart;
    QCOMPARE((999000 - nStopped) % 1000, 0);
    QVERIFY(nStopped > 0);
}

void WaveViewWidgetTest::scrollBarActionsMoveTheView()
{
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000);
    rig.Open(rig.dir.File("a.wav"));
    QScrollBar* bar = rig.widget->ScrollBar();
    QCOMPARE(bar->maximum(), 4000);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(rig.doc.m_nDisplayStart, 50);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(rig.doc.m_nDisplayStart, 999599);
    QCOMPARE(bar->value(), 3999);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(rig.doc.m_nDisplayStart, 999599 - 9996);

    // Dragging the thumb: one position stands for (F - V) / R = 249.9 frames.
    bar->setSliderDown(true);
    bar->setSliderPosition(2000);
    QCOMPARE(rig.doc.m_nDisplayStart, 499800);
    bar->setSliderPosition(1000);
    bar->setSliderDown(false);
    QCOMPARE(rig.doc.m_nDisplayStart, 249900);
    QCOMPARE(bar->value(), 1000);
}

void WaveViewWidgetTest::releasingAnUnmovedThumbKeepsItsPlace()
{
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000);
    rig.Open(rig.dir.File("a.wav"));
    QScrollBar* bar = rig.widget->ScrollBar();
    // A press and release of the thumb, without a drag, before and after an earlier drag: the
    // thumb position it reports is the one it shows (3999 stands for 3999 x 249.9 frames).
    for (bool bDraggedBefore : {false, true}) {
        if (bDraggedBefore) {
            bar->setSliderDown(true);
            bar->setSliderPosition(1000);
            bar->setSliderDown(false);
            QCOMPARE(rig.doc.m_nDisplayStart, 249900);
        }
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(bar->value(), 3999);
        bar->setSliderDown(true);
        bar->setSliderDown(false);
        QCOMPARE(rig.doc.m_nDisplayStart, 999350);
    }
}

void WaveViewWidgetTest::pageTurnsOfAPlaybackAllReachTheWaveform()
{
    // 1200 silent frames, then loud ones: three page turns in a row, faster than frames of the
    // screen, end on a page that starts in the loud part, and the waveform must show it.
    WidgetRig rig(400, 200);
    std::vector<int> samples(5000, 0);
    std::fill(samples.begin() + 1200, samples.end(), 20000);
    WriteWave(rig.dir.File("p.wav"), 1, 16, samples);
    rig.Open(rig.dir.File("p.wav"));
    rig.widget->repaint(); // the first full paint, which would draw whatever the state is then
    rig.panel.bSync = true;
    rig.panel.nMode = 1; // playing
    for (int nPlay : {401, 802, 1203}) {
        rig.doc.m_nPlayPos = nPlay;
        rig.doc.RefreshViews();
        QCOMPARE(rig.doc.m_nDisplayStart, nPlay); // the page turns at once
    }
    QTRY_COMPARE(rig.Pixel(10, 100), kWave); // a silent column shows its centre dot instead
}

void WaveViewWidgetTest::scrollBarShowsItsThumbAfterManySmallMoves()
{
    // 4000 positions over some 350 pixels: most single steps leave the thumb where it was, and
    // what the window shows must still be the thumb of the last position.
    WidgetRig rig(400, 200);
    WriteSparseWave(rig.dir.File("a.wav"), 1, 16, 2000000);
    rig.Open(rig.dir.File("a.wav"));
    QScrollBar* bar = rig.widget->ScrollBar();
    QCOMPARE(bar->maximum(), 4000);
    auto* pStore = dynamic_cast<QImage*>(rig.widget->backingStore()->paintDevice());
    QVERIFY(pStore);
    for (int nPos : {1, 2, 3, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 2000}) {
        rig.doc.m_nDisplayStart = nPos * 250; // a position stands for 249.9 frames
        rig.View().UpdateScrollPos();
        QCoreApplication::processEvents();
        QCOMPARE(bar->value(), nPos);
        QImage shown = pStore->copy(bar->geometry()).convertToFormat(QImage::Format_RGB32);
        QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY2(shown == drawn, qPrintable(QString("position %1").arg(nPos)));
    }
}

QTEST_MAIN(WaveViewWidgetTest)
#include "WaveViewWidget_qtest.moc"
