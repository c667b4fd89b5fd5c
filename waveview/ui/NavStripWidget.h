// SPDX-License-Identifier: MIT
#pragma once

#include "platform/LevelMeter.h"
#include "platform/SurfaceDC.h"
#include "waveview/OverviewStrip.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class CKelvoraDoc;
class CKelvoraView;
class QPainter;

// The strip above the amplitude scale and the waveform: the overview of the whole file (it can
// be hidden) and the time ruler over the waveform's columns. Its timer starts the document's
// summary once the file is open, keeps it going, shows its progress, and redraws the waveform
// while a coarse zoom waits for it. A click or drag in the overview centres the view there.
class NavStripWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kOverviewHeight = 44;
    static constexpr int kRulerHeight = 18;
    static constexpr int kTimerMs = 40;
    static constexpr int kMeterWidth = 120; // at the right end of the ruler

    // pWave: the waveform's widget, whose columns the ruler lines up with.
    NavStripWidget(CKelvoraDoc* pDoc, CKelvoraView* pView, QWidget* pWave,
                   QWidget* pParent = nullptr);

    void SetOverviewShown(bool bShown);
    bool IsOverviewShown() const { return m_bOverviewShown; }
    // The timer's work: start or resume the summary, repaint what changed.
    void Tick();
    // The level meter's state: what it shows now.
    const MeterDisplay& Meter() const { return m_meter; }
    bool IsMeterShown() const { return m_bMeterOn; }
    // The waveform's left edge in this widget's columns.
    int WaveOffset() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
    void CenterAt(int x);
    bool IsPlaying() const;
    void FollowMeter();
    void DrawMeter(QPainter& painter, const QRect& rc);

    CKelvoraDoc* m_pDoc;
    CKelvoraView* m_pView;
    QWidget* m_pWave;
    QTimer m_timer;
    SurfaceDC m_surface;
    OverviewStrip m_strip;
    bool m_bOverviewShown = true;
    bool m_bDragging = false;
    MeterDisplay m_meter;
    bool m_bMeterOn = false; // shown from a transfer's start until its peaks have fallen
    int m_nLastMode = 0;
    QElapsedTimer m_clock;
    // What the last paint showed, so that the timer repaints only on a change.
    struct Shown
    {
        int64_t nStart = -1, nLeft = -1, nRight = -1, nPlay = -1, nLength = -1, nZoom = 0;
        int nProgress = -1, nOffset = -1, nWaveWidth = -1;
        bool bPlaying = false, bComplete = false;
        bool operator==(const Shown&) const = default;
    };
    Shown Now() const;
    Shown m_shown;
};
