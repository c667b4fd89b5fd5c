// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"

#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "platform/StateFile.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// A signed decimal as the exchange text writes it: leading blanks, a sign, digits up to the first
// other character; no digits give 0.
int64_t ParseNumber(const char* psz)
{
    // strtoll saturates at the ends of its range.
    return std::strtoll(psz, nullptr, 10);
}

bool SameFile(const std::string& strPath, const CWaveFile& wave)
{
    struct stat byPath, byHandle;
    return wave.IsOpen() && stat(strPath.c_str(), &byPath) == 0
           && fstat(wave.GetHandle(), &byHandle) == 0 && byPath.st_dev == byHandle.st_dev
           && byPath.st_ino == byHandle.st_ino;
}

// Copies nBytes of sample data from nSrc in src to the start of dst's data as the block copy does
// (the same blocks and progress texts, the header rewritten after each block), but lets the
// kernel copy the bytes (copy_file_range: no pass through our memory, shared extents where the
// file system can). Where the kernel declines, the rest goes through a buffer. No texts when
// pszProgress is null.
void KernelCopyBlocks(CWaveFile& src, int64_t nSrc, CWaveFile& dst, int64_t nBytes,
                      const char* pszProgress)
{
    MessageBar& bar = Application::Get().Bar();
    const int nBlock = CKelvoraDoc::s_nBlockBytes;
    const int N = static_cast<int>(nBytes / nBlock);
    const int64_t nTo = dst.m_nDataOffset;
    std::vector<char> buffer;
    bool bKernel = true;
    // Raw writes: the target's header is written once, after the last block is on disk.
    auto copy = [&](int64_t nAt, int nCount) {
        int64_t nDone = 0;
        if (bKernel) {
            nDone = dst.CopyRangeFrom(src, src.m_nDataOffset + nSrc + nAt, nTo + nAt, nCount);
            bKernel = nDone == nCount;
        }
        if (nDone < nCount) {
            buffer.resize(static_cast<size_t>(nBlock));
            int nRest = nCount - static_cast<int>(nDone);
            int nGot = src.ReadData(buffer.data(), nSrc + nAt + nDone, nRest);
            dst.Write(buffer.data(), nGot, nTo + nAt + nDone);
        }
    };
    if (pszProgress) {
        bar.SetProgressPos(0);
        bar.SetProgressRange(N);
        bar.SetMessage(Format(pszProgress, 0));
    }
    for (int k = 1; k <= N; ++k) {
        copy(int64_t(k - 1) * nBlock, nBlock);
        // The block's write-back starts now, beside the next block's copy: the flush before the
        // header then waits for the last blocks only. Advice only; the flush reports any error.
        dst.StartWriteBack(nTo + int64_t(k - 1) * nBlock, nBlock);
        if (pszProgress) {
            bar.SetMessage(Format(pszProgress, k));
            bar.SetProgressPos(k);
        }
        if (int nSignal = EditJournal::StopSignal())
            throw EditStopped(nSignal, false);
    }
    copy(int64_t(N) * nBlock, static_cast<int>(nBytes % nBlock));
}

bool HasLineBreak(const std::string& strPath)
{
    return strPath.find_first_of("\r\n") != std::string::npos;
}

// A text that cannot name its file gives no text at all; the box says why.
const char* UncarriedPathMessage(const std::string& strPath)
{
    return HasLineBreak(strPath) ? Strings::kClipboardPathLineBreak
                                 : Strings::kClipboardPathTooLong;
}

// The whole text of the clipboard data file (at most kClipboardTextSize - 1 bytes, zero-ended).
void ReadText(int fd, char* pszText)
{
    size_t nDone = 0;
    constexpr size_t nMax = CKelvoraDoc::kClipboardTextSize - 1;
    while (nDone < nMax) {
        ssize_t n = ::pread(fd, pszText + nDone, nMax - nDone, static_cast<off_t>(nDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    pszText[nDone] = '\0';
}

// Replaces the clipboard data file by pszText and its zero byte, under the file's lock; with
// pszExpected only while the file still holds that text, so that a newer Copy of another process
// is never replaced by what was current before it. Returns whether it replaced the file.
bool ReplaceClipboardFile(const std::string& strPath, const char* pszText, const char* pszExpected)
{
    StateFile::Lock lock(strPath);
    if (lock.Error() != 0)
        throw CFileException(CFileException::opOpen, strPath, lock.Error());
    if (pszExpected) {
        char szNow[CKelvoraDoc::kClipboardTextSize] = "";
        if (lock.Fd() >= 0)
            ReadText(lock.Fd(), szNow);
        if (std::strcmp(szNow, pszExpected) != 0)
            return false;
    }
    StateFile::Replacement file(strPath);
    file.Write(pszText, std::strlen(pszText) + 1);
    file.Commit();
    return true;
}
} // namespace

void CKelvoraDoc::OnCopyToFile()
{
    std::string strPath =
        Application::Get().AskSavePath(Strings::kCopyToFileFilter, Strings::kCopyToFileDefaultExt);
    if (strPath.empty())
        return;
    CopyToFileAndOpen(strPath);
}

void CKelvoraDoc::CopyToFileAndOpen(const std::string& strPath)
{
    if (DetachClipboardFromFile(strPath) && CopyRangeToFile(m_wave, strPath, m_nLeft, m_nRight))
        Application::Get().OpenInNewWindow(strPath);
}

bool CKelvoraDoc::CopyRangeToFile(CWaveFile& src, const std::string& strPath, int64_t nFirst,
                                  int64_t nEnd, unsigned nExtraFlags, const char* pszProgress,
                                  const char* pszDone, std::unique_ptr<CWaveFile>* pUnflushed)
{
    int B = BytesPerFrame();
    // As Delete and Paste do: a marker at -1 (no Left marker) counts from the first frame, and
    // nothing is read before the data or past its end.
    nFirst = std::max<int64_t>(nFirst, 0);
    if (B > 0 && m_nDataLength >= 0)
        nEnd = std::min(nEnd, m_nDataLength / B);
    int64_t nBytes = (nEnd - nFirst) * B;
    if (nBytes < 0)
        nBytes = 0;
    auto pTarget = std::make_unique<CWaveFile>();
    CWaveFile& target = *pTarget;
    if (target.m_nDataOffset + nBytes > target.MaxLength()) {
        Application::Get().MessageBox(Strings::kCopyTooLarge, "");
        return false;
    }
    // A target that cannot be made is the file layer's error: running the copy into a closed file
    // would report success and open an empty window.
    if (!target.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite | nExtraFlags)) {
        int err = target.GetOpenError();
        throw CFileException(CFileException::opOpen, strPath, err ? err : EIO);
    }
    target.SetSampleFormat(GetSampleFormat(), m_nChannels, m_nSamplesPerSec);
    // A copy of an extensible file keeps the bits that carry its signal and its channel mask.
    target.m_header.wValidBits = src.m_header.wValidBits;
    target.m_header.dwChannelMask = src.m_header.dwChannelMask;

    // The header goes last, once the samples are on disk: until then the new file has none and
    // is plainly no finished wave file.
    KernelCopyBlocks(src, nFirst * B, target, nBytes, pszProgress);
    if (pUnflushed) {
        target.WriteHeader(true);
        *pUnflushed = std::move(pTarget);
        return true;
    }
    target.Sync();
    target.WriteHeader(true);
    target.Sync();
    if (pszDone) {
        MessageBar& bar = Application::Get().Bar();
        bar.SetProgressPos(0);
        bar.SetMessage(pszDone);
    }
    target.Close();
    return true;
}

void CKelvoraDoc::OnEditCopy()
{
    char szText[kClipboardTextSize];
    FormatClipboardText(szText, m_wave, m_nLeft, m_nRight);
    if (!*szText) {
        Application::Get().MessageBox(UncarriedPathMessage(m_wave.GetFilePath()), "");
        return;
    }
    WriteClipboardFile(szText);
}

void CKelvoraDoc::FormatClipboardText(char* pszText, CWaveFile& wave, int64_t nLeft, int64_t nRight)
{
    int n = std::snprintf(pszText, kClipboardTextSize, Strings::kClipboardTextFormat,
                          wave.GetFilePath().c_str(), wave.GetHandle(),
                          static_cast<long long>(nLeft), static_cast<long long>(nRight - 1));
    // A cut text, or a path whose line break starts the next line, would name another file:
    // leave none at all.
    if (n < 0 || n >= kClipboardTextSize || HasLineBreak(wave.GetFilePath()))
        *pszText = '\0';
}

void CKelvoraDoc::WriteClipboardFile(const char* pszText)
{
    std::string strRefusal;
    std::string strPath = StateDir::ClipboardDataPath(&strRefusal);
    if (strPath.empty()) {
        Application::Get().MessageBox(
            strRefusal.empty() ? std::string(Strings::kStateDirUnavailable) : strRefusal, "");
        return;
    }
    ReplaceClipboardFile(strPath, pszText, nullptr);
}

bool CKelvoraDoc::ReadClipboardFile(char* pszText)
{
    *pszText = '\0';
    std::string strPath = StateDir::ClipboardDataPath();
    if (strPath.empty())
        return false;
    // Read by the paste's enable rule at every refresh: a FIFO or a link there gives no text and
    // never a wait.
    int fd = StateFile::Open(strPath, O_RDONLY);
    if (fd < 0)
        return false;
    ReadText(fd, pszText);
    ::close(fd);
    return true;
}

bool CKelvoraDoc::ParseClipboardText(const char* pszText, std::string& strPath, int& hFile,
                                     int64_t& nFirst, int64_t& nLast)
{
    const char* p = pszText;
    auto field = [&p]() {
        const char* cr = std::strchr(p, '\r');
        if (!cr)
            return std::string();
        std::string s(p, cr);
        p = cr[1] ? cr + 2 : cr + 1;
        return s;
    };
    if (field() != Strings::kClipboardMagic)
        return false;
    strPath = field();
    hFile = static_cast<int>(std::clamp<int64_t>(ParseNumber(field().c_str()), INT_MIN, INT_MAX));
    nFirst = ParseNumber(field().c_str());
    nLast = ParseNumber(p);
    return true;
}

bool CKelvoraDoc::DetachClipboard()
{
    char szText[kClipboardTextSize];
    std::string strPath;
    int hFile = -1;
    int64_t nFirst = 0, nLast = 0;
    if (!ReadClipboardFile(szText) || !ParseClipboardText(szText, strPath, hFile, nFirst, nLast))
        return true;
    // The text names this file by its own path, or by another path to the same file (a link):
    // either way the edit would move the frames under the clipboard.
    if (strPath.empty() || (strPath != m_wave.GetFilePath() && !SameFile(strPath, m_wave)))
        return true;

    // Only frames that exist can be saved; a range with none needs no saving.
    int B = BytesPerFrame();
    int64_t nFrames = B > 0 && m_nDataLength > 0 ? m_nDataLength / B : 0;
    nFirst = std::max<int64_t>(nFirst, 0);
    nLast = std::min(nLast, nFrames - 1);
    if (nLast < nFirst)
        return true;

    std::string strRefusal;
    std::string strTemp = StateDir::TemporaryWavePath(&strRefusal);
    if (strTemp.empty()) {
        Application::Get().MessageBox(
            strRefusal.empty() ? std::string(Strings::kStateDirUnavailable) : strRefusal, "");
        return false;
    }
    // This is the temporary wave file itself: its range could only be saved over the file being
    // edited, which the edit would then miss.
    if (strTemp == m_wave.GetFilePath() || SameFile(strTemp, m_wave)) {
        Application::Get().MessageBox(Strings::kEditClipboardTemporary, "");
        return false;
    }
    // The range goes to a new file that takes the temporary file's name only once it is whole: a
    // paste of another instance may still be reading the old one.
    {
        StateFile::Replacement saved(strTemp);
        if (!CopyRangeToFile(m_wave, saved.NewPath(), nFirst, nLast + 1, CFile::modeStateFile))
            return false;
        saved.Commit();
    }
    CWaveFile temp;
    if (!temp.OpenWave(strTemp, CFile::modeRead | CFile::modeStateFile)) {
        int err = temp.GetOpenError();
        throw CFileException(CFileException::opOpen, strTemp, err ? err : EIO);
    }
    char szNew[kClipboardTextSize];
    FormatClipboardText(szNew, temp, 0, nLast - nFirst + 1);
    if (!*szNew) {
        Application::Get().MessageBox(UncarriedPathMessage(temp.GetFilePath()), "");
        return false;
    }
    std::string strClipboard = StateDir::ClipboardDataPath();
    if (strClipboard.empty()) {
        Application::Get().MessageBox(Strings::kStateDirUnavailable, "");
        return false;
    }
    // A Copy made meanwhile (in another instance) names other frames and stays.
    ReplaceClipboardFile(strClipboard, szNew, szText);
    return true;
}

bool CKelvoraDoc::DetachClipboardFromFile(const std::string& strTarget)
{
    char szText[kClipboardTextSize];
    std::string strPath;
    int hFile = -1;
    int64_t nFirst = 0, nLast = 0;
    if (!ReadClipboardFile(szText) || !ParseClipboardText(szText, strPath, hFile, nFirst, nLast)
        || strPath.empty())
        return true;
    struct stat byTarget, byText;
    if (stat(strTarget.c_str(), &byTarget) != 0 || stat(strPath.c_str(), &byText) != 0
        || byTarget.st_dev != byText.st_dev || byTarget.st_ino != byText.st_ino)
        return true;
    // A file that cannot be read here is either held by a window (then the truncating open fails
    // too and says so) or one that no paste could read either.
    CKelvoraDoc owner;
    if (!owner.m_wave.OpenWave(strPath, CFile::modeRead) || !owner.m_wave.CheckEditable().empty())
        return true;
    owner.CopyFormat(owner.m_wave);
    owner.m_nDataLength = static_cast<int64_t>(owner.m_wave.m_header.dataSize);
    return owner.DetachClipboard();
}
