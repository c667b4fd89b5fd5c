// SPDX-License-Identifier: MIT
#include "waveview/ui/WaveViewWidget.h"

#include "document/CKelvoraDoc.h"
#include "platform/ui/FramePacer.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace {
// During playback at fine zooms the view pages, and moves its bar by about one position, up to a
// hundred times a second; most of those moves leave the thumb on the same pixels. The bar
// repaints for a new value only when its thumb moves.
class ViewScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        if (change == SliderValueChange && m_bPainted && !isSliderDown()
            && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)
            && ThumbRect() == m_shownThumb)
            return;
        QScrollBar::sliderChange(change);
    }

    void paintEvent(QPaintEvent* pEvent) override
    {
        m_shownThumb = ThumbRect();
        m_bPainted = true;
        QScrollBar::paintEvent(pEvent);
    }

private:
    QRect ThumbRect() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider,
                                       this);
    }

    QRect m_shownThumb;
    bool m_bPainted = false;
};

// Passes window events to m_view and carries out what the view asks for through ViewHost. Drawing
// is delayed: InvalidateAll only marks the surface, and the next paintEvent runs the view's full
// pass before copying pixels to the screen. Held keys step from m_keyTimer instead of the system's
// auto-repeat, for as long as KeyStep returns true. Scroll bar actions go to the view first, and
// the thumb is then set to the position the view gave back through SetScrollPos.
constexpr int kFirstRepeatMs = 50; // a short press moves one step
constexpr int kRepeatMs = 15;      // then one step per redraw while held

int ViewKeyOf(int nQtKey)
{
    switch (nQtKey) {
    case Qt::Key_Shift:
        return ViewKey::Shift;
    case Qt::Key_PageUp:
        return ViewKey::PageUp;
    case Qt::Key_PageDown:
        return ViewKey::PageDown;
    case Qt::Key_End:
        return ViewKey::End;
    case Qt::Key_Home:
        return ViewKey::Home;
    case Qt::Key_Left:
        return ViewKey::Left;
    case Qt::Key_Up:
        return ViewKey::Up;
    case Qt::Key_Right:
        return ViewKey::Right;
    case Qt::Key_Down:
        return ViewKey::Down;
    default:
        // The offset keeps other keys apart from the ViewKey codes: Qt's A, 0x41, becomes 0x10041.
        // They are still recorded as held and passed to the view.
        return 0x10000 + nQtKey; // keys the view does not scroll with
    }
}
} // namespace

WaveViewWidget::WaveViewWidget(CKelvoraDoc* pDoc, QWidget* pParent)
    : QWidget(pParent), m_pDoc(pDoc), m_pScrollBar(new ViewScrollBar(Qt::Horizontal, this))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    m_view.SetHost(this);
    if (m_pDoc)
        m_pDoc->AddView(&m_view);
    m_pScrollBar->setRange(0, m_view.m_nScrollMax);
    m_pScrollBar->setFocusPolicy(Qt::NoFocus);
    connect(m_pScrollBar, &QScrollBar::actionTriggered, this, &WaveViewWidget::OnScrollAction);
    // A thumb pressed and released without a drag reports the position it shows.
    connect(m_pScrollBar, &QScrollBar::sliderPressed, this,
            [this] { m_nTrackPos = m_pScrollBar->sliderPosition(); });
    connect(m_pScrollBar, &QScrollBar::sliderReleased, this, &WaveViewWidget::OnScrollReleased);
    m_keyTimer.setSingleShot(false);
    connect(&m_keyTimer, &QTimer::timeout, this, &WaveViewWidget::OnKeyTimer);
    m_passTimer.setSingleShot(true);
    m_passTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_passTimer, &QTimer::timeout, this, [this] {
        m_passThrottle.Due(m_clock.elapsed(), true);
        m_view.Redraw();
    });
    m_clock.start();
}

WaveViewWidget::~WaveViewWidget()
{
    m_keyTimer.stop();
    m_passTimer.stop();
    if (m_pDoc && m_view.GetDocument() == m_pDoc)
        m_pDoc->RemoveView(&m_view);
}

void WaveViewWidget::ShowRect(const SurfaceRect& rc)
{
    // During the full pass the running paintEvent shows the result itself; an update here would
    // only queue another paint. The right and bottom of rc are exclusive.
    if (!m_bPainting)
        update(QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top));
}

void WaveViewWidget::InvalidateAll()
{
    m_bNeedsPaint = true;
    update();
}

bool WaveViewWidget::RedrawAtFrame(int nFrames)
{
    const int64_t nNow = m_clock.elapsed();
    m_passThrottle.SetInterval(nFrames * FramePacer::FrameMs(this));
    if (m_passThrottle.Due(nNow, false)) {
        m_passTimer.stop(); // this pass draws the latest state
        return false;
    }
    // The next move usually comes within the frame after the pass is due and draws it, without a
    // wake-up of its own; the timer draws the last one when none follows.
    if (!m_passTimer.isActive())
        m_passTimer.start(int(m_passThrottle.MsUntilDue(nNow) + FramePacer::FrameMs(this)));
    return true;
}

void WaveViewWidget::SetScrollRange(int nMax)
{
    // Blocked so that a range set by the view is not reported back as a change by the user.
    QSignalBlocker block(m_pScrollBar);
    m_pScrollBar->setRange(0, nMax);
    // A page is a twentieth of the range and at least 1: 1000 gives 50, and 10 gives 1.
    m_pScrollBar->setPageStep(std::max(1, nMax / 20));
}

void WaveViewWidget::SetScrollPos(int nPos)
{
    QSignalBlocker block(m_pScrollBar);
    // Kept apart from the bar's own value, because the scroll handlers put the thumb back to it
    // after each action.
    m_nScrollPos = nPos;
    m_pScrollBar->setValue(nPos);
}

bool WaveViewWidget::IsKeyDown(int nKey) const
{
    // Shift has its own flag because it is also read from the modifiers of other key events.
    return nKey == ViewKey::Shift ? m_bShift : m_heldKeys.contains(nKey);
}

void WaveViewWidget::paintEvent(QPaintEvent* pEvent)
{
    if (m_bNeedsPaint) {
        // Cleared before the pass, so that an InvalidateAll made during PaintAll is not lost and
        // leads to another paint.
        m_bNeedsPaint = false;
        m_bPainting = true;
        m_view.PaintAll();
        m_bPainting = false;
    }
    QPainter painter(this);
    // The image shares the surface's pixels without a copy, so it has to be built after PaintAll
    // and the surface must outlive it.
    QImage image(reinterpret_cast<const uchar*>(m_surface.Bits()), m_surface.Width(),
                 m_surface.Height(), m_surface.BytesPerLine(), QImage::Format_RGB32);
    QRect rc = pEvent->rect() & QRect(0, 0, m_surface.Width(), m_surface.Height());
    if (!rc.isEmpty())
        painter.drawImage(rc.topLeft(), image, rc);
}

void WaveViewWidget::resizeEvent(QResizeEvent*)
{
    int nBar = m_pScrollBar->sizeHint().height();
    // A window lower than its scroll bar gets a surface of height 0, not a negative one.
    int nHeight = std::max(height() - nBar, 0);
    m_pScrollBar->setGeometry(0, nHeight, width(), nBar);
    // New dimensions need a full pass, while an unchanged size keeps the pixels already drawn.
    if (m_surface.Width() != width() || m_surface.Height() != nHeight) {
        m_surface.Resize(width(), nHeight);
        InvalidateAll();
    }
}

void WaveViewWidget::mousePressEvent(QMouseEvent* pEvent)
{
    int x = int(pEvent->position().x());
    if (pEvent->button() == Qt::LeftButton && (pEvent->modifiers() & Qt::ShiftModifier))
        m_view.OnShiftLButtonDown(x);
    else if (pEvent->button() == Qt::LeftButton)
        m_view.OnLButtonDown(x);
    else if (pEvent->button() == Qt::RightButton)
        m_view.OnRButtonDown(x);
}

void WaveViewWidget::mouseMoveEvent(QMouseEvent* pEvent)
{
    m_view.OnMouseMove(int(pEvent->position().x()));
}

void WaveViewWidget::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() == Qt::LeftButton || pEvent->button() == Qt::RightButton)
        m_view.OnButtonUp();
}

void WaveViewWidget::mouseDoubleClickEvent(QMouseEvent* pEvent)
{
    // Only the left button's double click means something; a right one is not a press either.
    if (pEvent->button() == Qt::LeftButton)
        m_view.OnLButtonDblClk();
}

void WaveViewWidget::keyPressEvent(QKeyEvent* pEvent)
{
    m_bShift = pEvent->modifiers() & Qt::ShiftModifier;
    // The modifiers sent with Shift's own press may not include Shift yet, so the key itself
    // decides.
    if (pEvent->key() == Qt::Key_Shift)
        m_bShift = true;
    if (pEvent->isAutoRepeat())
        return; // the held key steps from the timer
    // Returns before the key is recorded, so Space neither counts as held nor stops a key that is
    // stepping.
    if (pEvent->key() == Qt::Key_Space && pEvent->modifiers() == Qt::NoModifier) {
        m_view.TogglePlay();
        return;
    }
    int nKey = ViewKeyOf(pEvent->key());
    // Recorded before OnKeyDown, so that IsKeyDown already answers true if the view asks during
    // the call.
    m_heldKeys.insert(nKey);
    // The newest key takes over the stepping: its first repeat waits the full 50 ms, and if
    // OnKeyDown returns false, nothing steps.
    m_keyTimer.stop();
    if (m_view.OnKeyDown(nKey, 1))
        m_keyTimer.start(kFirstRepeatMs);
}

void WaveViewWidget::keyReleaseEvent(QKeyEvent* pEvent)
{
    if (pEvent->isAutoRepeat())
        return;
    if (pEvent->key() == Qt::Key_Shift)
        m_bShift = false;
    else
        m_bShift = pEvent->modifiers() & Qt::ShiftModifier;
    // The timer is not stopped here; it ends at the tick where KeyStep returns false.
    m_heldKeys.remove(ViewKeyOf(pEvent->key()));
}

void WaveViewWidget::wheelEvent(QWheelEvent* pEvent)
{
    // A notch is 120 eighths of a degree; fine-grained wheels add up to whole notches.
    QPoint delta = pEvent->angleDelta();
    // Sideways movement counts only when there is no vertical movement.
    m_nWheelRest += delta.y() != 0 ? delta.y() : delta.x();
    // Two turns of 80 add up to 160, which is one notch with 40 left over. Division rounds towards
    // zero, so -50 gives no notch and stays in the rest.
    int nNotches = m_nWheelRest / 120;
    m_nWheelRest -= nNotches * 120;
    Qt::KeyboardModifiers mods = pEvent->modifiers();
    if (nNotches != 0)
        m_view.OnWheel(nNotches, mods & Qt::ControlModifier, mods & Qt::ShiftModifier,
                       int(pEvent->position().x()));
    pEvent->accept();
}

void WaveViewWidget::focusOutEvent(QFocusEvent* pEvent)
{
    // Releases that happen elsewhere never reach us: nothing stays held.
    m_heldKeys.clear();
    m_bShift = false;
    QWidget::focusOutEvent(pEvent);
}

void WaveViewWidget::OnKeyTimer()
{
    if (!m_view.KeyStep())
        m_keyTimer.stop();
    else if (m_keyTimer.interval() != kRepeatMs)
        m_keyTimer.setInterval(kRepeatMs);
}

void WaveViewWidget::OnScrollAction(int nAction)
{
    int nCode = ScrollCode::EndScroll;
    switch (nAction) {
    case QAbstractSlider::SliderSingleStepSub:
        nCode = ScrollCode::LineLeft;
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        nCode = ScrollCode::LineRight;
        break;
    case QAbstractSlider::SliderPageStepSub:
        nCode = ScrollCode::PageLeft;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        nCode = ScrollCode::PageRight;
        break;
    case QAbstractSlider::SliderMove:
        nCode = ScrollCode::ThumbTrack;
        break;
    case QAbstractSlider::SliderToMinimum:
        nCode = ScrollCode::Left;
        break;
    case QAbstractSlider::SliderToMaximum:
        nCode = ScrollCode::Right;
        break;
    default:
        return;
    }
    // Qt sends actionTriggered after moving sliderPosition but before changing value, so this is
    // the position the action asks for, and setting it below replaces that request.
    int nPos = m_pScrollBar->sliderPosition();
    if (nCode == ScrollCode::ThumbTrack)
        m_nTrackPos = nPos;
    m_view.OnHScroll(nCode, unsigned(nPos));
    // The bar shows where the view went, not where the action alone would take it.
    m_pScrollBar->setSliderPosition(m_nScrollPos);
}

void WaveViewWidget::OnScrollReleased()
{
    // The dragged position comes from m_nTrackPos, because OnScrollAction has already moved the
    // thumb to where the view went.
    m_view.OnHScroll(ScrollCode::ThumbPosition, unsigned(m_nTrackPos));
    m_view.OnHScroll(ScrollCode::EndScroll, 0);
    // With tracking on, Qt's default, setSliderPosition triggers a SliderMove action; unblocked,
    // it would re-enter OnScrollAction as another drag.
    QSignalBlocker block(m_pScrollBar);
    m_pScrollBar->setSliderPosition(m_nScrollPos);
}
