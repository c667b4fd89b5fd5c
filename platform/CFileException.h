// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

// The file layer's error: raised by every failed seek, read, write, length query or length change.
// Nothing below the command level catches it; the command router reports it to the user.
class CFileException : public std::runtime_error
{
public:
    enum Operation
    {
        opOpen,
        opSeek,
        opRead,
        opWrite,
        opLength,
        opSetLength,
        opAllocate,
        opClose,
    };

    CFileException(Operation op, std::string strPath, int nOsError);

    Operation m_op;
    std::string m_strFileName;
    int m_nOsError; // errno

    // One Japanese line naming the operation, the file and the OS error, then the note if any.
    std::string Describe() const;
    // A sentence added after the error, saying what the failure left behind.
    std::string m_strNote;
};

// The reason of a failed system call (errno) as a text for the user: Japanese for the errors met
// most often, the C library's text for the others.
std::string ErrorText(int nError);
