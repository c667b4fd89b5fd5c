#include "document/UndoHistory.h"

#include "document/RecordUndo.h"

#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "platform/UserSettings.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
constexpr const char* kMagic = "QorinUndo 1";
// Bytes of each window around the frames of the last step that key the history.
constexpr int64_t kWindow = 32;
// Every instance changes any history of the folder, and trims them all, only under this lock.
constexpr const char* kLockName = "/undo.lock";

// The folder's undo lock, made when missing; raises the file error when it cannot be had.
int LockFolder(const std::string& strDir)
{
    const std::string strPath = strDir + kLockName;
    for (;;) {
        int fd =
            ::open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0)
            throw CFileException(CFileException::opOpen, strPath, errno);
        int err = StateFile::Check(fd);
        while (err == 0 && flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                err = errno;
        }
        struct stat byHandle, byPath;
        if (err == 0 && fstat(fd, &byHandle) == 0 && lstat(strPath.c_str(), &byPath) == 0
            && byHandle.st_dev == byPath.st_dev && byHandle.st_ino == byPath.st_ino)
            return fd;
        ::close(fd);
        // ESTALE, or no error: the file was removed while we waited; the name's new one counts.
        if (err != 0 && err != ESTALE)
            throw CFileException(CFileException::opOpen, strPath, err);
    }
}

int64_t Nanoseconds(const struct timespec& t)
{
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool EndsWith(const std::string& s, const char* pszEnd)
{
    const size_t n = std::char_traits<char>::length(pszEnd);
    return s.size() >= n && s.compare(s.size() - n, n, pszEnd) == 0;
}

// Whether a CFile holds the state file (a data file being written, or read by a swap): every
// CFile takes an exclusive flock on what it opens.
bool HeldByAnother(const std::string& strPath)
{
    int fd = ::open(strPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bHeld = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return bHeld;
}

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

// The folder's lock for the object's outermost change; nested changes share it.
class UndoHistory::Held
{
public:
    explicit Held(UndoHistory& h) : m_h(h)
    {
        if (m_h.m_nLockDepth == 0)
            m_h.m_nLockFd = LockFolder(m_h.m_strDir);
        ++m_h.m_nLockDepth;
    }
    ~Held()
    {
        if (--m_h.m_nLockDepth == 0) {
            ::close(m_h.m_nLockFd);
            m_h.m_nLockFd = -1;
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    UndoHistory& m_h;
};

// Every history of the state folder but the caller's own, and what the budget counts of them.
struct UndoHistory::Folder
{
    struct Stray
    {
        std::string strName;
        int64_t nBytes = 0, nAge = 0;
        bool bHeld = false;
    };
    std::vector<UndoHistory> histories;
    std::vector<Stray> strays; // data files no history names
    int64_t nBytes = 0;
};

UndoHistory::Load UndoHistory::Open(CFile& file, int64_t nDataOffset, int nFrameBytes,
                                    bool bRemoveStray)
{
    Close();
    m_pFile = &file;
    m_nDataOffset = nDataOffset;
    m_nFrameBytes = std::max(nFrameBytes, 1);
    FileIdentity id;
    if (!FileIdentity::Of(file.GetHandle(), id))
        return loadEmpty;
    m_strDir = StateDir::Path();
    if (m_strDir.empty())
        return loadEmpty;
    m_strPath = m_strDir + "/" + StateName::For("undo", id.nDev, id.nIno, ".history");
    if (m_bLookOnly)
        return Resolve();
    // Only the file's holder makes its history: without one there is nothing to lock for.
    struct stat stHistory;
    if (lstat(m_strPath.c_str(), &stHistory) != 0 && errno == ENOENT) {
        if (bRemoveStray)
            RemoveStrayData();
        return loadEmpty;
    }
    std::optional<Held> held;
    try {
        held.emplace(*this);
    } catch (const CFileException&) {
        // No usable lock (a link or another user's file at its name): the history is neither
        // read nor changed, and a change of it raises the lock's error before the file changes.
        return loadEmpty;
    }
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
    FileIdentity id;
    if (!FileIdentity::Of(m_pFile->GetHandle(), id))
        return k;
    k.nDev = id.nDev;
    k.nIno = id.nIno;
    k.nSize = id.nSize;
    k.nCtimeNs = id.nCtimeNs;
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
    Held held(*this);
    Reread();
    m_pending = Pending();
    m_pending.bActive = true;
    m_pending.bAdd = true;
    m_pending.added = entry;
    m_pending.added.nAge = NewAge();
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
    Held held(*this);
    // Before the file changes: a swap whose entry is gone must not begin.
    if (!RereadPending())
        throw CFileException(CFileException::opRead, m_strPath, ENOENT);
    m_pending.nLengthAfter = nLengthAfter;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    Rekey();
    Write();
}

void UndoHistory::EndAdd()
{
    Held held(*this);
    RereadPending();
    Entry entry = m_pending.added;
    if (entry.nAge == 0)
        entry.nAge = NewAge();
    m_pending = Pending();
    std::vector<std::string> gone;
    while (m_entries.size() > m_nCursor) {
        gone.push_back(m_entries.back().strData);
        m_entries.pop_back();
    }
    m_entries.push_back(entry);
    m_nCursor = m_entries.size();
    const std::vector<std::string> trimmed = Trim(Budget());
    gone.insert(gone.end(), trimmed.begin(), trimmed.end());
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
    // Called where the file has already changed (a recording, an edit whose history could not
    // be written): the history goes even when the lock cannot be had.
    std::optional<Held> held;
    try {
        held.emplace(*this);
        RereadPending();
    } catch (const CFileException&) {
    }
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

bool UndoHistory::BeginSwap(size_t i, const std::string& strNewData, int64_t nNewDataBytes,
                            int64_t nLengthAfter, int64_t nLengthCollapsed)
{
    Held held(*this);
    if (i >= m_entries.size())
        return false;
    const int64_t nAge = m_entries[i].nAge;
    const bool bRedo = i >= m_nCursor;
    Reread();
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.nAge == nAge; });
    if (it == m_entries.end())
        return false;
    i = static_cast<size_t>(it - m_entries.begin());
    if (bRedo ? i != m_nCursor : i + 1 != m_nCursor)
        return false;
    m_pending = Pending();
    m_pending.bActive = true;
    m_pending.nLengthCollapsed = nLengthCollapsed;
    m_pending.nIndex = i;
    m_pending.nAge = nAge;
    m_pending.strNewData = strNewData.substr(strNewData.rfind('/') + 1);
    m_pending.nNewDataBytes = nNewDataBytes;
    m_pending.nLengthAfter = nLengthAfter;
    // Keyed to the file as it is now (a paste's reservation changed its change time).
    m_nKeyAt = m_entries[i].nAt;
    m_nKeyFrames = m_entries[i].nHere;
    Rekey();
    Write();
    return true;
}

void UndoHistory::EndSwap()
{
    Held held(*this);
    if (m_pending.bAdd) {
        EndAdd();
        return;
    }
    if (!RereadPending()) {
        // Nothing but a hand in the state folder takes a pending entry: the history is lost.
        DropAll();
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
    Held held(*this);
    RereadPending();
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
      << e.nDataBytes << " " << (e.strData.empty() ? "-" : e.strData) << " " << e.nAge << "\n";
}

// A field that older histories do not write: left as it is when the line ends before it.
template <typename T> void OptionalField(std::istream& l, T& value)
{
    if (!l.fail() && !(l >> std::ws).eof())
        l >> value;
}

bool GetEntry(std::istream& l, UndoHistory::Entry& e)
{
    int nUndone = 0;
    l >> e.nOp >> e.nAt >> e.nHere >> e.nData >> nUndone >> e.before.nLeft >> e.before.nRight
        >> e.before.nDisplayStart >> e.after.nLeft >> e.after.nRight >> e.after.nDisplayStart
        >> e.nDataBytes >> e.strData;
    OptionalField(l, e.nAge);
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
          << (m_pending.strNewData.empty() ? "-" : m_pending.strNewData) << " " << m_pending.nAge
          << "\n";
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
    r.Sync();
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
            OptionalField(l, pending.nAge);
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
    // Entries of older histories have no age: they are older than any that has one.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].nAge == 0)
            entries[i].nAge = int64_t(i) + 1;
    }
    if (pending.bActive && !pending.bAdd && pending.nAge == 0 && pending.nIndex < entries.size())
        pending.nAge = entries[pending.nIndex].nAge;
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
    if (const std::string s =
            UserSettings::Value(UserSettings::kUndoGroup, UserSettings::kUndoBudgetKey);
        !s.empty()) {
        char* pEnd = nullptr;
        long long n = std::strtoll(s.c_str(), &pEnd, 10);
        if (n > 0 && *pEnd == '\0')
            return n;
    }
    return DefaultBudget();
}

int64_t UndoHistory::DefaultBudget()
{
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

void UndoHistory::Reread()
{
    // A name given out since the last read must not be given again.
    const uint64_t nSeq = m_nNextSeq;
    if (!Read()) {
        m_entries.clear();
        m_nCursor = 0;
        m_pending = Pending();
    }
    m_nNextSeq = std::max(m_nNextSeq, nSeq);
}

bool UndoHistory::RereadPending()
{
    // Only this holder begins and ends its steps, so its pending step is the one that counts (a
    // recording's end fills in its entry before adding it); another instance's trimming may have
    // moved the pending entry's index, never taken it.
    const Pending mine = m_pending;
    Reread();
    m_pending = mine;
    if (!mine.bActive || mine.bAdd)
        return true;
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [&](const Entry& e) { return e.nAge == mine.nAge; });
    if (it == m_entries.end())
        return false;
    m_pending.nIndex = static_cast<size_t>(it - m_entries.begin());
    return true;
}

int64_t UndoHistory::NewAge() const
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t nAge = Nanoseconds(now);
    for (const Entry& e : m_entries)
        nAge = std::max(nAge, e.nAge + 1);
    return nAge;
}

namespace {
int64_t PendingBytes(const UndoHistory::Entry& added, bool bActive, bool bAdd, int64_t nNewBytes)
{
    if (!bActive)
        return 0;
    return bAdd ? added.nDataBytes : nNewBytes;
}
} // namespace

void UndoHistory::Scan(const std::string& strDir, const UndoHistory* pOwn, Folder& folder)
{
    std::vector<std::string> histories, data;
    if (DIR* d = opendir(strDir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string s = e->d_name;
            if (s.rfind("undo-", 0) != 0)
                continue;
            if (EndsWith(s, ".history"))
                histories.push_back(s);
            else if (EndsWith(s, ".wav"))
                data.push_back(s);
        }
        closedir(d);
    }
    std::set<std::string> named, unreadable;
    auto name = [&](const UndoHistory& h) {
        for (const Entry& e : h.m_entries) {
            named.insert(e.strData);
            folder.nBytes += e.nDataBytes;
        }
        if (h.m_pending.bActive)
            named.insert(h.m_pending.bAdd ? h.m_pending.added.strData : h.m_pending.strNewData);
        folder.nBytes += PendingBytes(h.m_pending.added, h.m_pending.bActive, h.m_pending.bAdd,
                                      h.m_pending.nNewDataBytes);
    };
    if (pOwn)
        name(*pOwn);
    for (const std::string& s : histories) {
        UndoHistory h;
        h.m_strDir = strDir;
        h.m_strPath = strDir + "/" + s;
        if (pOwn && h.m_strPath == pOwn->m_strPath)
            continue;
        if (!h.Read()) {
            // Whatever it names is not ours to count or take.
            unreadable.insert(s.substr(0, s.size() - 8) + "-");
            continue;
        }
        name(h);
        folder.histories.push_back(std::move(h));
    }
    for (const std::string& s : data) {
        if (named.count(s))
            continue;
        const std::string strOwner = s.substr(0, s.rfind('-') + 1);
        struct stat st;
        if (unreadable.count(strOwner) || lstat((strDir + "/" + s).c_str(), &st) != 0
            || !S_ISREG(st.st_mode))
            continue;
        Folder::Stray stray;
        stray.strName = s;
        stray.nBytes = st.st_size;
        stray.nAge = Nanoseconds(st.st_mtim);
        stray.bHeld = HeldByAnother(strDir + "/" + s);
        folder.nBytes += stray.nBytes;
        folder.strays.push_back(stray);
    }
}

std::vector<std::string> UndoHistory::Trim(int64_t nBudget)
{
    // Under the lock, after this history gained an entry: the oldest entries of all histories go
    // first. A history only ever loses an end of its chain of steps, so that what is left still
    // leads from the file as it is: its oldest done entry, or while nothing is done its last
    // undone one. Never this history's newest entry, nor an entry a pending swap holds.
    Folder folder;
    Scan(m_strDir, this, folder);
    int64_t nTotal = folder.nBytes;
    std::vector<std::string> gone;
    // Per other history: the data its dropped entries named, to go once it is written.
    std::vector<std::vector<std::string>> dropped(folder.histories.size());
    auto droppable = [](const UndoHistory& h, size_t nMin, size_t& nIndex) {
        if (h.m_entries.size() <= nMin)
            return false;
        nIndex = h.m_nCursor > 0 ? 0 : h.m_entries.size() - 1;
        return !(h.m_pending.bActive && !h.m_pending.bAdd && h.m_pending.nIndex == nIndex);
    };
    while (nTotal > nBudget) {
        int64_t nOldest = std::numeric_limits<int64_t>::max();
        UndoHistory* pFrom = nullptr;
        size_t nIndex = 0, nWhich = 0, nStray = folder.strays.size();
        auto consider = [&](UndoHistory& h, size_t nMin, size_t k) {
            size_t i = 0;
            if (droppable(h, nMin, i) && h.m_entries[i].nAge < nOldest) {
                nOldest = h.m_entries[i].nAge;
                pFrom = &h;
                nIndex = i;
                nWhich = k;
                nStray = folder.strays.size();
            }
        };
        consider(*this, 1, 0);
        for (size_t k = 0; k < folder.histories.size(); ++k)
            consider(folder.histories[k], 0, k);
        for (size_t k = 0; k < folder.strays.size(); ++k) {
            const Folder::Stray& s = folder.strays[k];
            if (!s.bHeld && s.nAge < nOldest) {
                nOldest = s.nAge;
                pFrom = nullptr;
                nStray = k;
            }
        }
        if (nStray < folder.strays.size()) {
            nTotal -= folder.strays[nStray].nBytes;
            gone.push_back(folder.strays[nStray].strName);
            folder.strays.erase(folder.strays.begin() + static_cast<ptrdiff_t>(nStray));
            continue;
        }
        if (!pFrom)
            break;
        nTotal -= pFrom->m_entries[nIndex].nDataBytes;
        (pFrom == this ? gone : dropped[nWhich]).push_back(pFrom->m_entries[nIndex].strData);
        pFrom->m_entries.erase(pFrom->m_entries.begin() + static_cast<ptrdiff_t>(nIndex));
        if (nIndex == 0 && pFrom->m_nCursor > 0) {
            --pFrom->m_nCursor;
            if (pFrom->m_pending.bActive && !pFrom->m_pending.bAdd)
                --pFrom->m_pending.nIndex;
        }
    }
    // The histories are written before their data goes: a crash leaves unnamed files, which
    // count and go as any.
    // Another history that cannot be written keeps its entries and their data.
    for (size_t k = 0; k < folder.histories.size(); ++k) {
        UndoHistory& h = folder.histories[k];
        if (dropped[k].empty())
            continue;
        try {
            if (h.m_entries.empty() && !h.m_pending.bActive)
                ::unlink(h.m_strPath.c_str());
            else
                h.Write();
            gone.insert(gone.end(), dropped[k].begin(), dropped[k].end());
        } catch (const CFileException&) {
        }
    }
    return gone;
}

int64_t UndoHistory::FolderUse()
{
    const std::string strDir = StateDir::Path();
    if (strDir.empty())
        return 0;
    Folder folder;
    Scan(strDir, nullptr, folder);
    return folder.nBytes;
}
