// SPDX-License-Identifier: MIT
#include "app/DocTemplate.h"

#include "app/CChildFrame.h"
#include "document/CKelvoraDoc.h"
#include "platform/Application.h"
#include "platform/CFile.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/AppStrings.h"

#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <cerrno>
#include <climits>
#include <memory>
#include <unistd.h>

namespace {
// Made absolute by Qt, unless the name is no text Qt can carry (bytes that are not UTF-8): those
// stay the system's bytes, joined to the current folder when relative.
std::string AbsolutePath(const std::string& strPath)
{
    QByteArray bytes = QByteArray::fromStdString(strPath);
    QString strName = QFile::decodeName(bytes);
    if (QFile::encodeName(strName) == bytes)
        return QFile::encodeName(QFileInfo(strName).absoluteFilePath()).toStdString();
    if (strPath[0] == '/')
        return strPath;
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + strPath : strPath;
}
} // namespace

CKelvoraDoc* DocTemplate::OpenDocumentFile(const std::string& strPath, bool bMakeVisible)
{
    std::string strFull = AbsolutePath(strPath);
    {
        // The load step opens the file for reading; a file that cannot even be read makes no
        // window.
        CFile file;
        if (!file.Open(strFull, CFile::modeRead)) {
            // The open's own reason: errno no longer holds it once a refused descriptor is closed.
            CFileException e(CFileException::opOpen, strFull, file.GetOpenError());
            Application::Get().MessageBox(Format(AppStrings::kCannotOpenFile, e.Describe().c_str()),
                                          {}, MB::OK | MB::ICONEXCLAMATION);
            return nullptr;
        }
    }

    auto pOwned = std::make_unique<CKelvoraDoc>();
    CKelvoraDoc* pDoc = pOwned.get();
    pDoc->SetPathName(strFull);
    auto* pFrame = new CChildFrame(std::move(pOwned), m_pArea);
    if (!pFrame->OnCreateClient(PaneFactories::Current())) {
        delete pFrame;
        return nullptr;
    }
    if (m_pArea)
        m_pArea->addSubWindow(pFrame);
    pFrame->hide();
    if (m_frameMade)
        m_frameMade(pFrame);

    try {
        pDoc->OnOpenDocument(strFull);
        // Copy the list: a first update must not break the walk if it changes it.
        std::vector<ViewBase*> views = pDoc->Views();
        for (ViewBase* pView : views)
            pView->OnInitialUpdate();
    } catch (...) {
        // A file error in a first update leaves no hidden half-made window; whoever started the
        // open reports the error.
        delete pFrame;
        throw;
    }
    if (m_opened)
        m_opened(strFull);

    if (bMakeVisible) {
        pFrame->show();
        if (m_pArea)
            m_pArea->setActiveSubWindow(pFrame);
        pFrame->ActivateWaveformPane();
    }
    return pDoc;
}

void DocTemplate::OnFileNew()
{
    // The document made here is only the carrier of the new-document entry; the entry opens
    // the new file in a window of its own and reports failure, so this one goes again.
    auto pDoc = std::make_unique<CKelvoraDoc>();
    if (m_newDocument)
        m_newDocument(*pDoc);
}
