// SPDX-License-Identifier: MIT
#include "app/CNewWaveDlg.h"

#include "app/CDropEdit.h"
#include "document/CKelvoraDoc.h"
#include "platform/Application.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"

CNewWaveDlg::CNewWaveDlg(QWidget* pParent) : TemplateDialog(IDD, pParent)
{
    CreateControls();
}

QLineEdit* CNewWaveDlg::MakeEdit(int nID)
{
    if (nID == IDC_NAME) {
        m_editName = new CDropEdit;
        return m_editName;
    }
    return TemplateDialog::MakeEdit(nID);
}

int CNewWaveDlg::DoModal()
{
    DoDataExchange(false);
    return TemplateDialog::DoModal();
}

void CNewWaveDlg::DoDataExchange(bool bSaveAndValidate)
{
    if (bSaveAndValidate) {
        m_nBits = RadioIndex(IDC_BITS);
        m_nChannelMode = RadioIndex(IDC_CHANNELS);
        m_nRate = RadioIndex(IDC_RATE);
    } else {
        SetRadioIndex(IDC_BITS, m_nBits);
        SetRadioIndex(IDC_CHANNELS, m_nChannelMode);
        SetRadioIndex(IDC_RATE, m_nRate);
    }
    // Both ways the name is what the edit box shows.
    if (m_editName)
        m_strName = m_editName->text().toStdString();
}

void CNewWaveDlg::OnOK()
{
    DoDataExchange(true);
    done(1);
}

void CNewWaveDlg::OnButton(int nID)
{
    if (nID == IDC_BROWSE)
        OnBrowse();
    else
        TemplateDialog::OnButton(nID);
}

void CNewWaveDlg::OnBrowse()
{
    std::string strPath =
        Application::Get().AskSavePath(Strings::kCopyToFileFilter, Strings::kCopyToFileDefaultExt);
    if (strPath.empty())
        return;
    if (m_editName)
        m_editName->setText(QString::fromStdString(strPath));
    m_strName = strPath;
}

void CNewWaveDlg::CreateEmptyWave(const std::string& strName, int nBits, int nChannelMode,
                                  int nRate)
{
    CWaveFile wave;
    // When the file cannot be created the store stays closed and writes nothing; the open that
    // follows reports the file.
    wave.OpenWave(strName, CFile::modeCreate | CFile::modeReadWrite);
    // By the buttons' order in their groups; an index none stands for takes the first.
    const SampleFormat kFormats[] = {SampleFormat::Pcm16(), SampleFormat::Pcm8(),
                                     SampleFormat::Pcm24(), SampleFormat::Float32()};
    const uint32_t kRates[] = {44100, 22050, 11025, 48000, 96000};
    auto pick = [](const auto& table, int n) {
        return table[n >= 0 && n < int(std::size(table)) ? n : 0];
    };
    wave.SetSampleFormat(pick(kFormats, nBits), nChannelMode == 1 ? 1 : 2, pick(kRates, nRate));
    wave.WriteHeader(true);
}

bool CNewWaveDlg::OnNewDocument(CKelvoraDoc&)
{
    std::string strName;
    {
        CNewWaveDlg dlg;
        dlg.m_nBits = 0;
        dlg.m_nChannelMode = 0;
        dlg.m_nRate = 0;
        if (dlg.DoModal() != 1)
            return false;
        if (dlg.m_strName.empty())
            return false;
        if (!CKelvoraDoc::DetachClipboardFromFile(dlg.m_strName))
            return false;
        CreateEmptyWave(dlg.m_strName, dlg.m_nBits, dlg.m_nChannelMode, dlg.m_nRate);
        strName = dlg.m_strName;
    }
    Application::Get().OpenInNewWindow(strName);
    return false;
}
