// SPDX-License-Identifier: MIT
// At a scale factor of 1.5 the screen (800 x 800 pixels offscreen) holds 533 x 533 of the
// window's pixels, less than the main window's first height: the window still starts within it,
// whatever size it had or was kept in the settings file.
#include "tests/app/AppFixture.h"

#include <QScreen>
#include <QtTest/QtTest>

class ScaledScreenTest : public QObject
{
    Q_OBJECT
private slots:
    void MainWindowStartsWithinTheScreen_data();
    void MainWindowStartsWithinTheScreen();
};

void ScaledScreenTest::MainWindowStartsWithinTheScreen_data()
{
    QTest::addColumn<QSize>("kept"); // the size in the settings file; empty: none
    QTest::newRow("first start") << QSize();
    QTest::newRow("kept larger than the screen") << QSize(3000, 2000);
}

void ScaledScreenTest::MainWindowStartsWithinTheScreen()
{
    QFETCH(QSize, kept);
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.5);
    AppFixture f(true, [&kept](AppFixture&) {
        if (kept.isEmpty())
            return;
        QWidget big;
        big.resize(kept);
        QSettings().setValue("MainFrame/Geometry", big.saveGeometry());
    });
    QVERIFY(f.bStarted);
    QRect screen = f.Main().screen()->availableGeometry();
    QVERIFY2(screen.contains(f.Main().frameGeometry()),
             qPrintable(QString("%1x%2 at %3,%4 on a screen of %5x%6")
                            .arg(f.Main().frameGeometry().width())
                            .arg(f.Main().frameGeometry().height())
                            .arg(f.Main().frameGeometry().left())
                            .arg(f.Main().frameGeometry().top())
                            .arg(screen.width())
                            .arg(screen.height())));
}

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    ScaledScreenTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "scaledscreen_qtest.moc"
