// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageBox.h"

// The engine's message boxes as QMessageBox over the active window: icon and buttons from the
// MB:: flags, the caption "Qorin" when the box has none of its own.
class WidgetMessageBoxes : public MessageBoxes
{
public:
    int Show(const std::string& strText, const std::string& strCaption, unsigned nFlags) override;
};
