// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageBar.h"
#include "platform/MessageBox.h"

#include <functional>
#include <string>

class DocumentBase;

// What the engine reaches of the program around it. The editor's main window installs the real
// message bar, message boxes and document opener; qorin-edit installs printers; tests install
// recorders. Before anything is installed, the message bar does nothing, message boxes print to
// stderr and answer with their default, and opening a document in a new window fails.
class Application
{
public:
    static Application& Get();

    MessageBar& Bar() { return *m_pBar; }
    MessageBoxes& Boxes() { return *m_pBoxes; }
    int MessageBox(const std::string& strText, const std::string& strCaption = {},
                   unsigned nFlags = MB::OK | MB::ICONEXCLAMATION)
    {
        return m_pBoxes->Show(strText, strCaption, nFlags);
    }
    // Opens the path as a new, visible document window; returns the document or nullptr.
    DocumentBase* OpenInNewWindow(const std::string& strPath)
    {
        return m_openInNewWindow ? m_openInNewWindow(strPath) : nullptr;
    }

    // The save-file dialog: returns the chosen full path, or empty when the user cancels.
    std::string AskSavePath(const std::string& strFilter, const std::string& strDefaultExt)
    {
        return m_askSavePath ? m_askSavePath(strFilter, strDefaultExt) : std::string();
    }

    // Each setter takes a pointer the caller keeps alive; nullptr restores the default.
    void SetMessageBar(MessageBar* pBar);
    void SetMessageBoxes(MessageBoxes* pBoxes);
    void SetDocumentOpener(std::function<DocumentBase*(const std::string&)> open)
    {
        m_openInNewWindow = std::move(open);
    }

    void SetSaveDialog(std::function<std::string(const std::string&, const std::string&)> ask)
    {
        m_askSavePath = std::move(ask);
    }

private:
    Application();
    MessageBar* m_pBar;
    MessageBoxes* m_pBoxes;
    std::function<DocumentBase*(const std::string&)> m_openInNewWindow;
    std::function<std::string(const std::string&, const std::string&)> m_askSavePath;
};
