// SPDX-License-Identifier: MIT
#include "document/DocumentBase.h"

#include <algorithm>

// Links views and documents both ways, so whichever is destroyed first detaches itself from the
// other, and derives a document's title from its path.
ViewBase::~ViewBase()
{
    if (m_pDocument)
        m_pDocument->RemoveView(this);
}

DocumentBase::~DocumentBase()
{
    for (ViewBase* pView : m_viewList)
        pView->m_pDocument = nullptr;
}

void DocumentBase::AddView(ViewBase* pView)
{
    m_viewList.push_back(pView);
    pView->m_pDocument = this;
}

void DocumentBase::RemoveView(ViewBase* pView)
{
    m_viewList.erase(std::remove(m_viewList.begin(), m_viewList.end(), pView), m_viewList.end());
    // A view since added to another document keeps that newer link.
    if (pView->m_pDocument == this)
        pView->m_pDocument = nullptr;
}

void DocumentBase::SetPathName(const std::string& strPath)
{
    m_strPathName = strPath;
    size_t slash = strPath.find_last_of('/');
    // "/a/b.wav" gives "b.wav"; a trailing slash gives an empty title.
    m_strTitle = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}
