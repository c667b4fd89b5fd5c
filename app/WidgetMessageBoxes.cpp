// SPDX-License-Identifier: MIT
#include "app/WidgetMessageBoxes.h"

#include "res/AppStrings.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

int WidgetMessageBoxes::Show(const std::string& strText, const std::string& strCaption,
                             unsigned nFlags)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(
        QString::fromUtf8(strCaption.empty() ? AppStrings::kAppTitle : strCaption.c_str()));
    box.setText(QString::fromStdString(strText));
    switch (nFlags & 0xF0) {
    case MB::ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB::ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB::ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB::ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    switch (nFlags & 0x0F) {
    case MB::OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        break;
    case MB::YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MB::YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Cancel:
        return MB::IDCANCEL;
    case QMessageBox::Yes:
        return MB::IDYES;
    case QMessageBox::No:
        return MB::IDNO;
    case QMessageBox::Ok:
        return MB::IDOK;
    default:
        // Escape or the close box: the box's cancel answer where it has one.
        switch (nFlags & 0x0F) {
        case MB::OKCANCEL:
        case MB::YESNOCANCEL:
            return MB::IDCANCEL;
        case MB::YESNO:
            return MB::IDNO;
        default:
            return MB::IDOK;
        }
    }
}
