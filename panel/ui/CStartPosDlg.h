// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/TemplateDialog.h"

// Asks where a recording is to start when no Left marker is set (template 146). The modal run
// returns the id of the button that ended it: 1 "ファイル先端", 3 "ファイル終端", 4 "表示の左端",
// 2 "ｷｬﾝｾﾙ", which is the default button and also the answer of Escape and the close box.
class CStartPosDlg : public TemplateDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 146,
    };

    explicit CStartPosDlg(QWidget* pParent = nullptr);
};
