// SPDX-License-Identifier: MIT
#include "app/CVersionDlg.h"

#include "app/AppIcons.h"

#include <QLineEdit>
#include <QPixmap>
#include <QSettings>

CVersionDlg::CVersionDlg(QWidget* pParent) : TemplateDialog(IDD, pParent)
{
    m_strHomePage = QSettings().value("HomePage", QString()).toString().toStdString();
    CreateControls();
}

int CVersionDlg::DoModal()
{
    if (QLineEdit* pEdit = Edit(IDC_HOMEPAGE))
        pEdit->setText(QString::fromStdString(m_strHomePage));
    return TemplateDialog::DoModal();
}

QPixmap CVersionDlg::IconPicture(int nID) const
{
    return AppIcons::Icon(nID).pixmap(32, 32);
}
