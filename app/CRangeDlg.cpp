// SPDX-License-Identifier: MIT
#include "app/CRangeDlg.h"

#include "document/CKelvoraDoc.h"
#include "document/FramePosition.h"
#include "platform/Application.h"
#include "platform/Format.h"
#include "platform/Pcm.h"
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
    const int B = BytesPerFrame(m_pDoc->m_nChannels, m_pDoc->m_nBitsPerSample);
    const int64_t nFrames = B > 0 && m_pDoc->m_nDataLength > 0 ? m_pDoc->m_nDataLength / B : 0;
    const uint32_t nRate = m_pDoc->m_nSamplesPerSec;
    int64_t nLeft = 0, nRight = 0;
    FramePosition::RangeFault fault =
        FramePosition::ParseRange(m_editLeft->text().toStdString(),
                                  m_editRight->text().toStdString(), nRate, nFrames, nLeft, nRight);
    if (fault == FramePosition::RangeFault::None && m_pDoc->SetRange(nLeft, nRight))
        return true;
    using FramePosition::RangeFault;
    const std::string strEnd = FramePosition::FormatTime(nFrames, nRate);
    std::string strText;
    QLineEdit* pField = m_editRight;
    switch (fault) {
    case RangeFault::LeftUnreadable:
        strText = Strings::kRangeLeftUnreadable;
        pField = m_editLeft;
        break;
    case RangeFault::RightUnreadable:
        strText = Strings::kRangeRightUnreadable;
        break;
    case RangeFault::LeftPastEnd:
        strText = Format(Strings::kRangeLeftPastEnd, strEnd.c_str());
        pField = m_editLeft;
        break;
    case RangeFault::RightPastEnd:
        strText = Format(Strings::kRangeRightPastEnd, strEnd.c_str());
        break;
    default:
        strText = Strings::kRangeEmpty;
        break;
    }
    Application::Get().MessageBox(strText, Strings::kRangeCaption, MB::OK | MB::ICONEXCLAMATION);
    Point(pField);
    return false;
}

void CRangeDlg::Point(QLineEdit* pEdit)
{
    pEdit->setFocus(Qt::OtherFocusReason);
    pEdit->selectAll();
}

void CRangeDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    Point(m_editLeft);
}

void CRangeDlg::accept()
{
    if (Apply())
        QDialog::accept();
}
