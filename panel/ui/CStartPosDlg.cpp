// SPDX-License-Identifier: MIT
#include "panel/ui/CStartPosDlg.h"

#include "res/PanelTemplates.h"

// Creates the controls first, because the fixed size and the focus on cancel depend on them.
CStartPosDlg::CStartPosDlg(QWidget* pParent) : TemplateDialog(IDD, pParent)
{
    CreateControls();
    setFixedSize(size());
    if (QWidget* pCancel = Control(PanelTemplates::IDC_STARTPOS_CANCEL))
        pCancel->setFocus();
}
