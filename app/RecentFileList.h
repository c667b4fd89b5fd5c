// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// The recent-file list: at most 8 full paths, newest first, kept in the per-user settings file
// (group "Recent File List") and written back at every change, or, while writes are held, once
// they are let go (at the latest when the list goes).
class RecentFileList
{
public:
    explicit RecentFileList(int nSize = 8);
    ~RecentFileList();
    RecentFileList(const RecentFileList&) = delete;
    RecentFileList& operator=(const RecentFileList&) = delete;

    void Add(const QString& strPath);
    void Remove(int nIndex);
    const QStringList& Files() const { return m_files; }

    void ReadList();
    void WriteList() const;
    // Held: a change is written when the writes are let go.
    void HoldWrites(bool bHold);

private:
    void Changed();

    int m_nSize;
    QStringList m_files;
    bool m_bHeld = false;
    bool m_bPending = false;
};
