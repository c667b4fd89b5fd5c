// SPDX-License-Identifier: MIT
#include "app/CMessageBar.h"

#include "platform/ui/FramePacer.h"

#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QSizeGrip>
#include <chrono>

CMessageBar::CMessageBar(QWidget* pParent)
    : QWidget(pParent), m_clock([] {
          return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
      }),
      m_pText(new QLabel(this)), m_wndProgress(new QProgressBar(this)), m_pGrip(new QSizeGrip(this))
{
    m_pText->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_pText->setTextFormat(Qt::PlainText);
    m_wndProgress->setRange(0, 100);
    m_wndProgress->setValue(0);
    m_wndProgress->setTextVisible(false);
    setFixedHeight(fontMetrics().height() + 6);
}

void CMessageBar::SetMessage(const std::string& strText)
{
    m_pText->setText(QString::fromStdString(strText));
    Paint(!PaintThrottle::IsProgressStep(strText));
}

void CMessageBar::SetProgressRange(int nMax)
{
    // The range's upper end is taken as 16 bits, as the progress control always did.
    // An empty range would make the bar a busy indicator; the control shows it empty instead.
    int nHigh = nMax & 0xFFFF;
    // The control paints itself at once on a large change; it waits for the bar's paint here.
    m_wndProgress->setUpdatesEnabled(false);
    m_wndProgress->setRange(0, nHigh > 0 ? nHigh : 1);
    m_wndProgress->setUpdatesEnabled(true);
    Paint(false);
}

void CMessageBar::SetProgressPos(int nPos)
{
    m_wndProgress->setUpdatesEnabled(false);
    m_wndProgress->setValue(nPos);
    m_wndProgress->setUpdatesEnabled(true);
    Paint(false);
}

void CMessageBar::Paint(bool bAtOnce)
{
    // Text and progress bar together, so that a paint always shows the latest of both.
    if (m_throttle.Due(m_clock(), bAtOnce))
        FramePacer::PaintNow(this);
}

QString CMessageBar::Text() const
{
    return m_pText->text();
}

void CMessageBar::resizeEvent(QResizeEvent* pEvent)
{
    // Two parts: the text ends at half the width, the progress bar lies exactly over the rest.
    int cx = pEvent->size().width();
    int cy = pEvent->size().height();
    int nHalf = cx / 2;
    m_pText->setGeometry(0, 0, nHalf, cy);
    m_wndProgress->setGeometry(nHalf, 0, cx - nHalf, cy);
    QSize grip = m_pGrip->sizeHint();
    m_pGrip->setGeometry(cx - grip.width(), cy - grip.height(), grip.width(), grip.height());
    m_pGrip->raise();
}
