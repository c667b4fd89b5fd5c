// SPDX-License-Identifier: MIT
// File New: the dialog's defaults, a drop on its name box, the browse button, the 58-byte file it
// writes and the one window it opens; and the save dialog's filter and default extension.
#include "AppFixture.h"

#include "app/CDropEdit.h"
#include "app/CNewWaveDlg.h"
#include "app/FileDialogs.h"
#include "platform/Application.h"
#include "platform/StateDir.h"
#include "platform/ui/DialogUnits.h"
#include "res/CommandTable.h"

#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QUrl>
#include <filesystem>

using testing_support::Header58;
using testing_support::ReadBytes;

namespace {
bool Checked(TemplateDialog* pDlg, int nID)
{
    return qobject_cast<QRadioButton*>(pDlg->Control(nID))->isChecked();
}

void Click(TemplateDialog* pDlg, int nID)
{
    qobject_cast<QAbstractButton*>(pDlg->Control(nID))->click();
}

QMimeData* FilesData(const QStringList& paths)
{
    auto* pData = new QMimeData;
    QList<QUrl> urls;
    for (const QString& strPath : paths)
        urls << QUrl::fromLocalFile(strPath);
    pData->setUrls(urls);
    return pData;
}

// Drops the files on a widget as the desktop would: enter first, then the drop if it was taken.
bool Drop(QWidget* pWidget, const QStringList& paths)
{
    std::unique_ptr<QMimeData> pData(FilesData(paths));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, pData.get(), Qt::LeftButton, {});
    QApplication::sendEvent(pWidget, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, pData.get(), Qt::LeftButton, {});
    QApplication::sendEvent(pWidget, &drop);
    return drop.isAccepted();
}
} // namespace

class NewFileTest : public QObject
{
    Q_OBJECT
private slots:
    void DialogOpensWithDefaultsAndCancelMakesNothing();
    void NewFileIsWrittenAndOpenedInOneWindow_data();
    void NewFileIsWrittenAndOpenedInOneWindow();
    void EmptyNameMakesNothing();
    void NewFileOverTheCopiedFileSavesTheRangeFirst();
    void DropLeavesTheLastFileInTheNameBox();
    void BrowseFillsTheNameBox();
    void SaveDialogAppendsTheDefaultExtension();
    void SaveDialogShowsTheFileDetailsWhole();
    void CopyToFileAsksForTheNameAndOpensTheCopy();
    void FilterPairsBecomeQtFilters();
};

void NewFileTest::DialogOpensWithDefaultsAndCancelMakesNothing()
{
    AppFixture f;
    bool bSeen = false;
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<CNewWaveDlg*>(pModal);
        QVERIFY(pDlg);
        bSeen = true;
        QCOMPARE(pDlg->windowTitle(), QString("新規作成"));
        QVERIFY(Checked(pDlg, 1006) && !Checked(pDlg, 1021) && !Checked(pDlg, 1022));
        QVERIFY(!Checked(pDlg, 1027) && !Checked(pDlg, 1028));
        QVERIFY(Checked(pDlg, 1023) && !Checked(pDlg, 1024));
        QVERIFY(Checked(pDlg, 1007) && !Checked(pDlg, 1026));
        QVERIFY(!Checked(pDlg, 1029) && !Checked(pDlg, 1030));
        QVERIFY(pDlg->Edit(1019)->text().isEmpty());
        QVERIFY(qobject_cast<CDropEdit*>(pDlg->Edit(1019)));
        // Places in dialog units of the dialog font.
        DialogUnits du(pDlg->font());
        // OK and Cancel below the five rates.
        QCOMPARE(pDlg->Control(1)->geometry(), du.Rect(65, 105, 35, 14));
        QCOMPARE(pDlg->Control(1017)->geometry(), du.Rect(127, 15, 20, 14));
        QCOMPARE(pDlg->Control(1028)->geometry(), du.Rect(10, 100, 45, 10));
        QCOMPARE(pDlg->size(), QSize(du.X(151), du.Y(125)));
        pDlg->Edit(1019)->setText(QString::fromStdString(f.files.File("never.wav")));
        Click(pDlg, 2);
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_NEW));
    QVERIFY(bSeen);
    QCOMPARE(f.WindowCount(), 0);
    QVERIFY(!std::filesystem::exists(f.files.File("never.wav")));
}

void NewFileTest::NewFileIsWrittenAndOpenedInOneWindow_data()
{
    QTest::addColumn<int>("rateButton");
    QTest::addColumn<int>("channelButton");
    QTest::addColumn<int>("bitsButton");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("name");
    QTest::newRow("defaults") << 1006 << 1023 << 1007 << 44100 << 2 << 16 << "n.wav";
    QTest::newRow("22050 mono 8") << 1021 << 1024 << 1026 << 22050 << 1 << 8 << "n.wav";
    QTest::newRow("11025 stereo 8") << 1022 << 1023 << 1026 << 11025 << 2 << 8 << "n.wav";
    QTest::newRow("no extension kept") << 1006 << 1024 << 1007 << 44100 << 1 << 16 << "plain";
    QTest::newRow("existing truncated") << 1021 << 1023 << 1007 << 22050 << 2 << 16 << "old.wav";
    // The added rates and formats: 24 bits with an extensible header, 32-bit float with tag 3.
    QTest::newRow("48000 stereo 24") << 1027 << 1023 << 1029 << 48000 << 2 << 24 << "n.wav";
    QTest::newRow("96000 mono float") << 1028 << 1024 << 1030 << 96000 << 1 << -32 << "n.wav";
}

void NewFileTest::NewFileIsWrittenAndOpenedInOneWindow()
{
    QFETCH(int, rateButton);
    QFETCH(int, channelButton);
    QFETCH(int, bitsButton);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(QString, name);
    AppFixture f;
    std::string strPath = f.files.File(name.toStdString());
    if (name == "old.wav")
        testing_support::WriteRampWave(strPath, 44100, 2, 16, 1000);
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<CNewWaveDlg*>(pModal);
        QVERIFY(pDlg);
        pDlg->Edit(1019)->setText(QString::fromStdString(strPath));
        Click(pDlg, rateButton);
        Click(pDlg, channelButton);
        Click(pDlg, bitsButton);
        Click(pDlg, 1);
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_NEW));

    // A negative bit count stands for float.
    const SampleFormat format = bits < 0 ? SampleFormat::Float32() : SampleFormat::FromBits(bits);
    WaveHeader h{};
    h.wFormatTag = uint16_t(format.Tag());
    h.nChannels = uint16_t(channels);
    h.nSamplesPerSec = uint32_t(rate);
    h.wBitsPerSample = uint16_t(format.Bits());
    QVERIFY(ReadBytes(strPath) == CWaveFile::OwnHeaderImage(h, 0));
    if (bits == 8 || bits == 16)
        QVERIFY(ReadBytes(strPath) == Header58(rate, channels, bits, 0));
    QCOMPARE(f.WindowCount(), 1);
    CChildFrame* pFrame = f.Main().ActiveChild();
    QVERIFY(pFrame && pFrame->isVisible());
    CKelvoraDoc* pDoc = pFrame->GetDocument();
    QCOMPARE(pDoc->GetPathName(), strPath);
    QCOMPARE(pDoc->m_nDataLength, 0);
    QCOMPARE(int(pDoc->m_nChannels), channels);
    QCOMPARE(int(pDoc->m_nSamplesPerSec), rate);
    QVERIFY(pDoc->GetSampleFormat() == format);
    // The panel was told the mono or stereo layout of the scale.
    QCOMPARE(AppFixture::PanelOf(pDoc)->m_nYScalePos, channels == 1 ? 100 : 50);
}

void NewFileTest::EmptyNameMakesNothing()
{
    AppFixture f;
    AnswerNextModal([](QWidget* pModal) { Click(qobject_cast<CNewWaveDlg*>(pModal), 1); });
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_NEW));
    QCOMPARE(f.WindowCount(), 0);
    QVERIFY(f.recorder.boxes.shown.empty());
}

// The clipboard names a file no window holds; File New over it keeps the copied frames for Paste.
void NewFileTest::NewFileOverTheCopiedFileSavesTheRangeFirst()
{
    AppFixture f;
    std::string strPath = f.files.File("old.wav");
    testing_support::WriteRampWave(strPath, 44100, 2, 16, 100);
    std::string strText = "Qorin\r\n" + strPath + "\r\n-1\r\n10\r\n29\r\n";
    CKelvoraDoc::WriteClipboardFile(strText.c_str());
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<CNewWaveDlg*>(pModal);
        QVERIFY(pDlg);
        pDlg->Edit(1019)->setText(QString::fromStdString(strPath));
        Click(pDlg, 1);
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_FILE_NEW));
    QVERIFY(ReadBytes(strPath) == Header58(44100, 2, 16, 0));
    std::vector<uint8_t> saved = Header58(44100, 2, 16, 80);
    std::vector<uint8_t> samples = testing_support::RampSamples(20, 2, 16, 10);
    saved.insert(saved.end(), samples.begin(), samples.end());
    QVERIFY(ReadBytes(StateDir::TemporaryWavePath()) == saved);
}

void NewFileTest::DropLeavesTheLastFileInTheNameBox()
{
    AppFixture f(false);
    CNewWaveDlg dlg;
    dlg.show();
    QStringList three = {QString::fromStdString(f.files.File("1.wav")),
                         QString::fromStdString(f.files.File("2.wav")),
                         QString::fromStdString(f.files.File("3.wav"))};
    QVERIFY(Drop(dlg.Edit(1019), three));
    QCOMPARE(dlg.Edit(1019)->text(), three[2]);
    // Other controls take no files.
    QVERIFY(!Drop(dlg.Control(1006), {QString::fromStdString(f.files.File("4.wav"))}));
    QVERIFY(!Drop(&dlg, {QString::fromStdString(f.files.File("4.wav"))}));
    QCOMPARE(dlg.Edit(1019)->text(), three[2]);
    // OK takes what the box shows.
    dlg.DoDataExchange(true);
    QCOMPARE(dlg.m_strName, three[2].toStdString());
}

void NewFileTest::BrowseFillsTheNameBox()
{
    AppFixture f(false);
    std::string strFilter, strExt, strAnswer = f.files.File("chosen.fda");
    Application::Get().SetSaveDialog([&](const std::string& filter, const std::string& ext) {
        strFilter = filter;
        strExt = ext;
        return strAnswer;
    });
    CNewWaveDlg dlg;
    dlg.show();
    Click(&dlg, 1017);
    QCOMPARE(strExt, std::string("fda"));
    QCOMPARE(strFilter, std::string("Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*||"));
    QCOMPARE(dlg.Edit(1019)->text().toStdString(), strAnswer);
    QCOMPARE(dlg.m_strName, strAnswer);
    // A cancelled browse changes nothing.
    strAnswer.clear();
    Click(&dlg, 1017);
    QCOMPARE(dlg.Edit(1019)->text().toStdString(), f.files.File("chosen.fda"));
}

void NewFileTest::SaveDialogAppendsTheDefaultExtension()
{
    AppFixture f(false);
    QString strDir = QString::fromStdString(f.files.Path());
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDlg);
        pDlg->setDirectory(strDir);
        pDlg->selectFile("out");
        QMetaObject::invokeMethod(pDlg, "accept");
    });
    std::string strPath = Application::Get().AskSavePath(
        "Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*||", "fda");
    QCOMPARE(strPath, f.files.File("out.fda"));
}

void NewFileTest::SaveDialogShowsTheFileDetailsWhole()
{
    AppFixture f(false);
    testing_support::WriteRampWave(f.files.File("a.wav"), 44100, 2, 16, 300000);
    QString strDir = QString::fromStdString(f.files.Path());
    bool bSeen = false;
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDlg);
        pDlg->setDirectory(strDir);
        auto* pTree = pDlg->findChild<QTreeView*>("treeView");
        QVERIFY(pTree);
        QModelIndex root = pTree->rootIndex();
        QTRY_VERIFY(pTree->model()->rowCount(root) > 0);
        for (int nColumn = 1; nColumn < pTree->header()->count(); ++nColumn) {
            QModelIndex cell = pTree->model()->index(0, nColumn, root);
            QTRY_VERIFY2(pTree->columnWidth(nColumn) >= pTree->sizeHintForIndex(cell).width(),
                         qPrintable(cell.data().toString()));
        }
        bSeen = true;
        QMetaObject::invokeMethod(pDlg, "reject");
    });
    Application::Get().AskSavePath("Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*||", "fda");
    QVERIFY(bSeen);
}

void NewFileTest::CopyToFileAsksForTheNameAndOpensTheCopy()
{
    AppFixture f;
    CKelvoraDoc* pDoc = f.Open("a.wav");
    QVERIFY(pDoc);
    pDoc->m_nLeft = 10;
    pDoc->m_nRight = 20;
    QString strDir = QString::fromStdString(f.files.Path());
    QString strFilter;
    AnswerNextModal([&](QWidget* pModal) {
        auto* pDlg = qobject_cast<QFileDialog*>(pModal);
        QVERIFY(pDlg);
        strFilter = pDlg->nameFilters().join(";;");
        pDlg->setDirectory(strDir);
        pDlg->selectFile("out");
        QMetaObject::invokeMethod(pDlg, "accept");
    });
    QVERIFY(f.Main().OnCommand(Cmd::ID_COPY_TO_FILE));
    QCOMPARE(strFilter, QString("Waveﾌｧｲﾙ(*.wav);;すべてのファイル(*.*) (*)"));
    std::string strOut = f.files.File("out.fda");
    std::vector<uint8_t> expected = Header58(44100, 2, 16, 40);
    std::vector<uint8_t> samples = testing_support::RampSamples(10, 2, 16, 10);
    expected.insert(expected.end(), samples.begin(), samples.end());
    QVERIFY(ReadBytes(strOut) == expected);
    QCOMPARE(f.WindowCount(), 2);
    QCOMPARE(f.Main().ActiveChild()->GetDocument()->GetPathName(), strOut);
    QCOMPARE(f.Main().ActiveChild()->GetDocument()->m_nDataLength, 40);
}

void NewFileTest::FilterPairsBecomeQtFilters()
{
    QCOMPARE(FileDialogs::FilterFromPairs("Waveﾌｧｲﾙ(*.wav)| *.wav| すべてのファイル(*.*)| *.*||"),
             QString("Waveﾌｧｲﾙ(*.wav);;すべてのファイル(*.*) (*)"));
    QCOMPARE(FileDialogs::FilterFromPairs("Text| *.txt||"), QString("Text (*.txt)"));
}

QTEST_MAIN(NewFileTest)
#include "newfile_qtest.moc"
