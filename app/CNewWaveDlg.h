// SPDX-License-Identifier: MIT
#pragma once

#include "platform/ui/TemplateDialog.h"

#include <string>

class CDropEdit;
class CKelvoraDoc;

// File New's dialog (template 144): the name of the file to create and its format.
class CNewWaveDlg : public TemplateDialog
{
    Q_OBJECT
public:
    enum
    {
        IDD = 144,
        IDC_NAME = 1019,
        IDC_BROWSE = 1017,
        IDC_RATE = 1006,     // first of 44100, 22050, 11025, 48000, 96000
        IDC_CHANNELS = 1023, // first of stereo, mono
        IDC_BITS = 1007,     // first of 16, 8, 24, 32-bit float
    };

    explicit CNewWaveDlg(QWidget* pParent = nullptr);

    int DoModal();
    // bSaveAndValidate: controls into members; otherwise members into controls.
    void DoDataExchange(bool bSaveAndValidate);
    void OnBrowse();

    // The document's new-document entry: runs the dialog, writes the empty file and opens it in
    // a window of its own. Always false, so File New discards the document it made.
    static bool OnNewDocument(CKelvoraDoc& doc);
    // Creates (or truncates) the file and writes the header of an empty file in the format the
    // three group indices choose (58 bytes, or the extensible one for 24 bits). Nothing is
    // reported when it cannot be created.
    static void CreateEmptyWave(const std::string& strName, int nBits, int nChannelMode, int nRate);

    std::string m_strName;
    CDropEdit* m_editName = nullptr;
    int m_nBits = -1;        // 0 "16Bit", 1 "8Bit", 2 "24Bit", 3 "32Bit float"
    int m_nChannelMode = -1; // 0 stereo, 1 mono
    int m_nRate = -1;        // 0 44100, 1 22050, 2 11025, 3 48000, 4 96000

protected:
    QLineEdit* MakeEdit(int nID) override;
    void OnOK() override;
    void OnButton(int nID) override;
};
