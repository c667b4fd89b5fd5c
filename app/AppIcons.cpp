// SPDX-License-Identifier: MIT
#include "app/AppIcons.h"

#include "res/ToolBarBitmap.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <cmath>

namespace {
// A waveform on a dark panel: the application's icon.
QPixmap ApplicationPicture()
{
    // A new pixmap has undefined contents, so it is filled before painting; the corners outside
    // the rounded panel stay transparent.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 96));
    p.setPen(QPen(Qt::black, 1));
    // The half-pixel inset puts the 1-wide outline exactly on pixel rows and columns 1 and 30,
    // which keeps it sharp.
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
    p.setPen(QPen(QColor(0, 255, 0), 1.5));
    QPainterPath path;
    for (int x = 4; x <= 28; ++x) {
        // A sine that fades to the right, starting on the centre line: x = 4 gives y = 16, x = 7
        // about 7.7. It is subtracted because y grows downwards; by x = 28 the swing has shrunk
        // from 10 to about 2.4.
        double y = 16 - 10 * std::sin((x - 4) * 0.55) * std::exp(-(x - 4) * 0.06);
        if (x == 4)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    p.drawPath(path);
    p.setPen(QPen(QColor(255, 255, 0), 1));
    p.drawLine(QPointF(4, 16), QPointF(28, 16));
    return pm;
}

// A loudspeaker: the second icon of the version dialog.
QPixmap SpeakerPicture()
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(192, 192, 192));
    QPolygonF cone;
    cone << QPointF(4, 12) << QPointF(10, 12) << QPointF(18, 5) << QPointF(18, 27)
         << QPointF(10, 20) << QPointF(4, 20);
    p.drawPolygon(cone);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 128), 2));
    // Qt counts arc angles in sixteenths of a degree from three o'clock, so both arcs run from -60
    // to +60 degrees and open towards the cone.
    p.drawArc(QRectF(14, 10, 8, 12), -60 * 16, 120 * 16);
    p.drawArc(QRectF(14, 6, 14, 20), -60 * 16, 120 * 16);
    return pm;
}
} // namespace

namespace AppIcons {
QIcon Icon(int nID)
{
    return QIcon(nID == 143 ? SpeakerPicture() : ApplicationPicture());
}

QIcon ToolBarButton(int nIndex)
{
    using namespace ToolBarBitmap;
    QImage img(kWidth, kHeight, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // An index outside the table leaves the image fully transparent.
    if (nIndex >= 0 && static_cast<size_t>(nIndex) < kPictureCount) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                img.setPixel(x, y, PaletteColor(kPictures[nIndex][y][x]));
        }
    }
    return QIcon(QPixmap::fromImage(img));
}
} // namespace AppIcons
