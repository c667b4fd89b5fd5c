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
    QTest::addColumn<int>("wantLeft");
    QTest::addColumn<int>("wantRight");
    QTest::addColumn<QString>("message"); // empty: accepted
    QTest::addColumn<bool>("leftBlamed"); // the field that gets the focus back
    // A file of 10 s at 44100 frames/s.
    const QString strEnd = "0:00:10.000";
    auto text = [](const char* psz) { return QString::fromUtf8(psz); };
    QTest::newRow("frames") << "100"
                            << "44100" << 100 << 44100 << QString() << false;
    QTest::newRow("times") << "0:00:01.5"
                           << "0:02.25" << 66150 << 99225 << QString() << false;
    QTest::newRow("mixed") << "1.0"
                           << "441000" << 44100 << 441000 << QString() << false;
    QTest::newRow("right past the end")
        << "0"
        << "441001" << -1 << -1 << text(Strings::kRangeRightPastEnd).replace("%s", strEnd) << false;
    QTest::newRow("left at the end")
        << "441000"
        << "441001" << -1 << -1 << text(Strings::kRangeLeftPastEnd).replace("%s", strEnd) << true;
    QTest::newRow("empty range") << "5"
                                 << "5" << -1 << -1 << text(Strings::kRangeEmpty) << false;
    // What the field held when typing went to its end, as it once did.
    QTest::newRow("reversed") << "0:01:02.6541:00:00"
                              << "0:01" << -1 << -1 << text(Strings::kRangeLeftUnreadable) << true;
    QTest::newRow("end before start") << "0:05"
                                      << "0:01" << -1 << -1 << text(Strings::kRangeEmpty) << false;
    QTest::newRow("right not a position")
        << "10"
        << "abc" << -1 << -1 << text(Strings::kRangeRightUnreadable) << false;
}

void RangeDialogTest::TypedPositionsSetTheMarkers()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, wantLeft);
    QFETCH(int, wantRight);
    QFETCH(QString, message);
    QFETCH(bool, leftBlamed);
    AppRecorder app;
    TempDir dir;
    testing_support::WriteRampWave(dir.File("a.wav"), 44100, 2, 16, 441000);
    CKelvoraDoc doc;
    QVERIFY(doc.OpenWaveFile(dir.File("a.wav")));
    CRangeDlg dlg(&doc);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.LeftEdit()->setText(left);
    dlg.RightEdit()->setText(right);
    QCOMPARE(dlg.Apply(), message.isEmpty());
    QCOMPARE(doc.m_nLeft, wantLeft);
    QCOMPARE(doc.m_nRight, wantRight);
    QCOMPARE(app.boxes.shown.size(), size_t(message.isEmpty() ? 0 : 1));
    if (message.isEmpty())
        return;
    QCOMPARE(QString::fromStdString(app.boxes.shown[0].strText), message);
    // The field at fault has the focus, its text selected for typing over.
    QLineEdit* pBlamed = leftBlamed ? dlg.LeftEdit() : dlg.RightEdit();
    QTRY_COMPARE(QApplication::focusWidget(), pBlamed);
    QCOMPARE(pBlamed->selectedText(), pBlamed->text());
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
    // Opened with its text selected: what is typed replaces it.
    dlg.show();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QTRY_COMPARE(QApplication::focusWidget(), dlg.LeftEdit());
    QTest::keyClicks(dlg.LeftEdit(), "0:00:03");
    QCOMPARE(dlg.LeftEdit()->text(), QString("0:00:03"));
    QTest::keyClick(dlg.LeftEdit(), Qt::Key_Tab);
    QTest::keyClicks(dlg.RightEdit(), "0:00:09");
    QCOMPARE(dlg.RightEdit()->text(), QString("0:00:09"));
    dlg.LeftEdit()->setText("0:00:02.500");
    QVERIFY(dlg.Apply());
    QCOMPARE(doc.m_nLeft, 44100 * 2 + 22050);
    QCOMPARE(doc.m_nRight, 44100 * 9);
}

QTEST_MAIN(RangeDialogTest)
#include "rangedialog_qtest.moc"
