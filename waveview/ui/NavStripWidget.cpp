// SPDX-License-Identifier: MIT
#include "waveview/ui/NavStripWidget.h"

#include "document/CKelvoraDoc.h"
#include "document/DocViews.h"
#include "res/Strings.h"
#include "waveview/CKelvoraView.h"
#include "waveview/TimeRuler.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <climits>

NavStripWidget::NavStripWidget(CKelvoraDoc* pDoc, CKelvoraView* pView, QWidget* pWave,
                               QWidget* pParent)
    : QWidget(pParent), m_pDoc(pDoc), m_pView(pView), m_pWave(pWave)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    connect(&m_timer, &QTimer::timeout, this, &NavStripWidget::Tick);
    m_clock.start();
    m_timer.start(kTimerMs);
}

QSize NavStripWidget::sizeHint() const
{
    return QSize(0, (m_bOverviewShown ? kOverviewHeight : 0) + kRulerHeight);
}

void NavStripWidget::SetOverviewShown(bool bShown)
{
    if (bShown == m_bOverviewShown)
        return;
    m_bOverviewShown = bShown;
    setFixedHeight(sizeHint().height());
    update();
}

int NavStripWidget::WaveOffset() const
{
    if (!m_pWave || !m_pWave->isVisible())
        return 0;
    return m_pWave->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
}

bool NavStripWidget::IsPlaying() const
{
    InfoPanelLink* pPanel = m_pDoc ? m_pDoc->InfoPanel() : nullptr;
    return pPanel && pPanel->EngineMode() != EngineMode::Idle;
}

NavStripWidget::Shown NavStripWidget::Now() const
{
    Shown s;
    if (!m_pDoc)
        return s;
    s.nStart = m_pDoc->m_nDisplayStart;
    s.nLeft = m_pDoc->m_nLeft;
    s.nRight = m_pDoc->m_nRight;
    s.nPlay = m_pDoc->m_nPlayPos;
    s.nLength = m_pDoc->m_nDataLength;
    s.nZoom = m_pDoc->ViewZoom();
    s.nProgress = m_pDoc->m_summary.ProgressPerMille();
    s.bComplete = m_pDoc->m_summary.IsComplete();
    s.bPlaying = IsPlaying();
    s.nOffset = WaveOffset();
    s.nWaveWidth = m_pWave ? m_pWave->width() : 0;
    return s;
}

void NavStripWidget::Tick()
{
    if (!m_pDoc)
        return;
    WaveSummary& summary = m_pDoc->m_summary;
    if (!summary.HasFile() && m_pDoc->m_wave.IsOpen() && m_pDoc->m_nDataLength >= 0)
        m_pDoc->StartSummary();
    summary.Resume();
    FollowMeter();
    Shown now = Now();
    if (now == m_shown)
        return;
    bool bSummaryMoved = now.nProgress != m_shown.nProgress || now.bComplete != m_shown.bComplete;
    if (bSummaryMoved && m_pView && now.nZoom < CKelvoraView::kCoarsestStepZoom) {
        m_pView->RefillColumnCache();
        m_pView->Redraw();
    }
    update();
}

void NavStripWidget::FollowMeter()
{
    InfoPanelLink* pPanel = m_pDoc->InfoPanel();
    const LevelMeter* pMeter = pPanel ? pPanel->Meter() : nullptr;
    int nMode = pPanel ? pPanel->EngineMode() : 0;
    if (!pMeter)
        return;
    if (nMode != 0 && m_nLastMode == 0) {
        m_meter.Clear(); // a new transfer: the clip marks start afresh
        m_bMeterOn = true;
    }
    m_nLastMode = nMode;
    if (!m_bMeterOn)
        return;
    LevelMeter::Reading r;
    // What sounds now while playing; the newest buffer while recording.
    int nFrameBytes = m_pDoc->GetSampleFormat().FrameBytes(m_pDoc->m_nChannels);
    if (nMode == 1)
        r = pMeter->At(int32_t(int64_t(m_pDoc->m_nPlayPos) * nFrameBytes));
    else if (nMode == 2)
        r = pMeter->At(INT32_MAX);
    m_meter.Update(r, uint32_t(m_clock.elapsed()));
    if (nMode == 0 && m_meter.Hold(0) == 0 && m_meter.Hold(1) == 0 && !m_meter.Clip(0)
        && !m_meter.Clip(1))
        m_bMeterOn = false;
    update(QRect(width() - kMeterWidth, height() - kRulerHeight, kMeterWidth, kRulerHeight));
}

void NavStripWidget::DrawMeter(QPainter& painter, const QRect& rc)
{
    painter.fillRect(rc, QColor(0, 0, 60));
    int nChannels = m_pDoc && m_pDoc->m_nChannels == 1 ? 1 : 2;
    int nBar = (rc.height() - 3) / nChannels;
    int nClip = 8; // the clip mark at the right end
    int nScale = rc.width() - nClip - 3;
    for (int c = 0; c < nChannels; ++c) {
        int y = rc.top() + 1 + c * (nBar + 1);
        int nLevel = m_meter.Level(c) * nScale / 32768;
        int nHold = m_meter.Hold(c) * nScale / 32768;
        painter.fillRect(rc.left() + 1, y, nLevel, nBar, QColor(0, 200, 110));
        if (nHold > 0)
            painter.fillRect(rc.left() + 1 + std::min(nHold, nScale - 1), y, 2, nBar,
                             QColor(255, 255, 0));
        painter.fillRect(rc.right() - nClip, y, nClip, nBar,
                         m_meter.Clip(c) ? QColor(255, 40, 40) : QColor(70, 0, 0));
    }
}

void NavStripWidget::paintEvent(QPaintEvent*)
{
    m_shown = Now();
    QPainter painter(this);
    int nOver = m_bOverviewShown ? kOverviewHeight : 0;
    if (nOver > 0) {
        if (m_surface.Width() != width() || m_surface.Height() != nOver)
            m_surface.Resize(width(), nOver);
        int64_t nVisible = m_pView ? m_pView->FramesVisible(m_pView->ClientWidth()) : 0;
        if (m_pDoc)
            m_strip.Draw(m_surface, *m_pDoc, nVisible, m_shown.bPlaying);
        QImage image(reinterpret_cast<const uchar*>(m_surface.Bits()), m_surface.Width(),
                     m_surface.Height(), m_surface.BytesPerLine(), QImage::Format_RGB32);
        painter.drawImage(0, 0, image);
        if (m_pDoc && m_pDoc->m_summary.HasFile() && !m_shown.bComplete) {
            painter.setPen(Qt::white);
            painter.drawText(
                QRect(4, 0, width() - 8, nOver), Qt::AlignLeft | Qt::AlignVCenter,
                QString::fromUtf8(Strings::kSummaryProgress).arg(m_shown.nProgress / 10));
        }
    }

    QRect ruler(0, nOver, width(), kRulerHeight);
    painter.fillRect(ruler, palette().window());
    int nRulerRight = width();
    if (m_bMeterOn) {
        nRulerRight -= kMeterWidth;
        DrawMeter(painter, QRect(nRulerRight, nOver, kMeterWidth, kRulerHeight));
    }
    painter.setPen(palette().windowText().color());
    painter.drawLine(0, ruler.bottom(), width(), ruler.bottom());
    if (!m_pDoc || !m_pView || m_pDoc->m_nDataLength < 0)
        return;
    int x0 = WaveOffset();
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setClipRect(QRect(x0, nOver, nRulerRight - x0, kRulerHeight));
    for (const TimeRuler::Tick& t :
         TimeRuler::Ticks(m_pDoc->m_nDisplayStart, CKelvoraView::ColumnsPerFrame(m_shown.nZoom),
                          m_pView->ClientWidth(), m_pDoc->m_nSamplesPerSec)) {
        int x = x0 + t.x;
        int nTop = t.bMajor ? nOver + kRulerHeight / 2 : ruler.bottom() - 3;
        painter.drawLine(x, nTop, x, ruler.bottom());
        if (t.bMajor)
            painter.drawText(x + 2, nOver + kRulerHeight / 2 + 1,
                             QString::fromStdString(t.strText));
    }
}

void NavStripWidget::CenterAt(int x)
{
    if (!m_pDoc || !m_pView || m_pDoc->m_nDataLength < 0)
        return;
    int nBytes = m_pDoc->GetSampleFormat().FrameBytes(m_pDoc->m_nChannels);
    int64_t nFrames = nBytes > 0 ? m_pDoc->m_nDataLength / nBytes : 0;
    m_pView->CenterOn(OverviewStrip::FrameAt(x, width(), nFrames));
    update();
}

void NavStripWidget::mousePressEvent(QMouseEvent* pEvent)
{
    if (!m_bOverviewShown || pEvent->button() != Qt::LeftButton
        || pEvent->position().y() >= kOverviewHeight)
        return;
    m_bDragging = true;
    CenterAt(int(pEvent->position().x()));
}

void NavStripWidget::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (m_bDragging)
        CenterAt(int(pEvent->position().x()));
}

void NavStripWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_bDragging = false;
}
