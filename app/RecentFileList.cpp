// SPDX-License-Identifier: MIT
#include "app/RecentFileList.h"

#include <QSettings>

namespace {
constexpr const char* kGroup = "Recent File List";
}

RecentFileList::RecentFileList(int nSize) : m_nSize(nSize) {}

RecentFileList::~RecentFileList()
{
    HoldWrites(false);
}

void RecentFileList::HoldWrites(bool bHold)
{
    m_bHeld = bHold;
    if (!m_bHeld && m_bPending)
        Changed();
}

void RecentFileList::Changed()
{
    m_bPending = m_bHeld;
    if (!m_bHeld)
        WriteList();
}

void RecentFileList::Add(const QString& strPath)
{
    // Opening the file that heads the list changes nothing: no write (a flush of the settings
    // file at every start with it).
    if (!m_files.isEmpty() && m_files.first() == strPath)
        return;
    m_files.removeAll(strPath);
    m_files.prepend(strPath);
    while (m_files.size() > m_nSize)
        m_files.removeLast();
    Changed();
}

void RecentFileList::Remove(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_files.size())
        return;
    m_files.removeAt(nIndex);
    Changed();
}

void RecentFileList::ReadList()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    m_files.clear();
    for (int i = 1; i <= m_nSize; ++i) {
        QString strPath = settings.value(QString("File%1").arg(i)).toString();
        if (!strPath.isEmpty() && !m_files.contains(strPath))
            m_files << strPath;
    }
}

void RecentFileList::WriteList() const
{
    QSettings settings;
    settings.beginGroup(kGroup);
    settings.remove("");
    for (int i = 0; i < m_files.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), m_files[i]);
    settings.sync();
}
