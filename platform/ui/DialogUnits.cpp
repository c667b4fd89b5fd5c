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
    font.setPointSize(9);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
