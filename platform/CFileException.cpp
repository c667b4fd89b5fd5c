// SPDX-License-Identifier: MIT
#include "platform/CFileException.h"

#include "res/Strings.h"

#include <cerrno>
#include <cstring>

namespace {
const char* OperationText(CFileException::Operation op)
{
    switch (op) {
    case CFileException::opOpen:
        return Strings::kFileOpOpen;
    case CFileException::opSeek:
        return Strings::kFileOpSeek;
    case CFileException::opRead:
        return Strings::kFileOpRead;
    case CFileException::opWrite:
        return Strings::kFileOpWrite;
    case CFileException::opLength:
        return Strings::kFileOpLength;
    case CFileException::opSetLength:
        return Strings::kFileOpSetLength;
    case CFileException::opAllocate:
        return Strings::kFileOpAllocate;
    case CFileException::opClose:
        return Strings::kFileOpClose;
    }
    return "";
}

std::string Compose(CFileException::Operation op, const std::string& strPath, int nError)
{
    std::string s = strPath.empty() ? std::string(Strings::kFileUnnamed) : strPath;
    s += Strings::kFileErrorJoin;
    s += OperationText(op);
    s += Strings::kFileErrorFailed;
    if (nError == ENOSPC || nError == EDQUOT)
        s += Strings::kFileDiskFull;
    else if (nError == EFBIG)
        s += Strings::kFileTooBig;
    else if (nError == EWOULDBLOCK || nError == EAGAIN) // the lock of a file held unshared
        s += Strings::kFileInUse;
    if (nError != ENOSPC) // the sentence before says it
        s += " (" + ErrorText(nError) + ")";
    return s;
}
} // namespace

std::string ErrorText(int nError)
{
    switch (nError) {
    case ENOENT:
        return Strings::kErrorNoEntry;
    case EACCES:
        return Strings::kErrorAccess;
    case EISDIR:
        return Strings::kErrorIsFolder;
    case EROFS:
        return Strings::kErrorReadOnly;
    case ENOSPC:
        return Strings::kErrorNoSpace;
    case EBUSY:
        return Strings::kErrorBusy;
    case ELOOP:
        return Strings::kErrorLoop;
    case ENAMETOOLONG:
        return Strings::kErrorNameTooLong;
    case EIO:
        return Strings::kErrorIo;
    default:
        return std::strerror(nError);
    }
}

CFileException::CFileException(Operation op, std::string strPath, int nOsError)
    : std::runtime_error(Compose(op, strPath, nOsError)), m_op(op),
      m_strFileName(std::move(strPath)), m_nOsError(nOsError)
{
}

std::string CFileException::Describe() const
{
    return what() + m_strNote;
}
