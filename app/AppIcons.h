// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The editor's pictures: icons 128 (the application) and 143 (the version dialog's second
// icon), and the tool bar buttons of bitmap 128.
namespace AppIcons {
QIcon Icon(int nID);
QIcon ToolBarButton(int nIndex); // n-th picture of bitmap 128
} // namespace AppIcons
