// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <string>

class CChildFrame;
class CKelvoraDoc;
class QMdiArea;

// The one document type: a document, its child frame and three views, made together. Opening
// creates them hidden, runs the load step, gives each view its first update in view-list order
// and then shows the frame. File New runs the document's new-document entry and discards the
// document it made.
class DocTemplate
{
public:
    explicit DocTemplate(QMdiArea* pArea) : m_pArea(pArea) {}

    // Returns the new document, or nullptr when the file cannot be opened for reading (after
    // telling the user) or the frame cannot be made.
    CKelvoraDoc* OpenDocumentFile(const std::string& strPath, bool bMakeVisible = true);
    void OnFileNew();

    // The new-document entry File New calls; its result is false, and the document goes.
    std::function<bool(CKelvoraDoc&)> m_newDocument;
    // Told the full path of every file opened (the recent-file list).
    std::function<void(const std::string&)> m_opened;
    // Told of every frame made, before its first update.
    std::function<void(CChildFrame*)> m_frameMade;

private:
    QMdiArea* m_pArea;
};
