// SPDX-License-Identifier: MIT
#include "app/CUndoBudgetDlg.h"

#include "document/UndoHistory.h"
#include "platform/UserSettings.h"
#include "res/AppStrings.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cstdlib>

namespace {
// Lets the user choose between an automatic undo budget and a fixed limit, and keeps the choice in
// the settings. The constructor shows the present use and the default, and picks the radio button
// from the stored byte count. OK runs Apply, which stores the limit in bytes or removes the key; a
// missing key, like a value of zero or less, means automatic.
constexpr qint64 kMB = 1 << 20;

QString Key()
{
    return QString("%1/%2").arg(UserSettings::kUndoGroup, UserSettings::kUndoBudgetKey);
}

// Each %s is replaced; a format without one comes back unchanged.
QString Text(const char* pszFormat, const QString& strArg)
{
    return QString::fromUtf8(pszFormat).replace("%s", strArg);
}
} // namespace

CUndoBudgetDlg::CUndoBudgetDlg(QWidget* pParent)
    : QDialog(pParent), m_pUse(new QLabel), m_pAuto(new QRadioButton),
      m_pLimit(new QRadioButton(QString::fromUtf8(AppStrings::kUndoBudgetLimit))),
      m_pMegabytes(new QSpinBox)
{
    setWindowTitle(QString::fromUtf8(AppStrings::kUndoBudgetCaption));
    m_pUse->setText(Text(AppStrings::kUndoBudgetUse, Megabytes(UndoHistory::FolderUse())));
    const qint64 nDefault = UndoHistory::DefaultBudget();
    m_pAuto->setText(Text(AppStrings::kUndoBudgetAuto, Megabytes(nDefault)));
    auto* pGroup = new QButtonGroup(this);
    pGroup->addButton(m_pAuto);
    pGroup->addButton(m_pLimit);
    // Up to 1 TiB, in whole megabytes.
    m_pMegabytes->setRange(1, 1 << 20);
    m_pMegabytes->setSuffix(QString::fromUtf8(AppStrings::kUndoBudgetUnit));

    // A missing key reads as 0, and so does text that is not a number.
    const qint64 nSet = QSettings().value(Key(), 0).toLongLong();
    m_pLimit->setChecked(nSet > 0);
    m_pAuto->setChecked(nSet <= 0);
    // Whole megabytes only, and at least 1: 1572864 bytes shows as 1, and so does 524288. On
    // automatic the box starts from the default budget.
    m_pMegabytes->setValue(
        static_cast<int>(std::max<qint64>((nSet > 0 ? nSet : nDefault) / kMB, 1)));
    // Set by hand because the toggled connection is made after the buttons got their initial
    // state.
    m_pMegabytes->setEnabled(nSet > 0);
    connect(m_pLimit, &QRadioButton::toggled, m_pMegabytes, &QSpinBox::setEnabled);

    auto* pLimitRow = new QHBoxLayout;
    pLimitRow->addWidget(m_pLimit);
    pLimitRow->addWidget(m_pMegabytes);
    pLimitRow->addStretch(1);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CUndoBudgetDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CUndoBudgetDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pUse);
    pLayout->addWidget(m_pAuto);
    pLayout->addLayout(pLimitRow);
    // This row appears only when the variable is set and not empty, and shows its text unparsed.
    if (const char* psz = std::getenv("QORIN_UNDO_BUDGET"); psz && *psz)
        pLayout->addWidget(
            new QLabel(Text(AppStrings::kUndoBudgetFromEnvironment, QString::fromLocal8Bit(psz))));
    pLayout->addWidget(pButtons);
}

// One decimal is kept, so 1572864 bytes reads as 1.5 and the unit.
QString CUndoBudgetDlg::Megabytes(qint64 nBytes)
{
    return QString::number(double(nBytes) / double(kMB), 'f', 1)
           + QString::fromUtf8(AppStrings::kUndoBudgetUnit);
}

void CUndoBudgetDlg::Apply()
{
    QSettings settings;
    if (m_pLimit->isChecked())
        settings.setValue(Key(), qint64(m_pMegabytes->value()) * kMB);
    else
        settings.remove(Key());
    // The engine reads the file itself, at the next edit of any instance.
    settings.sync();
}

void CUndoBudgetDlg::accept()
{
    Apply();
    QDialog::accept();
}
