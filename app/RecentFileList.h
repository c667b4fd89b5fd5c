// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The recent-file list: at most 8 full paths, newest first, kept in the per-user settings file
// (group "Recent File List") and written back at every change.
class RecentFileList
{
public:
    explicit RecentFileList(int nSize = 8);

    void Add(const QString& strPath);
    void Remove(int nIndex);
    const QStringList& Files() const { return m_files; }

    void ReadList();
    void WriteList() const;

private:
    int m_nSize;
    QStringList m_files;
};
