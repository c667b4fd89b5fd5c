// SPDX-License-Identifier: MIT
#include "panel/ui/CStartPosDlg.h"
#include "panel/ui/InfoViewWidget.h"
#include "panel/ui/MemoriWidget.h"
#include "platform/ui/DialogUnits.h"
#include "res/PanelTemplates.h"
#include "tests/panel/PanelFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

using namespace PanelTemplates;

Q_DECLARE_METATYPE(PanelTemplates::ItemKind)

// A document with a small stereo file, its panel widget, a recording scale and waveform view
// and a recording child frame, wired the way the child frame wires them.
class Window
{
public:
    Window() : widget(&doc)
    {
        widget.Panel().SetChildFrame(&frame);
        doc.AddView(&widget.Panel());
        doc.AddView(&scale);
        doc.AddView(&wave);
        std::string strPath = dir.File("w.wav");
        testing_support::WriteRampWave(strPath, 44100, 2, 16, 2000);
        doc.OnOpenDocument(strPath);
        widget.Panel().OnInitialUpdate();
    }
    ~Window()
    {
        doc.RemoveView(&wave);
        doc.RemoveView(&scale);
        doc.RemoveView(&widget.Panel());
    }
    template <class T> T* Control(int nID) { return qobject_cast<T*>(widget.Control(nID)); }

    testing_support::AppRecorder app;
    testing_support::TempDir dir;
    panel_fixture::ScaleRecorder scale;
    panel_fixture::WaveRecorder wave;
    panel_fixture::FrameRecorder frame;
    CKelvoraDoc doc;
    InfoViewWidget widget;
};

class InfoViewWidgetTest : public QObject
{
    Q_OBJECT
private slots:
    void buildsEveryControlOfTheTemplate();
    void initialUpdateSetsSlidersAndCheckBoxes();
    void readoutsFitTheirBoxes_data();
    void readoutsFitTheirBoxes();
    void readoutFitFollowsItsChangingText();
    void buttonClickReachesThePanel_data();
    void buttonClickReachesThePanel();
    void sliderMoveRedrawsOnce();
    void playRunsThePreciseTimer();
    void textsWaitForTheFrameWhileTheTimerRuns();
    void startPositionDialogAnswers_data();
    void startPositionDialogAnswers();
    void scaleWidgetShowsTheBands();
};

void InfoViewWidgetTest::buildsEveryControlOfTheTemplate()
{
    CKelvoraDoc doc;
    InfoViewWidget widget(&doc);
    DialogUnits units(widget.font());
    QCOMPARE(widget.font().family(), QString("IPAPGothic"));
    QCOMPARE(widget.sizeHint(), QSize(units.X(77), units.Y(181)));
    int nFixedLabels = 0;
    for (const DialogItem& item : kInfoItems) {
        QString strText = QString::fromUtf8(item.pszText);
        QRect rect = units.Rect(item.x, item.y, item.cx, item.cy);
        if (item.nID == -1) {
            // Fixed labels have no id: find them by their text and place.
            for (QLabel* pLabel : widget.findChildren<QLabel*>())
                if (pLabel->text() == strText && pLabel->geometry() == rect)
                    ++nFixedLabels;
            continue;
        }
        QWidget* pControl = widget.Control(item.nID);
        QVERIFY2(pControl, qPrintable(QString::number(item.nID)));
        QCOMPARE(pControl->geometry(), rect);
        switch (item.kind) {
        case ItemKind::Static:
        case ItemKind::RightStatic: {
            auto* pLabel = qobject_cast<QLabel*>(pControl);
            QVERIFY(pLabel);
            QCOMPARE(pLabel->text(), strText);
            QCOMPARE(bool(pLabel->alignment() & Qt::AlignRight),
                     item.kind == ItemKind::RightStatic);
            break;
        }
        case ItemKind::Button:
        case ItemKind::CheckBox: {
            auto* pButton = qobject_cast<QAbstractButton*>(pControl);
            QVERIFY(pButton);
            QCOMPARE(pButton->text(), strText);
            QCOMPARE(pButton->isCheckable(), item.kind == ItemKind::CheckBox);
            break;
        }
        case ItemKind::Slider: {
            auto* pSlider = qobject_cast<QSlider*>(pControl);
            QVERIFY(pSlider);
            QCOMPARE(pSlider->orientation(), Qt::Horizontal);
            QCOMPARE(pSlider->tickPosition(), QSlider::NoTicks);
            break;
        }
        }
    }
    QCOMPARE(nFixedLabels, 8);
}

void InfoViewWidgetTest::initialUpdateSetsSlidersAndCheckBoxes()
{
    Window w;
    QVERIFY(w.Control<QCheckBox>(IDC_SYNC)->isChecked());
    QVERIFY(!w.Control<QCheckBox>(IDC_REALTIME)->isChecked());
    auto* pX = w.Control<QSlider>(IDC_XSLIDER);
    QCOMPARE(pX->minimum(), 0);
    QCOMPARE(pX->maximum(), 33);
    QCOMPARE(pX->value(), 31);
    auto* pY = w.Control<QSlider>(IDC_YSLIDER);
    QCOMPARE(pY->minimum(), 1);
    QCOMPARE(pY->maximum(), 500);
    QCOMPARE(pY->value(), 50);
    auto* pVol = w.Control<QSlider>(IDC_VOLSLIDER);
    QCOMPARE(pVol->maximum(), 150);
    QCOMPARE(pVol->value(), 100);
    QCOMPARE(w.Control<QLabel>(IDC_SIZE)->text(), QString("7KB(0.007MB)"));
    QCOMPARE(w.Control<QPushButton>(IDC_CHANNELS)->text(), QString("STEREO"));
    QCOMPARE(w.Control<QLabel>(IDC_YSCALE)->text(), QString("0.50"));
    QCOMPARE(w.Control<QLabel>(IDC_LEFTTIME)->text(), QString::fromUtf8(" 0時間  0分  0秒 000"));
}

void InfoViewWidgetTest::readoutsFitTheirBoxes_data()
{
    QTest::addColumn<int>("nSlider");
    QTest::addColumn<int>("nPos");
    QTest::addColumn<int>("nReadout");
    QTest::addColumn<QString>("strText");
    QTest::newRow("zoom 1/500") << int(IDC_XSLIDER) << 0 << int(IDC_ZOOM) << QString("1/500");
    QTest::newRow("zoom 1/100") << int(IDC_XSLIDER) << 9 << int(IDC_ZOOM) << QString("1/100");
    QTest::newRow("zoom 3") << int(IDC_XSLIDER) << 33 << int(IDC_ZOOM) << QString("3");
    QTest::newRow("scale 0.01") << int(IDC_YSLIDER) << 1 << int(IDC_YSCALE) << QString("0.01");
    QTest::newRow("scale 5.00") << int(IDC_YSLIDER) << 500 << int(IDC_YSCALE) << QString("5.00");
    QTest::newRow("volume 150") << int(IDC_VOLSLIDER) << 150 << int(IDC_VOLUME) << QString("150");
    QTest::newRow("volume 0") << int(IDC_VOLSLIDER) << 0 << int(IDC_VOLUME) << QString("0");
}

// Every read-out shows its whole text, and so does every label and button of the form.
void InfoViewWidgetTest::readoutsFitTheirBoxes()
{
    QFETCH(int, nSlider);
    QFETCH(int, nPos);
    QFETCH(int, nReadout);
    QFETCH(QString, strText);
    Window w;
    w.Control<QSlider>(nSlider)->setValue(nPos);
    QCOMPARE(w.Control<QLabel>(nReadout)->text(), strText);
    for (QWidget* pControl : w.widget.findChildren<QWidget*>()) {
        QString strShown;
        int nRoom = 0;
        if (auto* pLabel = qobject_cast<QLabel*>(pControl)) {
            strShown = pLabel->text();
            nRoom = pLabel->contentsRect().width();
        } else if (auto* pButton = qobject_cast<QPushButton*>(pControl)) {
            QStyleOptionButton opt;
            opt.initFrom(pButton);
            strShown = pButton->text();
            nRoom = pButton->style()
                        ->subElementRect(QStyle::SE_PushButtonContents, &opt, pButton)
                        .width();
        } else {
            continue;
        }
        QVERIFY2(pControl->fontMetrics().horizontalAdvance(strShown) <= nRoom,
                 qPrintable(strShown + " is cut"));
    }
}

// The fit of a read-out is kept between ticks, yet a wider text is condensed and a narrower one
// drawn full width again.
void InfoViewWidgetTest::readoutFitFollowsItsChangingText()
{
    Window w;
    QLabel* pLabel = w.Control<QLabel>(IDC_ZOOM);
    auto fits = [pLabel] {
        return pLabel->fontMetrics().horizontalAdvance(pLabel->text())
               <= pLabel->contentsRect().width();
    };
    const QString strWide = "1/5000";
    w.widget.SetControlText(IDC_ZOOM, strWide.toStdString());
    QCOMPARE(pLabel->text(), strWide);
    const int nCondensed = pLabel->font().stretch();
    QVERIFY(nCondensed < 100);
    QVERIFY(fits());
    w.widget.SetControlText(IDC_ZOOM, "3");
    QCOMPARE(pLabel->font().stretch(), 100);
    w.widget.SetControlText(IDC_ZOOM, strWide.toStdString());
    QCOMPARE(pLabel->font().stretch(), nCondensed);
    QVERIFY(fits());
}

void InfoViewWidgetTest::buttonClickReachesThePanel_data()
{
    QTest::addColumn<int>("nID");
    QTest::addColumn<int>("nLeft");
    QTest::addColumn<int>("nRight");
    QTest::addColumn<int>("nActivations");
    QTest::newRow("HOME Left") << int(IDC_HOMELEFT) << 0 << 1 << 1;
    QTest::newRow("END Left") << int(IDC_ENDLEFT) << 1995 << 1996 << 1;
    QTest::newRow("END Right") << int(IDC_ENDRIGHT) << -1 << 2000 << 1;
    QTest::newRow("check box") << int(IDC_REALTIME) << -1 << -1 << 1;
    QTest::newRow("format button") << int(IDC_RATE) << -1 << -1 << 0;
}

void InfoViewWidgetTest::buttonClickReachesThePanel()
{
    QFETCH(int, nID);
    QFETCH(int, nLeft);
    QFETCH(int, nRight);
    QFETCH(int, nActivations);
    Window w;
    QTest::mouseClick(w.widget.Control(nID), Qt::LeftButton);
    QCOMPARE(w.doc.m_nLeft, nLeft);
    QCOMPARE(w.doc.m_nRight, nRight);
    QCOMPARE(w.frame.nActivations, nActivations);
}

void InfoViewWidgetTest::sliderMoveRedrawsOnce()
{
    Window w;
    auto* pX = w.Control<QSlider>(IDC_XSLIDER);
    int nRedraws = w.wave.nRedraws;
    QTest::keyClick(pX, Qt::Key_Home);
    QCOMPARE(w.doc.m_nZoom, -500);
    QCOMPARE(w.Control<QLabel>(IDC_ZOOM)->text(), QString("1/500"));
    QCOMPARE(w.wave.nRedraws, nRedraws + 1);
    QTest::keyClick(w.Control<QSlider>(IDC_YSLIDER), Qt::Key_End);
    QCOMPARE(w.doc.m_dYScale, 5.0);
    QCOMPARE(w.Control<QLabel>(IDC_YSCALE)->text(), QString("5.00"));
    QCOMPARE(w.wave.nRedraws, nRedraws + 2);
    QCOMPARE(w.frame.nActivations, 0); // the sliders keep the focus
    // A position set by the program is no scroll: the next refresh takes it.
    w.widget.Panel().SetYScalePos(100);
    QCOMPARE(w.wave.nRedraws, nRedraws + 2);
}

void InfoViewWidgetTest::playRunsThePreciseTimer()
{
    testing_support::TestWaveDevices devices;
    WaveDevices::SetFactory(devices.Factory());
    {
        Window w;
        QTest::mouseClick(w.widget.Control(IDC_PLAY), Qt::LeftButton);
        QCOMPARE(w.widget.Panel().EngineMode(), 1);
        QVERIFY(w.widget.Timer().isActive());
        QCOMPARE(w.widget.Timer().interval(), 5);
        QCOMPARE(w.widget.Timer().timerType(), Qt::PreciseTimer);
        // The ticks follow the engine: the play cursor is drawn on each one.
        size_t nCursors = w.wave.cursors.size();
        QTRY_VERIFY(w.wave.cursors.size() > nCursors + 2);
        QTest::mouseClick(w.widget.Control(IDC_STOP), Qt::LeftButton);
        QVERIFY(!w.widget.Timer().isActive());
        QCOMPARE(w.widget.Panel().EngineMode(), 0);

        QCOMPARE(w.frame.nActivations, 2);
    }
    WaveDevices::SetFactory(nullptr);
}

void InfoViewWidgetTest::textsWaitForTheFrameWhileTheTimerRuns()
{
    Window w;
    auto* pSize = w.Control<QLabel>(IDC_SIZE);
    w.widget.StartTimer(CInfoView::kTimerElapseMs);
    // Two texts within a frame: the second may wait, but it is shown while the timer runs and
    // at the latest when the timer stops.
    w.widget.SetControlText(IDC_SIZE, "1KB(0.001MB)");
    w.widget.SetControlText(IDC_SIZE, "2KB(0.002MB)");
    QTRY_COMPARE(pSize->text(), QString("2KB(0.002MB)"));
    w.widget.SetControlText(IDC_SIZE, "3KB(0.003MB)");
    w.widget.SetControlText(IDC_SIZE, "4KB(0.004MB)");
    w.widget.StopTimer();
    QCOMPARE(pSize->text(), QString("4KB(0.004MB)"));
    w.widget.SetControlText(IDC_SIZE, "5KB(0.005MB)"); // no timer: at once
    QCOMPARE(pSize->text(), QString("5KB(0.005MB)"));
}

void InfoViewWidgetTest::startPositionDialogAnswers_data()
{
    QTest::addColumn<int>("nButton"); // 0: a key instead of a click
    QTest::addColumn<int>("nKey");
    QTest::addColumn<int>("nResult");
    QTest::newRow("ファイル先端") << 1 << 0 << 1;
    QTest::newRow("ファイル終端") << 3 << 0 << 3;
    QTest::newRow("表示の左端") << 4 << 0 << 4;
    QTest::newRow("ｷｬﾝｾﾙ") << 2 << 0 << 2;
    QTest::newRow("Enter") << 0 << int(Qt::Key_Return) << 2;
    QTest::newRow("Escape") << 0 << int(Qt::Key_Escape) << 2;
}

void InfoViewWidgetTest::startPositionDialogAnswers()
{
    QFETCH(int, nButton);
    QFETCH(int, nKey);
    QFETCH(int, nResult);
    CStartPosDlg dlg;
    QCOMPARE(dlg.windowTitle(), QString::fromUtf8("選択範囲確認"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    if (nButton)
        QTest::mouseClick(dlg.Control(nButton), Qt::LeftButton);
    else
        QTest::keyClick(&dlg, Qt::Key(nKey));
    QTRY_VERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), nResult);
}

void InfoViewWidgetTest::scaleWidgetShowsTheBands()
{
    CKelvoraDoc doc;
    doc.m_nChannels = 1;
    doc.m_dYScale = 1.0;
    MemoriWidget widget(&doc);
    doc.AddView(&widget.Scale());
    widget.resize(30, 300);
    widget.grab(); // paints
    QCOMPARE(widget.Scale().Surface().Height(), 300);
    QCOMPARE(widget.Scale().Surface().GetPixel(10, 150), CMemori::kZeroLine);
    QCOMPARE(widget.Scale().Surface().GetPixel(10, 100), CMemori::kGreen);

    // The first update gives the pane its scroll bar, which takes rows from the scale.
    widget.Scale().OnInitialUpdate();
    QScrollBar* pBar = widget.HScrollBar();
    QVERIFY(!pBar->isHidden());
    QCOMPARE(pBar->maximum(), 30000);
    widget.grab();
    int nHeight = 300 - pBar->height();
    QCOMPARE(widget.Scale().Surface().Height(), nHeight);
    QCOMPARE(widget.Scale().Surface().GetPixel(10, nHeight / 2), CMemori::kZeroLine);
    doc.RemoveView(&widget.Scale());
}

QTEST_MAIN(InfoViewWidgetTest)
#include "InfoViewWidget_qtest.moc"
