// SPDX-License-Identifier: MIT
#pragma once

// What the benchmarks in the editor's window share: the editor started without its listener and
// FILE opened in a shown window, drawn before the measured work starts.
#include "app/CKelvoraApp.h"
#include "document/CKelvoraDoc.h"

#include <QApplication>
#include <QElapsedTimer>

namespace Bench {
// The open document, or null when the editor or the file did not open or the file holds no data.
inline CKelvoraDoc* OpenInWindow(QApplication& qapp, CKelvoraApp& app, const char* pszPath)
{
    CKelvoraApp::Options options;
    options.bListen = false;
    if (!app.InitInstance({"qorin"}, options))
        return nullptr;
    CKelvoraDoc* pDoc = app.OpenDocumentFile(pszPath);
    if (!pDoc || pDoc->m_nDataLength <= 0)
        return nullptr;
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        qapp.processEvents();
    return pDoc;
}
} // namespace Bench
