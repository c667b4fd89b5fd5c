// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// Modal message boxes, in the framework's terms. The editor shows real boxes; qorin-edit prints
// the text and answers with the default; tests record and answer as they are told.
namespace MB {
enum Flags : unsigned
{
    OK = 0x0000,
    OKCANCEL = 0x0001,
    YESNOCANCEL = 0x0003,
    YESNO = 0x0004,
    ICONHAND = 0x0010,
    ICONQUESTION = 0x0020,
    ICONEXCLAMATION = 0x0030,
    ICONASTERISK = 0x0040,
};
enum Result : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

// The answer of a box that nobody answers: Yes where the box asks a question, else OK.
inline int DefaultResult(unsigned nFlags)
{
    unsigned nKind = nFlags & 0x0F;
    return nKind == YESNO || nKind == YESNOCANCEL ? IDYES : IDOK;
}
} // namespace MB

class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;
    // An empty caption means the program's own name (a box without a caption of its own).
    virtual int Show(const std::string& strText, const std::string& strCaption,
                     unsigned nFlags) = 0;
};
