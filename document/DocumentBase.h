// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

class DocumentBase;

// A view of a document: the framework's first update and the link back to the document.
class ViewBase
{
public:
    // A view that goes first leaves its document's list, so the list never holds a dead view.
    virtual ~ViewBase();
    virtual void OnInitialUpdate() {}
    DocumentBase* GetDocument() const { return m_pDocument; }
    DocumentBase* m_pDocument = nullptr;
};

// Our own small document base: the path it was opened with, its title and its views in creation
// order. The document reaches its views by position in this list.
class DocumentBase
{
public:
    virtual ~DocumentBase();

    // The load step: the framework names the file to load (nothing of it is read here).
    virtual void OnOpenDocument(const std::string& strPath) = 0;

    void AddView(ViewBase* pView);
    void RemoveView(ViewBase* pView);
    const std::vector<ViewBase*>& Views() const { return m_viewList; }
    ViewBase* ViewAt(size_t nIndex) const
    {
        return nIndex < m_viewList.size() ? m_viewList[nIndex] : nullptr;
    }

    const std::string& GetPathName() const { return m_strPathName; }
    const std::string& GetTitle() const { return m_strTitle; }
    void SetPathName(const std::string& strPath); // also sets the title (file name)

protected:
    std::vector<ViewBase*> m_viewList;
    std::string m_strPathName;
    std::string m_strTitle;
};
