// SPDX-License-Identifier: MIT
#include "panel/ui/MemoriWidget.h"

#include "document/CKelvoraDoc.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>

// Puts the scale's surface on screen and gives the pane a scroll bar once SetHScrollRange has run.
// LayOut splits the height between bar and scale and clears m_bSurfaceFresh, so the next paint
// draws through OnDraw. SurfaceChanged sets the flag, and the paint it requests only copies
// pixels.
MemoriWidget::MemoriWidget(CKelvoraDoc* pDoc, QWidget* pParent)
    : QWidget(pParent), m_pScrollBar(new QScrollBar(Qt::Horizontal, this))
{
    // The view list entry is made by the frame; the link back is needed before that.
    m_scale.m_pDocument = pDoc;
    m_scale.SetHost(this);
    m_pScrollBar->hide(); // until the first update gives the pane its scroll bar
    setAttribute(Qt::WA_OpaquePaintEvent);
    LayOut();
}

MemoriWidget::~MemoriWidget()
{
    m_scale.SetHost(nullptr);
    if (DocumentBase* pDoc = m_scale.GetDocument())
        pDoc->RemoveView(&m_scale);
}

void MemoriWidget::LayOut()
{
    // isHidden rather than isVisible: a bar that has been shown inside a window not yet on screen
    // must already get its height.
    int nBar = m_pScrollBar->isHidden() ? 0 : m_pScrollBar->sizeHint().height();
    if (nBar > height())
        nBar = height();
    m_pScrollBar->setGeometry(0, height() - nBar, width(), nBar);
    m_scale.OnSize(width(), height() - nBar);
    m_bSurfaceFresh = false;
}

void MemoriWidget::SetHScrollRange(int nMin, int nMax)
{
    m_pScrollBar->setRange(nMin, nMax);
    m_pScrollBar->show();
    LayOut();
    update();
}

void MemoriWidget::SurfaceChanged()
{
    // A report made during OnDraw must not call update(), or every paint would request another.
    if (m_bInPaint)
        return;
    m_bSurfaceFresh = true;
    update();
}

void MemoriWidget::paintEvent(QPaintEvent*)
{
    if (!m_bSurfaceFresh) {
        m_bInPaint = true;
        m_scale.OnDraw();
        m_bInPaint = false;
    }
    m_bSurfaceFresh = false;
    SurfaceDC& surface = m_scale.Surface();
    QPainter painter(this);
    if (surface.Width() > 0 && surface.Height() > 0) {
        // QImage wraps the surface's memory without copying it, so the bits must stay in place
        // until drawImage returns.
        QImage image(reinterpret_cast<const uchar*>(surface.Bits()), surface.Width(),
                     surface.Height(), surface.BytesPerLine(), QImage::Format_RGB32);
        painter.drawImage(0, 0, image);
    }
}

void MemoriWidget::resizeEvent(QResizeEvent* pEvent)
{
    LayOut();
    QWidget::resizeEvent(pEvent);
}
