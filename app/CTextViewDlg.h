// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

// A resizable viewer of a text (template 137): the shortcut-key list. Its read-only edit control
// fills the client area from (5, 5) to the lower right corner and shows the text from its first
// line after every resize. A modeless viewer deletes itself when its window goes and clears its
// owner's shown flag.
class CTextViewDlg : public QDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 137,
        IDC_EDIT = 10000,
    };

    explicit CTextViewDlg(QWidget* pParent = nullptr);
    ~CTextViewDlg() override;

    // Creates the modeless window for the owner; true on success.
    bool CreateViewer(QWidget* pOwner);

    QPlainTextEdit* EditControl() const { return m_pEdit; }

    QString m_strText;
    bool m_bModeless = false;
    bool* m_pbOwnerFlag = nullptr;
    QWidget* m_pOwner = nullptr;

protected:
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void CreateEditControl();
    void ShowFromTop();

    QPlainTextEdit* m_pEdit = nullptr;
    bool m_bEditCreated = false;
};
