// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/TemplateDialog.h"

#include <string>

// The version dialog (template 100), shown modally by command 57664.
class CVersionDlg : public TemplateDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 100,
        IDC_HOMEPAGE = 1003,
    };

    explicit CVersionDlg(QWidget* pParent = nullptr);
    int DoModal();

    // The maker's home page, from the setting "HomePage" (empty unless set).
    std::string m_strHomePage;

protected:
    QPixmap IconPicture(int nID) const override;
};
