// SPDX-License-Identifier: MIT
#include "platform/ui/DialogUnits.h"

#include <QFontMetrics>

DialogUnits::DialogUnits(const QFont& font)
{
    QFontMetrics fm(font);
    // The average width over the 52 Latin letters, rounded, as the dialog manager takes it.
    int nWidth = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_nBaseX = (nWidth / 26 + 1) / 2;
    m_nBaseY = fm.height();
    if (m_nBaseX < 1)
        m_nBaseX = 1;
    if (m_nBaseY < 1)
        m_nBaseY = 1;
}

QFont DialogUnits::DialogFont()
{
    QFont font("IPAPGothic");
    // At 9 pt this face's cell is 13 pixels high where the templates' face has 12, which makes
    // the panel's form taller than the pane of a new window and hides its last read-out. At
    // 8.25 pt (11 px at 96 dpi) it has the templates' base units, 7 x 12 pixels.
    font.setPointSizeF(8.25);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
