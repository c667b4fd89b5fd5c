// SPDX-License-Identifier: MIT
#include "app/CRangeDlg.h"
#include "document/CKelvoraDoc.h"
#include "res/Strings.h"
#include "tests/support/TestFiles.h"

#include <QLineEdit>
#include <QtTest/QtTest>

using testing_support::AppRecorder;
using testing_support::TempDir;

class RangeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void TypedPositionsSetTheMarkers_data();
    void TypedPositionsSetTheMarkers();
    void OpensWithTheCurrentSelection();
};

void RangeDialogTest::TypedPositionsSetTheMarkers_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("wantLeft");
    QTest::addColumn<int>("wantRight");
    // A file of 10 s at 44100 frames/s.
    QTest::newRow("frames") << "100"
                            << "44100" << true << 100 << 44100;
    QTest::newRow("times") << "0:00:01.5"
                           << "0:02.25" << true << 66150 << 99225;
    QTest::newRow("mixed") << "1.0"
                           << "441000" << true << 44100 << 441000;
    QTest::newRow("past the end") << "0"
                                  << "441001" << false << -1 << -1;
    QTest::newRow("empty range") << "5"
                                 << "5" << false << -1 << -1;
    QTest::newRow("reversed") << "0:05"
                              << "0:01" << false << -1 << -1;
    QTest::newRow("not a position") << "abc"
                                    << "10" << false << -1 << -1;
}

void RangeDialogTest::TypedPositionsSetTheMarkers()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(bool, ok);
    QFETCH(int, wantLeft);
    QFETCH(int, wantRight);
    AppRecorder app;
    TempDir dir;
    testing_support::WriteRampWave(dir.File("a.wav"), 44100, 2, 16, 441000);
    CKelvoraDoc doc;
    QVERIFY(doc.OpenWaveFile(dir.File("a.wav")));
    CRangeDlg dlg(&doc);
    dlg.LeftEdit()->setText(left);
    dlg.RightEdit()->setText(right);
    QCOMPARE(dlg.Apply(), ok);
    QCOMPARE(doc.m_nLeft, wantLeft);
    QCOMPARE(doc.m_nRight, wantRight);
    QCOMPARE(app.boxes.shown.size(), size_t(ok ? 0 : 1));
    if (!ok)
        QCOMPARE(app.boxes.shown[0].strText, std::string(Strings::kRangeInvalid));
}

void RangeDialogTest::OpensWithTheCurrentSelection()
{
    AppRecorder app;
    TempDir dir;
    testing_support::WriteRampWave(dir.File("a.wav"), 44100, 1, 8, 441000);
    CKelvoraDoc doc;
    QVERIFY(doc.OpenWaveFile(dir.File("a.wav")));
    doc.m_nLeft = 44100 * 2 + 22050;
    doc.m_nRight = 44100 * 9;
    CRangeDlg dlg(&doc);
    QCOMPARE(dlg.LeftEdit()->text(), QString("0:00:02.500"));
    QCOMPARE(dlg.RightEdit()->text(), QString("0:00:09.000"));
    QVERIFY(dlg.Apply());
    QCOMPARE(doc.m_nLeft, 44100 * 2 + 22050);
    QCOMPARE(doc.m_nRight, 44100 * 9);
}

QTEST_MAIN(RangeDialogTest)
#include "rangedialog_qtest.moc"
