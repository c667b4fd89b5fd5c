// SPDX-License-Identifier: MIT
#include "platform/ui/FramePacer.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

namespace {
class CountingWindow : public QWidget
{
public:
    int nPaints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++nPaints; }
};
} // namespace

class FramePacerTest : public QObject
{
    Q_OBJECT
private slots:
    void updatesArePaintedAtMostOnceAFrameAndNoneIsLost();
    void paintNowPaintsAtOnceRightAfterAPaint();
};

void FramePacerTest::updatesArePaintedAtMostOnceAFrameAndNoneIsLost()
{
    CountingWindow w;
    new FramePacer(&w);
    w.resize(100, 60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int64_t nFrame = FramePacer::FrameMs(&w);
    QVERIFY(nFrame >= 1);
    // Updates asked for far more often than a frame: ten paints take at least nine frames.
    const int nFirst = w.nPaints;
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            w.update();
            return w.nPaints >= nFirst + 10;
        },
        20000));
    QVERIFY2(
        w.nPaints - nFirst <= elapsed.elapsed() / nFrame + 2,
        qPrintable(QString("%1 paints in %2 ms").arg(w.nPaints - nFirst).arg(elapsed.elapsed())));
    // The update that came within the last paint's frame is painted when the frame ends.
    const int nBefore = w.nPaints;
    w.update();
    QTRY_VERIFY(w.nPaints > nBefore);
}

void FramePacerTest::paintNowPaintsAtOnceRightAfterAPaint()
{
    CountingWindow w;
    new FramePacer(&w);
    w.resize(100, 60);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.repaint(); // paints (the first request of a frame is not held)
    const int nBefore = w.nPaints;
    // A blocked event loop (an edit's message bar) cannot wait for the frame's end.
    FramePacer::PaintNow(&w);
    QCOMPARE(w.nPaints, nBefore + 1);
    FramePacer::PaintNow(&w);
    QCOMPARE(w.nPaints, nBefore + 2);
}

QTEST_MAIN(FramePacerTest)
#include "FramePacer_qtest.moc"
