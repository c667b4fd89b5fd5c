#include "panel/ui/FormUnits.h"

#include "res/PanelTemplates.h"

#include <QFontMetrics>

FormUnits::FormUnits(const QFont& font)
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

QFont FormUnits::DialogFont()
{
    QFont font("IPAPGothic");
    font.setPointSize(PanelTemplates::kFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
