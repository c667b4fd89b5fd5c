#include "panel/ui/CStartPosDlg.h"

#include "platform/ui/DialogUnits.h"
#include "res/DialogTemplates.h"
#include "res/PanelTemplates.h"

#include <QLabel>
#include <QPushButton>

using DialogTemplates::Kind;

CStartPosDlg::CStartPosDlg(QWidget* pParent) : QDialog(pParent)
{
    const DialogTemplates::Template* pTemplate = DialogTemplates::Find(146);
    setFont(DialogUnits::DialogFont());
    DialogUnits units(font());
    setWindowTitle(QString::fromUtf8(pTemplate->pszCaption));
    setFixedSize(units.X(pTemplate->cx), units.Y(pTemplate->cy));
    for (size_t i = 0; i < pTemplate->nItemCount; ++i) {
        const DialogTemplates::Item& item = pTemplate->pItems[i];
        QString strText = QString::fromUtf8(item.pszText);
        QWidget* pControl = nullptr;
        if (item.kind == Kind::Static) {
            pControl = new QLabel(strText, this);
        } else {
            auto* pButton = new QPushButton(strText, this);
            bool bDefault = item.kind == Kind::DefaultButton;
            pButton->setAutoDefault(bDefault);
            pButton->setDefault(bDefault);
            int nID = item.nID;
            connect(pButton, &QPushButton::clicked, this, [this, nID] { done(nID); });
            pControl = pButton;
        }
        pControl->setGeometry(units.Rect(item.x, item.y, item.cx, item.cy));
        if (item.nID != -1)
            pControl->setObjectName(QString::number(item.nID));
    }
    if (QWidget* pCancel = Control(PanelTemplates::IDC_STARTPOS_CANCEL))
        pCancel->setFocus();
}

QWidget* CStartPosDlg::Control(int nID) const
{
    return findChild<QWidget*>(QString::number(nID), Qt::FindDirectChildrenOnly);
}

void CStartPosDlg::reject()
{
    done(PanelTemplates::IDC_STARTPOS_CANCEL);
}
