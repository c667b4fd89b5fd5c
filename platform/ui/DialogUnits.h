// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QRect>

// Dialog units to pixels from a dialog font's metrics, so every template keeps its proportions
// whatever the font: a horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font);
    int X(int nUnits) const { return (nUnits * m_nBaseX + 2) / 4; }
    int Y(int nUnits) const { return (nUnits * m_nBaseY + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

    // The Japanese UI font that stands in for the templates' "ＭＳ Ｐゴシック" 9 pt: the
    // proportional IPA face, since the templates were laid out for a proportional font and the
    // fixed-pitch one cuts their narrow labels off, at the size that gives the templates' units.
    static QFont DialogFont();

private:
    int m_nBaseX;
    int m_nBaseY;
};
