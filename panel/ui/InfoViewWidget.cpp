// SPDX-License-Identifier: MIT
#include "panel/ui/InfoViewWidget.h"

#include "document/CKelvoraDoc.h"
#include "panel/ui/CStartPosDlg.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/FramePacer.h"
#include "res/PanelTemplates.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>

using namespace PanelTemplates;

namespace {
// Width in pixels that a label or push button gives its text.
int TextRoom(QWidget* pControl)
{
    // A push button's frame takes part of its width, so the style is asked for what remains; other
    // controls use their contents rectangle.
    if (auto* pButton = qobject_cast<QPushButton*>(pControl)) {
        QStyleOptionButton opt;
        opt.initFrom(pButton);
        return pButton->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &opt, pButton)
            .width();
    }
    return pControl->contentsRect().width();
}

constexpr int kFullStretch = 100;
constexpr int kLeastStretch = 55;
constexpr int kStretchStep = 5;
constexpr int kTextFrames = 2;
} // namespace

// The template's boxes were measured for a face with narrower Latin letters than the one that
// stands in for it: a text wider than its box is drawn condensed to fit instead of being cut
// ("1/500" would read "/500", "1.00" ".00"). The play position read-out changes on every 5 ms
// tick during playback, so the metrics of each stretch and each control's fit are kept.
void InfoViewWidget::FitText(QWidget* pControl, const QString& strText)
{
    // The first call for a control creates an entry of -1 values, which forces both the measuring
    // and the font setting below.
    Fit& fit = m_fits[pControl];
    if (fit.nRoom < 0 || fit.nWidth != pControl->width()) {
        fit.nRoom = TextRoom(pControl);
        fit.nWidth = pControl->width();
    }
    // Each fit starts again from full width, so a shorter text gets its normal letters back. If a
    // text takes 50 pixels at 100 and 40 at 80, a room of 40 ends the loop at 80.
    int nStretch = kFullStretch;
    while (nStretch > kLeastStretch && TextWidth(strText, nStretch) > fit.nRoom)
        nStretch -= kStretchStep;
    if (nStretch == fit.nStretch)
        return;
    // Built from the panel's font and not the control's, so that stretches do not add up and the
    // result matches what TextWidth measured.
    QFont fitted = font();
    fitted.setStretch(nStretch);
    pControl->setFont(fitted);
    fit.nStretch = nStretch;
}

int InfoViewWidget::TextWidth(const QString& strText, int nStretch)
{
    // The kept metrics hold only while the panel's font stays the same; the constructor sets it
    // once, before any text is fitted.
    auto it = m_metrics.find(nStretch);
    if (it == m_metrics.end()) {
        QFont stretched = font();
        stretched.setStretch(nStretch);
        it = m_metrics.emplace(nStretch, QFontMetrics(stretched)).first;
    }
    return it->second.horizontalAdvance(strText);
}

InfoViewWidget::InfoViewWidget(CKelvoraDoc* pDoc, QWidget* pParent) : QWidget(pParent)
{
    // The view list entry is made by the frame; the link back is needed before that.
    m_view.m_pDocument = pDoc;
    m_view.SetHost(this);
    setFont(DialogUnits::DialogFont());
    CreateControls();

    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_view.OnTimer(CInfoView::kTimerID); });
    m_textTimer.setSingleShot(true);
    m_textTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_textTimer, &QTimer::timeout, this, [this] {
        m_textThrottle.Due(m_clock.elapsed(), true);
        ShowPendingTexts();
    });
    m_clock.start();

    ConnectButton(IDC_PLAY, &CInfoView::OnPlay);
    ConnectButton(IDC_STOP, &CInfoView::OnStop);
    ConnectButton(IDC_REC, &CInfoView::OnRec);
    ConnectButton(IDC_MOVELEFT, &CInfoView::OnMoveLeft);
    ConnectButton(IDC_MOVERIGHT, &CInfoView::OnMoveRight);
    ConnectButton(IDC_HOMELEFT, &CInfoView::OnHomeLeft);
    ConnectButton(IDC_ENDLEFT, &CInfoView::OnEndLeft);
    ConnectButton(IDC_HOMERIGHT, &CInfoView::OnHomeRight);
    ConnectButton(IDC_ENDRIGHT, &CInfoView::OnEndRight);
    ConnectButton(IDC_SYNC, &CInfoView::OnCheckBoxClicked);
    ConnectButton(IDC_REALTIME, &CInfoView::OnCheckBoxClicked);
    for (int nID : {IDC_VOLSLIDER, IDC_XSLIDER, IDC_YSLIDER})
        connect(static_cast<QSlider*>(m_controls[nID]), &QSlider::valueChanged, this,
                [this] { m_view.OnHScroll(); });
}

InfoViewWidget::~InfoViewWidget()
{
    m_timer.stop();
    m_textTimer.stop();
    m_view.SetHost(nullptr);
    if (DocumentBase* pDoc = m_view.GetDocument())
        pDoc->RemoveView(&m_view);
}

void InfoViewWidget::CreateControls()
{
    DialogUnits units(font());
    m_formSize = QSize(units.X(kInfoWidth), units.Y(kInfoHeight));
    for (const DialogItem& item : kInfoItems) {
        QString strText = QString::fromUtf8(item.pszText);
        QWidget* pControl = nullptr;
        switch (item.kind) {
        case ItemKind::Static:
        case ItemKind::RightStatic: {
            auto* pLabel = new QLabel(strText, this);
            pLabel->setAlignment(
                (item.kind == ItemKind::RightStatic ? Qt::AlignRight : Qt::AlignLeft)
                | Qt::AlignTop);
            // Keeps the label from taking text that looks like markup as rich text.
            pLabel->setTextFormat(Qt::PlainText);
            pControl = pLabel;
            break;
        }
        case ItemKind::Button: {
            auto* pButton = new QPushButton(strText, this);
            pButton->setAutoDefault(false);
            pControl = pButton;
            break;
        }
        case ItemKind::CheckBox:
            pControl = new QCheckBox(strText, this);
            break;
        case ItemKind::Slider: {
            auto* pSlider = new QSlider(Qt::Horizontal, this);
            pSlider->setTickPosition(QSlider::NoTicks);
            pControl = pSlider;
            break;
        }
        }
        pControl->setGeometry(units.Rect(item.x, item.y, item.cx, item.cy));
        // Fitting follows setGeometry because it reads the control's width. Sliders have no text,
        // and check boxes keep the panel's font here.
        if (item.kind != ItemKind::Slider && item.kind != ItemKind::CheckBox)
            FitText(pControl, strText);
        // An id of -1 marks an item that is never addressed later; it gets no object name and
        // Control cannot find it.
        if (item.nID != -1) {
            pControl->setObjectName(QString::number(item.nID));
            m_controls[item.nID] = pControl;
        }
    }
    setMinimumSize(0, 0);
}

void InfoViewWidget::ConnectButton(int nID, void (CInfoView::*pfnHandler)())
{
    // The cast is unchecked: nID must name a button or check box that CreateControls has already
    // made.
    auto* pButton = static_cast<QAbstractButton*>(m_controls[nID]);
    connect(pButton, &QAbstractButton::clicked, this,
            [this, pfnHandler] { (m_view.*pfnHandler)(); });
}

QWidget* InfoViewWidget::Control(int nID) const
{
    // A lookup with find leaves the map unchanged for an unknown id, where the index operator
    // would add a null entry.
    auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

void InfoViewWidget::SetControlText(int nID, const std::string& strText)
{
    // The play position read-out changes on every 5 ms tick of a playback, and fitting and
    // painting a text costs more than the tick itself: while the timer runs, a text waits until
    // two frames have passed since another was shown (30 texts a second at 60 Hz, more than
    // anyone reads of a running clock), and the latest one is shown then.
    if (!m_timer.isActive()) {
        ShowControlText(nID, strText);
        return;
    }
    m_pendingTexts[nID] = strText;
    const int64_t nNow = m_clock.elapsed();
    m_textThrottle.SetInterval(kTextFrames * FramePacer::FrameMs(this));
    if (m_textThrottle.Due(nNow, false)) {
        m_textTimer.stop();
        ShowPendingTexts();
    } else if (!m_textTimer.isActive()) {
        // A running clock sends its next text within a tick and shows this one with it, without
        // a wake-up of its own; the timer shows the last text when none follows.
        m_textTimer.start(int(m_textThrottle.MsUntilDue(nNow)) + CInfoView::kTimerElapseMs + 1);
    }
}

void InfoViewWidget::ShowPendingTexts()
{
    std::map<int, std::string> texts;
    texts.swap(m_pendingTexts);
    for (const auto& [nID, strText] : texts)
        ShowControlText(nID, strText);
}

void InfoViewWidget::ShowControlText(int nID, const std::string& strText)
{
    QWidget* pControl = Control(nID);
    QString str = QString::fromStdString(strText);
    if (auto* pLabel = qobject_cast<QLabel*>(pControl)) {
        if (pLabel->text() == str)
            return;
        FitText(pLabel, str);
        pLabel->setText(str);
    } else if (auto* pButton = qobject_cast<QAbstractButton*>(pControl)) {
        if (pButton->text() == str)
            return;
        FitText(pButton, str);
        pButton->setText(str);
    }
}

void InfoViewWidget::SetSliderRange(int nID, int nMin, int nMax)
{
    if (auto* pSlider = qobject_cast<QSlider*>(Control(nID))) {
        // A new range can move the position: a slider at 100 given the range 0 to 50 drops to 50.
        // Unblocked, that would reach OnHScroll as if the user had scrolled.
        QSignalBlocker block(pSlider);
        pSlider->setRange(nMin, nMax);
    }
}

void InfoViewWidget::SetSliderPos(int nID, int nPos)
{
    if (auto* pSlider = qobject_cast<QSlider*>(Control(nID))) {
        QSignalBlocker block(pSlider); // a position set by the program is no scroll
        pSlider->setValue(nPos);
    }
}

int InfoViewWidget::GetSliderPos(int nID) const
{
    auto* pSlider = qobject_cast<QSlider*>(Control(nID));
    // An unknown id reads as 0, which the caller cannot tell from a slider standing at 0.
    return pSlider ? pSlider->value() : 0;
}

void InfoViewWidget::SetCheck(int nID, bool bChecked)
{
    // No signal blocker is needed: setChecked does not emit clicked, the only signal connected to
    // the handler.
    if (auto* pBox = qobject_cast<QCheckBox*>(Control(nID)))
        pBox->setChecked(bChecked);
}

bool InfoViewWidget::IsChecked(int nID) const
{
    auto* pBox = qobject_cast<QCheckBox*>(Control(nID));
    return pBox && pBox->isChecked();
}

void InfoViewWidget::StartTimer(int nElapseMs)
{
    // Starting a timer that already runs restarts it with the new interval, so there is never more
    // than one.
    m_timer.start(nElapseMs);
}

void InfoViewWidget::StopTimer()
{
    m_timer.stop();
    m_textTimer.stop();
    ShowPendingTexts();
}

int InfoViewWidget::AskStartPosition()
{
    CStartPosDlg dlg; // the panel gives the dialog no parent
    return dlg.DoModal();
}

void InfoViewWidget::mousePressEvent(QMouseEvent* pEvent)
{
    // Presses on the labels arrive here too, since a plain label passes them to its parent;
    // buttons and sliders keep theirs.
    if (pEvent->button() == Qt::LeftButton)
        m_view.OnLButtonDown();
    QWidget::mousePressEvent(pEvent);
}
