// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

class QLabel;
class QRadioButton;
class QSpinBox;

// 編集 → 元に戻す領域の上限: the disk budget of every file's undo data, kept in the settings
// file (automatic, or a number of megabytes). Shows what the data takes now and what the
// automatic budget comes to.
class CUndoBudgetDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CUndoBudgetDlg(QWidget* pParent = nullptr);

    QLabel* UseLabel() const { return m_pUse; }
    QRadioButton* AutoButton() const { return m_pAuto; }
    QRadioButton* LimitButton() const { return m_pLimit; }
    QSpinBox* LimitBox() const { return m_pMegabytes; }
    // The OK button's work: the choice written to the settings file.
    void Apply();

    // Bytes as the dialog shows them ("12.5MB").
    static QString Megabytes(qint64 nBytes);

protected:
    void accept() override;

private:
    QLabel* m_pUse;
    QRadioButton* m_pAuto;
    QRadioButton* m_pLimit;
    QSpinBox* m_pMegabytes;
};
