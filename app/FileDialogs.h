// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <string>

// The open and save dialogs of the program.
namespace FileDialogs {
// "Name| pattern| Name| pattern||" into Qt's "Name (pattern);;..." ("*.*" means every file).
QString FilterFromPairs(const std::string& strPairs);
// The save dialog: asks before an existing file is chosen, appends strDefaultExt to a name
// typed without one. Empty when cancelled.
std::string AskSavePath(const std::string& strFilter, const std::string& strDefaultExt);
// File Open's dialog with the document type's filter.
QStringList AskOpenPaths();
// The folder both dialogs start in: that of the file chosen last in either (kept in the settings
// file), else the current folder.
QString LastFolder();
} // namespace FileDialogs
