// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class CKelvoraDoc;
class QLineEdit;

// 編集 → 範囲を指定: Left and Right typed as times (h:m:s.ms) or frames. The fields open with
// the current selection, selected, so typing replaces it. OK sets the markers; a field that does
// not parse, or a range that is empty or leaves the file, keeps the dialog open with a message
// that names the field, which then has the focus.
class CRangeDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CRangeDlg(CKelvoraDoc* pDoc, QWidget* pParent = nullptr);

    QLineEdit* LeftEdit() const { return m_editLeft; }
    QLineEdit* RightEdit() const { return m_editRight; }
    // The OK button's work: true when the markers were set.
    bool Apply();

protected:
    void accept() override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void Point(QLineEdit* pEdit);

    CKelvoraDoc* m_pDoc;
    QLineEdit* m_editLeft;
    QLineEdit* m_editRight;
};
