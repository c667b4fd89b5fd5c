#pragma once

#include <QFont>
#include <QRect>

// Dialog units of the panel's templates to pixels from the dialog font's metrics: a horizontal
// unit is a quarter of the font's average character width, a vertical unit an eighth of its
// height, so the form keeps its proportions whatever font stands in.
class FormUnits
{
public:
    explicit FormUnits(const QFont& font);
    int X(int nUnits) const { return (nUnits * m_nBaseX + 2) / 4; }
    int Y(int nUnits) const { return (nUnits * m_nBaseY + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }

    // The Japanese UI font that stands in for the templates' "ＭＳ Ｐゴシック" 9 pt: the
    // proportional IPA face, since the panel's narrow labels were laid out for a proportional
    // font and the fixed-pitch one cuts them off.
    static QFont DialogFont();

private:
    int m_nBaseX;
    int m_nBaseY;
};
