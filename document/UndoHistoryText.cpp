// SPDX-License-Identifier: MIT
#include "document/UndoHistory.h"

#include "platform/StateFile.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {
// Format 2 holds markers and display starts of any size; format 1, whose markers fit 32 bits, is
// the same text and is still read.
constexpr const char* kMagic = "QorinUndo 2";
constexpr const char* kMagic1 = "QorinUndo 1";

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

void UndoHistory::Write(FolderSync folder)
{
    std::ostringstream o;
    o << kMagic << "\n";
    o << "key " << m_key.nDev << " " << m_key.nIno << " " << m_key.nSize << " " << m_key.nCtimeNs
      << " " << m_nKeyAt << " " << m_nKeyFrames << " " << Hex(m_key.around) << "\n";
    o << "seq " << m_nNextSeq << " cursor " << m_nCursor << "\n";
    // The holder's write: the file is there, at the path it opened. Another instance's (trimming,
    // the look for gone files) keeps what the history said.
    if (m_pFile) {
        m_strFile = m_pFile->GetFilePath();
        m_nMissingSince = 0;
    }
    if (!m_strFile.empty() && m_strFile.find('\n') == std::string::npos)
        o << "file " << m_strFile << "\n";
    if (m_nMissingSince > 0)
        o << "missing " << m_nMissingSince << "\n";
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
    if (folder == FolderSync::Beside)
        StateFile::SyncFolderBeside(m_strPath, [&] { r.Sync(); });
    else
        r.Sync();
    r.Commit();
    if (folder == FolderSync::After)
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
    if (!std::getline(in, line) || (line != kMagic && line != kMagic1))
        return false;
    bool bEnd = false;
    std::vector<Entry> entries;
    Pending pending;
    Key key;
    int64_t nAt = 0, nFrames = 0;
    uint64_t nSeq = 1;
    size_t nCursor = 0;
    std::string strFile;
    std::time_t nMissingSince = 0;
    while (std::getline(in, line)) {
        std::istringstream l(line);
        std::string strWhat;
        l >> strWhat;
        if (strWhat == "file") {
            strFile = line.substr(5);
        } else if (strWhat == "missing") {
            l >> nMissingSince;
        } else if (strWhat == "key") {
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
    m_strFile = strFile;
    m_nMissingSince = nMissingSince;
    m_nKeyAt = nAt;
    m_nKeyFrames = nFrames;
    m_nNextSeq = nSeq;
    m_nCursor = nCursor;
    m_entries = std::move(entries);
    m_pending = pending;
    return true;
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
