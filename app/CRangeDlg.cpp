// SPDX-License-Identifier: MIT
#include "app/CRangeDlg.h"

#include "document/CKelvoraDoc.h"
#include "document/FramePosition.h"
#include "platform/Application.h"
#include "res/Strings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CRangeDlg::CRangeDlg(CKelvoraDoc* pDoc, QWidget* pParent)
    : QDialog(pParent), m_pDoc(pDoc), m_editLeft(new QLineEdit), m_editRight(new QLineEdit)
{
    setWindowTitle(QString::fromUtf8(Strings::kRangeCaption));
    auto* pForm = new QFormLayout;
    pForm->addRow(QString::fromUtf8(Strings::kRangeLeft), m_editLeft);
    pForm->addRow(QString::fromUtf8(Strings::kRangeRight), m_editRight);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CRangeDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CRangeDlg::reject);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(new QLabel(QString::fromUtf8(Strings::kRangeHint)));
    pLayout->addWidget(pButtons);
    if (m_pDoc && m_pDoc->m_nLeft >= 0 && m_pDoc->m_nRight > m_pDoc->m_nLeft) {
        uint32_t nRate = m_pDoc->m_nSamplesPerSec;
        m_editLeft->setText(
            QString::fromStdString(FramePosition::FormatTime(m_pDoc->m_nLeft, nRate)));
        m_editRight->setText(
            QString::fromStdString(FramePosition::FormatTime(m_pDoc->m_nRight, nRate)));
    }
}

bool CRangeDlg::Apply()
{
    if (!m_pDoc)
        return false;
    int64_t nLeft = 0, nRight = 0;
    uint32_t nRate = m_pDoc->m_nSamplesPerSec;
    if (FramePosition::Parse(m_editLeft->text().toStdString(), nRate, nLeft)
        && FramePosition::Parse(m_editRight->text().toStdString(), nRate, nRight)
        && m_pDoc->SetRange(nLeft, nRight))
        return true;
    Application::Get().MessageBox(Strings::kRangeInvalid, Strings::kRangeCaption,
                                  MB::OK | MB::ICONEXCLAMATION);
    return false;
}

void CRangeDlg::accept()
{
    if (Apply())
        QDialog::accept();
}
