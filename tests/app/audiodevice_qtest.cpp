// SPDX-License-Identifier: MIT
// The device pickers: ALSA's PCMs from the configuration of the test's own HOME, the choice kept
// in the settings file where the engine finds it, the environment variable above both.
#include "app/CAudioDeviceDlg.h"
#include "platform/UserSettings.h"
#include "platform/WaveDevice.h"
#include "res/AppStrings.h"
#include "res/CommandTable.h"
#include "tests/app/AppFixture.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QtTest/QtTest>
#include <fstream>

class AudioDeviceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ListsTheConfiguredPcmsWithTheirDescriptions();
    void TheChoiceIsTheDeviceTheEngineOpens_data();
    void TheChoiceIsTheDeviceTheEngineOpens();
    void TheEnvironmentWinsOverTheChoice();
    void TheOperateMenuOpensBoth();

private:
    testing_support::TempDir m_home;
};

namespace {
int RowOf(QListWidget* pList, const QString& strName)
{
    for (int i = 0; i < pList->count(); ++i) {
        if (pList->item(i)->data(Qt::UserRole).toString() == strName)
            return i;
    }
    return -1;
}
} // namespace

// ALSA reads ~/.asoundrc when it first loads its configuration: before anything else here.
void AudioDeviceTest::initTestCase()
{
    std::ofstream(m_home.File(".asoundrc")) << R"(pcm.qorin_test_out {
    type null
    hint { show on description "Qorin test output" }
}
pcm.qorin_test_in {
    type null
    hint { show on description "Qorin test input" }
}
)";
    qputenv("HOME", QByteArray::fromStdString(m_home.Path()));
    qunsetenv("QORIN_AUDIO_OUTPUT");
    qunsetenv("QORIN_AUDIO_INPUT");
}

void AudioDeviceTest::ListsTheConfiguredPcmsWithTheirDescriptions()
{
    AppFixture f(false);
    for (WaveDirection d : {WaveDirection::Output, WaveDirection::Input}) {
        CAudioDeviceDlg dlg(d);
        QListWidget* pList = dlg.List();
        QCOMPARE(pList->item(0)->text(), QString::fromUtf8(AppStrings::kDeviceDefault));
        const int nOut = RowOf(pList, "qorin_test_out");
        QVERIFY(nOut > 0);
        QCOMPARE(pList->item(nOut)->text(), QString("qorin_test_out  Qorin test output"));
        QVERIFY(RowOf(pList, "qorin_test_in") > 0);
        QVERIFY(RowOf(pList, "null") > 0);
        // Nothing set yet: the default entry is the choice.
        QCOMPARE(pList->currentRow(), 0);
        QCOMPARE(dlg.NameBox()->text(), QString());
        QVERIFY(!dlg.EnvironmentNote());
    }
}

void AudioDeviceTest::TheChoiceIsTheDeviceTheEngineOpens_data()
{
    QTest::addColumn<int>("direction");
    QTest::addColumn<QString>("pcm");   // picked from the list
    QTest::addColumn<QString>("typed"); // then typed into the name box ("" leaves the pick)
    QTest::addColumn<QString>("kept");
    QTest::newRow("output from the list") << 0 << "qorin_test_out"
                                          << ""
                                          << "qorin_test_out";
    QTest::newRow("input from the list") << 1 << "qorin_test_in"
                                         << ""
                                         << "qorin_test_in";
    QTest::newRow("typed device string") << 0 << "null"
                                         << "plughw:1,0"
                                         << "plughw:1,0";
    QTest::newRow("back to the default") << 1 << ""
                                         << ""
                                         << "";
}

// What OK writes through QSettings is what the engine reads from the file without Qt, and what
// the dialog shows the next time.
void AudioDeviceTest::TheChoiceIsTheDeviceTheEngineOpens()
{
    QFETCH(int, direction);
    QFETCH(QString, pcm);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    AppFixture f(false);
    const WaveDirection d = direction == 0 ? WaveDirection::Output : WaveDirection::Input;
    const WaveDirection other = direction == 0 ? WaveDirection::Input : WaveDirection::Output;
    QSettings().setValue(direction == 0 ? "Audio/Output" : "Audio/Input", "null");
    QSettings().setValue(direction == 0 ? "Audio/Input" : "Audio/Output", "qorin_test_in");
    QSettings().sync();
    {
        CAudioDeviceDlg dlg(d);
        QCOMPARE(dlg.List()->currentRow(), RowOf(dlg.List(), "null"));
        dlg.List()->setCurrentRow(RowOf(dlg.List(), pcm));
        if (!typed.isEmpty())
            dlg.NameBox()->setText(typed);
        dlg.Apply();
    }
    QCOMPARE(QString::fromStdString(WaveDevices::DeviceName(d)), kept);
    QCOMPARE(QString::fromStdString(WaveDevices::DeviceName(other)), QString("qorin_test_in"));
    CAudioDeviceDlg again(d);
    QCOMPARE(again.NameBox()->text(), kept);
    if (typed.isEmpty())
        QCOMPARE(again.List()->currentRow(), RowOf(again.List(), kept));
}

void AudioDeviceTest::TheEnvironmentWinsOverTheChoice()
{
    AppFixture f(false);
    QSettings().setValue("Audio/Output", "qorin_test_out");
    QSettings().sync();
    qputenv("QORIN_AUDIO_OUTPUT", "null");
    QCOMPARE(WaveDevices::DeviceName(WaveDirection::Output), std::string("null"));
    {
        CAudioDeviceDlg dlg(WaveDirection::Output);
        QVERIFY(dlg.EnvironmentNote());
        QCOMPARE(
            dlg.EnvironmentNote()->text(),
            QString::fromUtf8("環境変数 QORIN_AUDIO_OUTPUT の null がこの設定より優先されます。"));
        QCOMPARE(dlg.NameBox()->text(), QString("qorin_test_out"));
    }
    qputenv("QORIN_AUDIO_OUTPUT", ""); // empty: the setting holds
    QCOMPARE(WaveDevices::DeviceName(WaveDirection::Output), std::string("qorin_test_out"));
    qunsetenv("QORIN_AUDIO_OUTPUT");
}

void AudioDeviceTest::TheOperateMenuOpensBoth()
{
    AppFixture f;
    QVERIFY(f.Open("a.wav"));
    struct Item
    {
        unsigned nID;
        const char* pszText;
        const char* pszKey;
    };
    for (const Item& item :
         {Item{Cmd::ID_OPERATE_OUTPUT_DEVICE, "出力ﾃﾞﾊﾞｲｽ(&O)...", "Audio/Output"},
          Item{Cmd::ID_OPERATE_INPUT_DEVICE, "入力ﾃﾞﾊﾞｲｽ(&I)...", "Audio/Input"}}) {
        QAction* pAction = nullptr;
        for (QMenu* pMenu : f.Main().menuBar()->findChildren<QMenu*>()) {
            for (QAction* p : pMenu->actions()) {
                if (p->data().toUInt() == item.nID)
                    pAction = p;
            }
        }
        QVERIFY(pAction);
        QCOMPARE(pAction->text(), QString::fromUtf8(item.pszText));
        bool bAnswered = false;
        AnswerNextModal([&](QWidget* pModal) {
            if (auto* pDlg = qobject_cast<CAudioDeviceDlg*>(pModal)) {
                pDlg->List()->setCurrentRow(RowOf(pDlg->List(), "qorin_test_out"));
                pDlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            } else {
                pModal->close();
            }
            bAnswered = true;
        });
        pAction->trigger();
        QVERIFY(bAnswered);
        QCOMPARE(QSettings().value(item.pszKey).toString(), QString("qorin_test_out"));
    }
}

QTEST_MAIN(AudioDeviceTest)
#include "audiodevice_qtest.moc"
