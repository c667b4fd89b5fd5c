// SPDX-License-Identifier: MIT
#include "app/CUndoBudgetDlg.h"
#include "document/UndoHistory.h"
#include "platform/UserSettings.h"
#include "res/AppStrings.h"
#include "res/CommandTable.h"
#include "tests/app/AppFixture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest/QtTest>

// Checks the undo budget dialog from three sides: what it displays for a document that holds undo
// data, what it stores, and whether a menu item brings it up. The budget is written through
// QSettings and read back through UndoHistory::Budget() and UserSettings, so the tests fail if
// writer and readers disagree on the key or the unit. Each test creates its fixture first, before
// the dialog or the settings are touched.
class UndoBudgetTest : public QObject
{
    Q_OBJECT

private slots:
    void ShowsTheUseAndTheAutomaticBudget();
    void TheChoiceIsTheBudgetOfTheEngine_data();
    void TheChoiceIsTheBudgetOfTheEngine();
    void TheEditMenuOpensIt();
};

namespace {
QString Text(const char* pszFormat, const QString& strArg)
{
    return QString::fromUtf8(pszFormat).replace("%s", strArg);
}
} // namespace

void UndoBudgetTest::ShowsTheUseAndTheAutomaticBudget()
{
    AppFixture f(false);
    CKelvoraDoc* pDoc = f.Open("a.wav", 300000);
    QVERIFY(pDoc);
    // At 4 bytes a frame, 131072 frames are 524288 bytes, the 0.5MB the label has to show after
    // the deletion.
    pDoc->m_nLeft = 0;
    pDoc->m_nRight = 131072; // 0.5 MiB of frames kept for undo
    pDoc->OnEditDelete();
    QVERIFY(pDoc->m_undo.CanUndo());
    CUndoBudgetDlg dlg;
    QCOMPARE(dlg.UseLabel()->text(), Text(AppStrings::kUndoBudgetUse, "0.5MB"));
    // Only the text before the placeholder and the closing unit are compared, so the check holds
    // whatever automatic amount is filled in.
    QVERIFY(dlg.AutoButton()->text().startsWith(
        QString::fromUtf8(AppStrings::kUndoBudgetAuto).section("%s", 0, 0)));
    QVERIFY(dlg.AutoButton()->text().endsWith("MB)"));
    QVERIFY(dlg.AutoButton()->isChecked());
    QVERIFY(!dlg.LimitBox()->isEnabled());
    dlg.LimitButton()->setChecked(true);
    QVERIFY(dlg.LimitBox()->isEnabled());
}

void UndoBudgetTest::TheChoiceIsTheBudgetOfTheEngine_data()
{
    QTest::addColumn<int>("megabytes"); // 0: automatic
    QTest::newRow("limit") << 3;
    QTest::newRow("automatic") << 0;
}

// What OK writes through QSettings is what the engine reads from the file without Qt, and what
// the dialog shows the next time.
void UndoBudgetTest::TheChoiceIsTheBudgetOfTheEngine()
{
    QFETCH(int, megabytes);
    AppFixture f(false);
    QSettings().setValue("Undo/Budget", qint64(7) << 20);
    // Without the sync the value could still sit in QSettings' memory when Budget() looks in the
    // file.
    QSettings().sync();
    QCOMPARE(UndoHistory::Budget(), qint64(7) << 20);
    {
        CUndoBudgetDlg dlg;
        QVERIFY(dlg.LimitButton()->isChecked());
        QCOMPARE(dlg.LimitBox()->value(), 7);
        if (megabytes > 0) {
            dlg.LimitBox()->setValue(megabytes);
        } else {
            dlg.AutoButton()->setChecked(true);
        }
        dlg.Apply();
    }
    if (megabytes > 0) {
        QCOMPARE(UndoHistory::Budget(), qint64(megabytes) << 20);
    } else {
        // Automatic is stored as a missing key, not as a number, so both readers have to find
        // nothing.
        QCOMPARE(UserSettings::Value("Undo", "Budget"), std::string());
        QVERIFY(!QSettings().contains("Undo/Budget"));
    }
    CUndoBudgetDlg again;
    QCOMPARE(again.LimitButton()->isChecked(), megabytes > 0);
    QCOMPARE(again.AutoButton()->isChecked(), megabytes == 0);
}

void UndoBudgetTest::TheEditMenuOpensIt()
{
    AppFixture f;
    QVERIFY(f.Open("a.wav"));
    QAction* pItem = nullptr;
    for (QMenu* pMenu : f.Main().menuBar()->findChildren<QMenu*>()) {
        for (QAction* pAction : pMenu->actions()) {
            if (pAction->data().toUInt() == Cmd::ID_UNDO_BUDGET)
                pItem = pAction;
        }
    }
    QVERIFY(pItem);
    QCOMPARE(pItem->text(), QString("元に戻す領域の上限(&L)..."));
    QCOMPARE(pItem->statusTip(), QString("元に戻すためのﾃﾞｰﾀに使うﾃﾞｨｽｸ領域の上限を設定"));
    bool bAnswered = false;
    // The answer has to be in place before the trigger, which runs the dialog. A different modal
    // window is closed, so the test goes on to fail instead of hanging.
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<CUndoBudgetDlg*>(pModal);
        if (pDlg) {
            pDlg->LimitButton()->setChecked(true);
            pDlg->LimitBox()->setValue(12);
            pDlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        } else {
            pModal->close();
        }
        bAnswered = true;
    });
    pItem->trigger();
    QVERIFY(bAnswered);
    // bAnswered is set for whichever window appeared; the 12 MiB, 12582912 bytes, are what prove
    // that this dialog came up and its OK was applied.
    QCOMPARE(UndoHistory::Budget(), qint64(12) << 20);
}

QTEST_MAIN(UndoBudgetTest)
#include "undobudget_qtest.moc"
