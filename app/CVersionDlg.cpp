#include "app/CVersionDlg.h"

#include <QLineEdit>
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
