#include "document/CKelvoraDoc.h"

#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/StateDir.h"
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

namespace {
// A signed decimal as the exchange text writes it: leading blanks, a sign, digits up to the first
// other character; no digits give 0.
int ParseNumber(const char* psz)
{
    long long n = std::strtoll(psz, nullptr, 10);
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

bool SameFile(const std::string& strPath, const CWaveFile& wave)
{
    struct stat byPath, byHandle;
    return wave.IsOpen() && stat(strPath.c_str(), &byPath) == 0
           && fstat(wave.GetHandle(), &byHandle) == 0 && byPath.st_dev == byHandle.st_dev
           && byPath.st_ino == byHandle.st_ino;
}

void WriteAll(int fd, const char* p, size_t n, const std::string& strPath)
{
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            int err = w < 0 ? errno : ENOSPC;
            ::close(fd);
            throw CFileException(CFileException::opWrite, strPath, err);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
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

int CKelvoraDoc::CopyToFileAndOpen(const std::string& strPath)
{
    if (!DetachClipboardFromFile(strPath))
        return 0;
    if (!CopyRangeToFile(m_wave, strPath, m_nLeft, m_nRight))
        return 0;
    Application::Get().OpenInNewWindow(strPath);
    return 1;
}

int CKelvoraDoc::CopyRangeToFile(CWaveFile& src, const std::string& strPath, int nFirst, int nEnd)
{
    int B = BytesPerFrame();
    // As Delete and Paste do: a marker at -1 (no Left marker) counts from the first frame, and
    // nothing is read before the data or past its end.
    nFirst = std::max(nFirst, 0);
    if (B > 0 && m_nDataLength >= 0)
        nEnd = std::min(nEnd, m_nDataLength / B);
    int64_t nBytes64 = static_cast<int64_t>(nEnd - static_cast<int64_t>(nFirst)) * B;
    if (nBytes64 < 0)
        nBytes64 = 0;
    CWaveFile target;
    if (target.m_nDataOffset + nBytes64 > CWaveFile::kMaxFileLength) {
        Application::Get().MessageBox(Strings::kCopyTooLarge, "");
        return 0;
    }
    // A target that cannot be made is the file layer's error: running the copy into a closed file
    // would report success and open an empty window.
    if (!target.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite)) {
        int err = target.GetOpenError();
        throw CFileException(CFileException::opOpen, strPath, err ? err : EIO);
    }
    target.m_header.nChannels = static_cast<uint16_t>(m_nChannels);
    target.m_header.nSamplesPerSec = m_nSamplesPerSec;
    target.m_header.wBitsPerSample = static_cast<uint16_t>(m_nBitsPerSample);

    CopyBlocks(src, nFirst * B, target, 0, static_cast<int>(nBytes64),
               Strings::kCopyToFileProgress);
    MessageBar& bar = Application::Get().Bar();
    bar.SetProgressPos(0);
    bar.SetMessage(Strings::kCopyToFileDone);
    target.Close();
    return 1;
}

void CKelvoraDoc::OnEditCopy()
{
    char szText[kClipboardTextSize];
    FormatClipboardText(szText, m_wave, m_nLeft, m_nRight);
    if (!*szText) {
        Application::Get().MessageBox(Strings::kClipboardPathTooLong, "");
        return;
    }
    WriteClipboardFile(szText);
}

void CKelvoraDoc::FormatClipboardText(char* pszText, CWaveFile& wave, int nLeft, int nRight)
{
    int n = std::snprintf(pszText, kClipboardTextSize, Strings::kClipboardTextFormat,
                          wave.GetFilePath().c_str(), wave.GetHandle(), nLeft, nRight - 1);
    // A cut text would name another file: leave none at all.
    if (n < 0 || n >= kClipboardTextSize)
        *pszText = '\0';
}

int CKelvoraDoc::WriteClipboardFile(const char* pszText)
{
    std::string strPath = StateDir::ClipboardDataPath();
    if (strPath.empty()) {
        Application::Get().MessageBox(Strings::kStateDirUnavailable, "");
        return 0;
    }
    int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw CFileException(CFileException::opOpen, strPath, errno);
    fchmod(fd, 0600);
    WriteAll(fd, pszText, std::strlen(pszText) + 1, strPath);
    if (::close(fd) != 0)
        throw CFileException(CFileException::opClose, strPath, errno);
    return 1;
}

int CKelvoraDoc::ReadClipboardFile(char* pszText)
{
    *pszText = '\0';
    std::string strPath = StateDir::ClipboardDataPath();
    if (strPath.empty())
        return 0;
    int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    size_t nDone = 0;
    while (nDone < static_cast<size_t>(kClipboardTextSize - 1)) {
        ssize_t n = ::read(fd, pszText + nDone, kClipboardTextSize - 1 - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        nDone += static_cast<size_t>(n);
    }
    pszText[nDone] = '\0';
    ::close(fd);
    return 1;
}

int CKelvoraDoc::ParseClipboardText(const char* pszText, std::string& strPath, int& hFile,
                                    int& nFirst, int& nLast)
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
        return 0;
    strPath = field();
    hFile = ParseNumber(field().c_str());
    nFirst = ParseNumber(field().c_str());
    nLast = ParseNumber(p);
    return 1;
}

bool CKelvoraDoc::DetachClipboard()
{
    char szText[kClipboardTextSize];
    ReadClipboardFile(szText);
    std::string strPath;
    int hFile = -1, nFirst = 0, nLast = 0;
    if (!ParseClipboardText(szText, strPath, hFile, nFirst, nLast))
        return true;
    // The text names this file by its own path, or by another path to the same file (a link):
    // either way the edit would move the frames under the clipboard.
    if (strPath.empty() || (strPath != m_wave.GetFilePath() && !SameFile(strPath, m_wave)))
        return true;

    // Only frames that exist can be saved; a range with none needs no saving.
    int B = BytesPerFrame();
    int nFrames = B > 0 && m_nDataLength > 0 ? m_nDataLength / B : 0;
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, nFrames - 1);
    if (nLast < nFirst)
        return true;

    std::string strTemp = StateDir::TemporaryWavePath();
    if (strTemp.empty()) {
        Application::Get().MessageBox(Strings::kStateDirUnavailable, "");
        return false;
    }
    // Private to the user from its first byte on.
    if (int fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        fd >= 0) {
        fchmod(fd, 0600);
        ::close(fd);
    }
    if (!CopyRangeToFile(m_wave, strTemp, nFirst, nLast + 1))
        return false;
    CWaveFile temp;
    if (!temp.OpenWave(strTemp, CFile::modeRead)) {
        int err = temp.GetOpenError();
        throw CFileException(CFileException::opOpen, strTemp, err ? err : EIO);
    }
    char szNew[kClipboardTextSize];
    FormatClipboardText(szNew, temp, 0, nLast - nFirst + 1);
    if (!*szNew) {
        Application::Get().MessageBox(Strings::kClipboardPathTooLong, "");
        return false;
    }
    return WriteClipboardFile(szNew) == 1;
}

bool CKelvoraDoc::DetachClipboardFromFile(const std::string& strTarget)
{
    char szText[kClipboardTextSize];
    ReadClipboardFile(szText);
    std::string strPath;
    int hFile = -1, nFirst = 0, nLast = 0;
    if (!ParseClipboardText(szText, strPath, hFile, nFirst, nLast) || strPath.empty())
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
    owner.m_nDataLength = static_cast<int32_t>(owner.m_wave.m_header.dataSize);
    return owner.DetachClipboard();
}
