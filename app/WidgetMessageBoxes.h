#pragma once

#include "platform/MessageBox.h"

class QWidget;

// The engine's message boxes as QMessageBox: icon and buttons from the MB:: flags, the caption
// "Qorin" when the box has none of its own.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    explicit WidgetMessageBoxes(QWidget* pOwner = nullptr) : m_pOwner(pOwner) {}
    int Show(const std::string& strText, const std::string& strCaption, unsigned nFlags) override;

private:
    QWidget* m_pOwner;
};
