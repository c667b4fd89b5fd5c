// SPDX-License-Identifier: MIT
#include "app/CTextViewDlg.h"

#include "platform/ui/DialogUnits.h"
#include "res/DialogTemplates.h"

#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>

// Shows a read-only text in an edit control that follows the dialog's size. The owner sets
// m_strText, m_bModeless and m_pbOwnerFlag before CreateViewer, which sizes the window from the
// template, builds the edit and shows it. Later resizes go back through CreateEditControl for the
// layout alone.
CTextViewDlg::CTextViewDlg(QWidget* pParent) : QDialog(pParent)
{
    setFont(DialogUnits::DialogFont());
    setSizeGripEnabled(false);
}

CTextViewDlg::~CTextViewDlg()
{
    // The flag is written through the owner's pointer, so it must outlive a modeless viewer.
    if (m_bModeless && m_pbOwnerFlag)
        *m_pbOwnerFlag = false;
}

bool CTextViewDlg::CreateViewer(QWidget* pOwner)
{
    m_pOwner = pOwner;
    const DialogTemplates::Template* pTemplate = DialogTemplates::Find(IDD);
    if (!pTemplate)
        return false;
    DialogUnits du(font());
    setWindowTitle(QString::fromUtf8(pTemplate->pszCaption));
    setGeometry(du.Rect(pTemplate->x, pTemplate->y, pTemplate->cx, pTemplate->cy));
    // Escape, Enter and the close box end a modeless viewer through done(), which deletes it.
    if (m_bModeless)
        setAttribute(Qt::WA_DeleteOnClose);
    CreateEditControl();
    show();
    return true;
}

void CTextViewDlg::CreateEditControl()
{
    if (!m_pEdit) {
        m_pEdit = new QPlainTextEdit(this);
        m_pEdit->setObjectName(QString::number(IDC_EDIT));
        m_pEdit->setReadOnly(true);
        m_pEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
        // A list longer or wider than the window scrolls, with its bars as any viewer has them.
        m_pEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_pEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The tab stops of a multi-line edit control: every 32 dialog units.
        m_pEdit->setTabStopDistance(DialogUnits(font()).X(32));
        m_pEdit->setPlainText(m_strText);
    }
    m_pEdit->setGeometry(5, 5, qMax(0, width() - 5), qMax(0, height() - 5));
    ShowFromTop();
    m_bEditCreated = true;
}

void CTextViewDlg::ShowFromTop()
{
    // Moving the cursor to the start also drops any selection.
    QTextCursor cursor = m_pEdit->textCursor();
    cursor.movePosition(QTextCursor::Start);
    m_pEdit->setTextCursor(cursor);
    m_pEdit->verticalScrollBar()->setValue(0);
    m_pEdit->horizontalScrollBar()->setValue(0);
}

void CTextViewDlg::resizeEvent(QResizeEvent* pEvent)
{
    QDialog::resizeEvent(pEvent);
    // Keeps a resize from building the edit before CreateViewer does.
    if (m_bEditCreated)
        CreateEditControl();
}
