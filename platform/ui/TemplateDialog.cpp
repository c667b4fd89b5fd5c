// SPDX-License-Identifier: MIT
#include "platform/ui/TemplateDialog.h"

#include "platform/ui/DialogUnits.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

TemplateDialog::TemplateDialog(int nTemplateID, QWidget* pParent)
    : QDialog(pParent), m_pTemplate(DialogTemplates::Find(nTemplateID))
{
    setFont(DialogUnits::DialogFont());
    DialogUnits du(font());
    if (m_pTemplate) {
        setWindowTitle(QString::fromUtf8(m_pTemplate->pszCaption));
        resize(du.X(m_pTemplate->cx), du.Y(m_pTemplate->cy));
    }
}

void TemplateDialog::CreateControls()
{
    if (!m_pTemplate)
        return;
    using DialogTemplates::Kind;
    DialogUnits du(font());
    QButtonGroup* pGroup = nullptr;
    for (size_t i = 0; i < m_pTemplate->nItemCount; ++i) {
        const DialogTemplates::Item& it = m_pTemplate->pItems[i];
        QString strText = QString::fromUtf8(it.pszText ? it.pszText : "");
        QWidget* pWidget = nullptr;
        switch (it.kind) {
        case Kind::Static:
            pWidget = new QLabel(strText, this);
            break;
        case Kind::Icon: {
            auto* pLabel = new QLabel(this);
            pLabel->setPixmap(IconPicture(it.nID));
            pWidget = pLabel;
            break;
        }
        case Kind::Button:
        case Kind::DefaultButton: {
            auto* pButton = new QPushButton(strText, this);
            pButton->setAutoDefault(false);
            pButton->setDefault(it.kind == Kind::DefaultButton);
            int nID = it.nID;
            connect(pButton, &QPushButton::clicked, this, [this, nID] {
                if (nID == 1)
                    OnOK();
                else if (nID == 2)
                    OnCancel();
                else
                    OnButton(nID);
            });
            pWidget = pButton;
            break;
        }
        case Kind::Edit: {
            QLineEdit* pEdit = MakeEdit(it.nID);
            pEdit->setParent(this);
            pEdit->setReadOnly(it.nStyle & DialogTemplates::ReadOnly);
            pWidget = pEdit;
            break;
        }
        case Kind::Radio: {
            auto* pRadio = new QRadioButton(strText, this);
            if ((it.nStyle & DialogTemplates::Group) || !pGroup) {
                pGroup = new QButtonGroup(this);
                m_groups[it.nID] = pGroup;
            }
            pGroup->addButton(pRadio, static_cast<int>(pGroup->buttons().size()));
            pWidget = pRadio;
            break;
        }
        }
        if (it.kind != Kind::Radio && (it.nStyle & DialogTemplates::Group))
            pGroup = nullptr;
        // Icons keep their 32 x 32 picture; everything else takes the template's size.
        QRect r = du.Rect(it.x, it.y, it.cx, it.cy);
        if (it.kind == Kind::Icon)
            r.setSize(QSize(32, 32));
        pWidget->setGeometry(r);
        if (it.nID >= 0) {
            pWidget->setObjectName(QString::number(it.nID));
            m_controls[it.nID] = pWidget;
        }
    }
    // Tab order follows the template.
    QWidget* pPrev = nullptr;
    for (QObject* pChild : children()) {
        auto* pWidget = qobject_cast<QWidget*>(pChild);
        if (!pWidget || !(pWidget->focusPolicy() & Qt::TabFocus))
            continue;
        if (pPrev)
            setTabOrder(pPrev, pWidget);
        pPrev = pWidget;
    }
}

int TemplateDialog::DoModal()
{
    int nResult = exec();
    return nResult == QDialog::Rejected ? 2 : nResult;
}

QWidget* TemplateDialog::Control(int nID) const
{
    auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* TemplateDialog::Edit(int nID) const
{
    return qobject_cast<QLineEdit*>(Control(nID));
}

int TemplateDialog::RadioIndex(int nFirstID) const
{
    auto it = m_groups.find(nFirstID);
    return it == m_groups.end() ? -1 : it->second->checkedId();
}

void TemplateDialog::SetRadioIndex(int nFirstID, int nIndex)
{
    auto it = m_groups.find(nFirstID);
    if (it == m_groups.end())
        return;
    QButtonGroup* pGroup = it->second;
    pGroup->setExclusive(false);
    for (QAbstractButton* pButton : pGroup->buttons())
        pButton->setChecked(pGroup->id(pButton) == nIndex);
    pGroup->setExclusive(true);
}

void TemplateDialog::reject()
{
    OnCancel();
}

QLineEdit* TemplateDialog::MakeEdit(int)
{
    return new QLineEdit;
}

QPixmap TemplateDialog::IconPicture(int) const
{
    return {};
}

void TemplateDialog::OnOK()
{
    done(1);
}

void TemplateDialog::OnCancel()
{
    done(2);
}

void TemplateDialog::OnButton(int nID)
{
    done(nID);
}
