#include "document/UndoHistory.h"

#include "document/RecordUndo.h"

#include "platform/CFileException.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr const char* kMagic = "QorinUndo 1";
// Bytes of each window around the frames of the last step that key the history.
constexpr int64_t kWindow = 32;

std::string Hex(const std::vector<uint8_t>& v)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s.empty() ? "-" : s;
}

std::vector<uint8_t> Unhex(const std::string& s)
{
    std::vector<uint8_t> v;
    if (s == "-")
        return v;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        v.push_back(static_cast<uint8_t>(std::strtoul(s.substr(i, 2).c_str(), nullptr, 16)));
    return v;
}

// Head and tail bytes of the samples of a wave file (the data file of an entry).
bool DataEnds(const std::string& strPath, int64_t nBytes, std::vector<uint8_t>& head,
              std::vector<uint8_t>& tail)
{
    CFile f;
    if (!f.Open(strPath, CFile::modeRead | CFile::modeStateFile))
        return false;
    int64_t nLength = f.GetLength();
    int64_t nOff = nLength - nBytes;
    if (nOff < 0)
        return false;
    int64_t n = std::min(kWindow, nBytes);
    head.resize(static_cast<size_t>(n));
    tail.resize(static_cast<size_t>(n));
    return f.Read(head.data(), static_cast<int>(n), nOff) == n
           && f.Read(tail.data(), static_cast<int>(n), nLength - n) == n;
}
} // namespace

UndoHistory::Load UndoHistory::Open(CFile& file, int64_t nDataOffset, int nFrameBytes,
                                    bool bRemoveStray)
{
    Close();
    m_pFile = &file;
    m_nDataOffset = nDataOffset;
    m_nFrameBytes = std::max(nFrameBytes, 1);
    struct stat st;
    if (fstat(file.GetHandle(), &st) != 0)
        return loadEmpty;
    m_strDir = StateDir::Path();
    if (m_strDir.empty())
        return loadEmpty;
    char szName[64];
    std::snprintf(szName, sizeof szName, "/undo-%" PRIx64 "-%" PRIx64 ".history",
                  static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino));
    m_strPath = m_strDir + szName;
    Load result = Resolve();
    if (bRemoveStray)
        RemoveStrayData();
    return result;
}

UndoHistory::Load UndoHistory::Look(CFile& file, int64_t nDataOffset, int nFrameBytes)
{
    m_bLookOnly = true;
    Load result = Open(file, nDataOffset, nFrameBytes);
    m_bLookOnly = false;
    return result;
}

UndoHistory::Load UndoHistory::Resolve()
{
    if (!Read())
        return loadEmpty;
    if (m_bLookOnly) {
        if (!m_pending.bActive && !Matches(m_key))
            return loadDropped;
        return m_entries.empty() ? loadEmpty : loadValid;
    }
    if (m_pending.bActive) {
        if (m_pending.bAdd && m_pending.added.nOp == opRecord) {
            if (!ResolveRecording()) {
                DropAll();
                return loadDropped;
            }
        } else if (Matches(m_key)) {
            CancelSwap();
        } else if (PendingDone()) {
            EndSwap();
        } else {
            DropAll();
            return loadDropped;
        }
        return m_entries.empty() ? loadEmpty : loadValid;
    }
    if (!Matches(m_key)) {
        DropAll();
        return loadDropped;
    }
    return m_entries.empty() ? loadEmpty : loadValid;
}

bool UndoHistory::ResolveRecording()
{
    // A recording stopped by a kill or a power cut: the file grew by what it recorded past the
    // old end, and its data file holds (at least) every old frame it overwrote, from nAt on. The
    // key is no guide here: a power cut can keep overwritten frames between its windows and lose
    // the change time.
    const Entry& e = m_pending.added;
    const int64_t nGrowth = m_pFile->GetLength() - m_pending.nLengthAfter;
    if (nGrowth < 0)
        return false;
    int64_t nSaved = 0;
    if (!e.strData.empty())
        nSaved = RecordUndo::RecoverFrames(DataPath(e), m_nFrameBytes);
    // Past the old end means every old frame after nAt was overwritten, so all were saved first.
    if (nSaved < 0 || nSaved > e.nData || (nGrowth > 0 && nSaved != e.nData))
        return false;
    // A write torn within a frame leaves a part frame at the end, which is no sample.
    const int64_t nHere = nGrowth > 0 ? e.nData + nGrowth / m_nFrameBytes : nSaved;
    if (nHere == 0) {
        // Nothing overwritten: a file changed all the same was changed by someone else.
        if (!Matches(m_key))
            return false;
        CancelSwap();
        return true;
    }
    // Frames saved but not yet overwritten come back as they are: the undo restores every one.
    EndRecord(nHere, nSaved, e.before);
    return true;
}

void UndoHistory::RemoveStrayData()
{
    // Data files this history does not name: saved by an edit or undo that stopped before the
    // history named them. The file is locked while open, so no other instance is saving now.
    std::string strPrefix = m_strPath.substr(m_strDir.size() + 1);
    strPrefix.resize(strPrefix.size() - 8);
    strPrefix += "-";
    DIR* d = opendir(m_strDir.c_str());
    if (!d)
        return;
    std::vector<std::string> stray;
    while (dirent* e = readdir(d)) {
        std::string s = e->d_name;
        if (s.rfind(strPrefix, 0) != 0)
            continue;
        bool bNamed = m_pending.bActive
                      && s == (m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData);
        for (const Entry& entry : m_entries)
            bNamed = bNamed || entry.strData == s;
        if (!bNamed)
            stray.push_back(s);
    }
    closedir(d);
    for (const std::string& s : stray)
        RemoveData(s);
}

void UndoHistory::Close()
{
    m_pFile = nullptr;
    m_strPath.clear();
    m_entries.clear();
    m_nCursor = 0;
    m_pending = Pending();
    m_key = Key();
    m_nNextSeq = 1;
}

UndoHistory::Key UndoHistory::KeyNow(int64_t nAt, int64_t nFrames) const
{
    Key k;
    struct stat st;
    if (fstat(m_pFile->GetHandle(), &st) != 0)
        return k;
    k.nDev = st.st_dev;
    k.nIno = st.st_ino;
    k.nSize = st.st_size;
    k.nCtimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    int64_t nFrom = m_nDataOffset + nAt * m_nFrameBytes;
    int64_t nTo = nFrom + nFrames * m_nFrameBytes;
    const int64_t spans[4][2] = {{nFrom - kWindow, nFrom},
                                 {nFrom, std::min(nTo, nFrom + kWindow)},
                                 {std::max(nFrom, nTo - kWindow), nTo},
                                 {nTo, nTo + kWindow}};
    for (const auto& s : spans) {
        int64_t a = std::max(s[0], m_nDataOffset), b = std::min(s[1], k.nSize);
        if (b <= a)
            continue;
        std::vector<uint8_t> buf(static_cast<size_t>(b - a));
        int n = m_pFile->Read(buf.data(), static_cast<int>(b - a), a);
        buf.resize(static_cast<size_t>(std::max(n, 0)));
        k.around.insert(k.around.end(), buf.begin(), buf.end());
    }
    return k;
}

bool UndoHistory::Matches(const Key& k) const
{
    Key now = KeyNow(m_nKeyAt, m_nKeyFrames);
    return now.nDev == k.nDev && now.nIno == k.nIno && now.nSize == k.nSize
           && now.nCtimeNs == k.nCtimeNs && now.around == k.around;
}

bool UndoHistory::PendingDone() const
{
    const int64_t nLength = m_pFile->GetLength();
    if (nLength != m_pending.nLengthAfter && nLength != m_pending.nLengthCollapsed)
        return false;
    // An edit's written frames are not kept; its journal made it whole or not begun, and the
    // history's key no longer fits.
    if (m_pending.bAdd)
        return true;
    if (m_pending.nIndex >= m_entries.size())
        return false;
    const Entry& e = m_entries[m_pending.nIndex];
    if (e.nData == 0)
        return true;
    int64_t nBytes = e.nData * m_nFrameBytes;
    std::vector<uint8_t> head, tail;
    if (!DataEnds(DataPath(e), nBytes, head, tail))
        return false;
    int64_t n = static_cast<int64_t>(head.size());
    int64_t nFrom = m_nDataOffset + e.nAt * m_nFrameBytes;
    std::vector<uint8_t> h(head.size()), t(tail.size());
    return m_pFile->Read(h.data(), static_cast<int>(n), nFrom) == n
           && m_pFile->Read(t.data(), static_cast<int>(n), nFrom + nBytes - n) == n && h == head
           && t == tail;
}

void UndoHistory::Rekey()
{
    m_key = KeyNow(m_nKeyAt, m_nKeyFrames);
}

std::string UndoHistory::NewDataPath()
{
    // A name nothing holds yet: the history may have been read again (or written by another
    // instance) since the last name was given out.
    for (;;) {
        char szName[48];
        std::snprintf(szName, sizeof szName, "-%" PRIu64 ".wav", m_nNextSeq++);
        std::string strPath = m_strPath.substr(0, m_strPath.size() - 8) + szName;
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0 && errno == ENOENT)
            return strPath;
    }
}

std::string UndoHistory::DataPath(const Entry& e) const
{
    return m_strDir + "/" + e.strData;
}

void UndoHistory::BeginAdd(const Entry& entry, int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    m_pending = Pending();
    m_pending.bActive = true;
    m_pending.bAdd = true;
    m_pending.added = entry;
    m_pending.nLengthAfter = nLengthAfter;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    m_nKeyAt = entry.nAt;
    m_nKeyFrames = entry.nData;
    Rekey();
    Write();
}

void UndoHistory::ExpectLength(int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    if (!m_pending.bActive)
        return;
    m_pending.nLengthAfter = nLengthAfter;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    Rekey();
    Write();
}

void UndoHistory::EndAdd()
{
    Entry entry = m_pending.added;
    m_pending = Pending();
    std::vector<std::string> gone;
    while (m_entries.size() > m_nCursor) {
        gone.push_back(m_entries.back().strData);
        m_entries.pop_back();
    }
    m_entries.push_back(entry);
    m_nCursor = m_entries.size();
    int64_t nTotal = 0;
    for (const Entry& e : m_entries)
        nTotal += e.nDataBytes;
    const int64_t nBudget = Budget();
    while (nTotal > nBudget && m_entries.size() > 1) {
        nTotal -= m_entries.front().nDataBytes;
        gone.push_back(m_entries.front().strData);
        m_entries.erase(m_entries.begin());
        --m_nCursor;
    }
    m_nKeyAt = entry.nAt;
    m_nKeyFrames = entry.nHere;
    Rekey();
    Write();
    for (const std::string& s : gone)
        RemoveData(s);
}

void UndoHistory::EndRecord(int64_t nHere, int64_t nData, const Marks& after)
{
    if (!Adding())
        return;
    if (nHere <= 0) {
        CancelSwap();
        return;
    }
    Entry& e = m_pending.added;
    e.nHere = nHere;
    e.nData = nData;
    e.nDataBytes = nData * m_nFrameBytes;
    e.after = after;
    if (nData == 0) {
        RemoveData(e.strData);
        e.strData.clear();
    }
    EndAdd();
}

void UndoHistory::Clear()
{
    if (!IsOpen())
        return;
    DropAll();
}

void UndoHistory::DropAll()
{
    for (const Entry& e : m_entries)
        RemoveData(e.strData);
    if (m_pending.bActive)
        RemoveData(m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData);
    m_entries.clear();
    m_nCursor = 0;
    m_pending = Pending();
    ::unlink(m_strPath.c_str());
}

void UndoHistory::BeginSwap(size_t i, const std::string& strNewData, int64_t nNewDataBytes,
                            int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    m_pending.bActive = true;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    m_pending.nIndex = i;
    m_pending.strNewData = strNewData.substr(strNewData.rfind('/') + 1);
    m_pending.nNewDataBytes = nNewDataBytes;
    m_pending.nLengthAfter = nLengthAfter;
    // Keyed to the file as it is now (a paste's reservation changed its change time).
    m_nKeyAt = m_entries[i].nAt;
    m_nKeyFrames = m_entries[i].nHere;
    Rekey();
    Write();
}

void UndoHistory::EndSwap()
{
    if (m_pending.bAdd) {
        EndAdd();
        return;
    }
    Entry& e = m_entries[m_pending.nIndex];
    std::string strOld = e.strData;
    e.strData = e.nHere > 0 ? m_pending.strNewData : std::string();
    e.nDataBytes = m_pending.nNewDataBytes;
    std::swap(e.nHere, e.nData);
    e.bUndone = !e.bUndone;
    m_nCursor = e.bUndone ? m_pending.nIndex : m_pending.nIndex + 1;
    m_nKeyAt = e.nAt;
    m_nKeyFrames = e.nHere;
    m_pending = Pending();
    Rekey();
    Write();
    RemoveData(strOld);
}

void UndoHistory::CancelSwap()
{
    std::string strNew = m_pending.bAdd ? m_pending.added.strData : m_pending.strNewData;
    m_pending = Pending();
    Write();
    RemoveData(strNew);
}

void UndoHistory::RemoveData(const std::string& strName)
{
    if (!strName.empty() && strName.find('/') == std::string::npos)
        ::unlink((m_strDir + "/" + strName).c_str());
}

namespace {
void PutEntry(std::ostream& o, const UndoHistory::Entry& e)
{
    o << e.nOp << " " << e.nAt << " " << e.nHere << " " << e.nData << " " << (e.bUndone ? 1 : 0)
      << " " << e.before.nLeft << " " << e.before.nRight << " " << e.before.nDisplayStart << " "
      << e.after.nLeft << " " << e.after.nRight << " " << e.after.nDisplayStart << " "
      << e.nDataBytes << " " << (e.strData.empty() ? "-" : e.strData) << "\n";
}

bool GetEntry(std::istream& l, UndoHistory::Entry& e)
{
    int nUndone = 0;
    l >> e.nOp >> e.nAt >> e.nHere >> e.nData >> nUndone >> e.before.nLeft >> e.before.nRight
        >> e.before.nDisplayStart >> e.after.nLeft >> e.after.nRight >> e.after.nDisplayStart
        >> e.nDataBytes >> e.strData;
    e.bUndone = nUndone != 0;
    if (e.strData == "-")
        e.strData.clear();
    return !l.fail() && e.strData.find('/') == std::string::npos && e.nAt >= 0 && e.nHere >= 0
           && e.nData >= 0;
}
} // namespace

void UndoHistory::Write()
{
    std::ostringstream o;
    o << kMagic << "\n";
    o << "key " << m_key.nDev << " " << m_key.nIno << " " << m_key.nSize << " " << m_key.nCtimeNs
      << " " << m_nKeyAt << " " << m_nKeyFrames << " " << Hex(m_key.around) << "\n";
    o << "seq " << m_nNextSeq << " cursor " << m_nCursor << "\n";
    if (m_pending.bActive && m_pending.bAdd) {
        o << "adding " << m_pending.nLengthAfter << " ";
        PutEntry(o, m_pending.added);
    } else if (m_pending.bActive)
        o << "pending " << m_pending.nIndex << " " << m_pending.nNewDataBytes << " "
          << m_pending.nLengthAfter << " "
          << (m_pending.strNewData.empty() ? "-" : m_pending.strNewData) << "\n";
    if (m_pending.bActive && m_pending.nLengthCollapsed >= 0)
        o << "collapsed " << m_pending.nLengthCollapsed << "\n";
    for (const Entry& e : m_entries) {
        o << "entry ";
        PutEntry(o, e);
    }
    o << "end\n";
    const std::string s = o.str();
    // The history must be on disk before the file changes: a pending swap names the data the
    // journal's recovery reads.
    StateFile::Replacement r(m_strPath);
    r.Write(s.data(), s.size());
    int fd = StateFile::Open(r.NewPath(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        int err = errno;
        if (fd >= 0)
            ::close(fd);
        throw CFileException(CFileException::opWrite, r.NewPath(), err);
    }
    ::close(fd);
    r.Commit();
    StateFile::SyncFolderOf(m_strPath);
}

bool UndoHistory::Read()
{
    int fd = StateFile::Open(m_strPath, O_RDONLY);
    if (fd < 0)
        return false;
    std::string s;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::istringstream in(s);
    std::string line;
    if (!std::getline(in, line) || line != kMagic)
        return false;
    bool bEnd = false;
    std::vector<Entry> entries;
    Pending pending;
    Key key;
    int64_t nAt = 0, nFrames = 0;
    uint64_t nSeq = 1;
    size_t nCursor = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string strWhat;
        l >> strWhat;
        if (strWhat == "key") {
            std::string strHex;
            l >> key.nDev >> key.nIno >> key.nSize >> key.nCtimeNs >> nAt >> nFrames >> strHex;
            key.around = Unhex(strHex);
        } else if (strWhat == "seq") {
            std::string strCursor;
            l >> nSeq >> strCursor >> nCursor;
        } else if (strWhat == "pending") {
            pending.bActive = true;
            l >> pending.nIndex >> pending.nNewDataBytes >> pending.nLengthAfter
                >> pending.strNewData;
            if (pending.strNewData == "-")
                pending.strNewData.clear();
        } else if (strWhat == "collapsed") {
            l >> pending.nLengthCollapsed;
        } else if (strWhat == "adding") {
            pending.bActive = true;
            pending.bAdd = true;
            l >> pending.nLengthAfter;
            if (!GetEntry(l, pending.added))
                return false;
        } else if (strWhat == "entry") {
            Entry e;
            if (!GetEntry(l, e))
                return false;
            entries.push_back(e);
        } else if (strWhat == "end") {
            bEnd = true;
        }
        if (l.fail())
            return false;
    }
    if (!bEnd || nCursor > entries.size() || pending.strNewData.find('/') != std::string::npos)
        return false;
    m_key = key;
    m_nKeyAt = nAt;
    m_nKeyFrames = nFrames;
    m_nNextSeq = nSeq;
    m_nCursor = nCursor;
    m_entries = std::move(entries);
    m_pending = pending;
    return true;
}

int64_t UndoHistory::Budget()
{
    if (s_nBudget > 0)
        return s_nBudget;
    if (const char* psz = std::getenv("QORIN_UNDO_BUDGET"); psz && *psz) {
        long long n = std::strtoll(psz, nullptr, 10);
        if (n > 0)
            return n;
    }
    constexpr int64_t k4GiB = int64_t(4) << 30;
    std::string strDir = StateDir::Path();
    struct statvfs sv;
    if (strDir.empty() || statvfs(strDir.c_str(), &sv) != 0)
        return k4GiB;
    int64_t nFree = static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
    return std::min(k4GiB, nFree / 4);
}

std::vector<std::string> UndoHistory::Describe() const
{
    std::vector<std::string> lines;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        char sz[160];
        std::snprintf(sz, sizeof sz, "%s %s at frame %" PRId64 ", %" PRId64 " bytes kept",
                      e.bUndone ? "redo:" : "undo:",
                      e.nOp == opDelete   ? "delete"
                      : e.nOp == opRecord ? "record"
                                          : "paste",
                      e.nAt, e.nDataBytes);
        lines.emplace_back(sz);
    }
    return lines;
}
