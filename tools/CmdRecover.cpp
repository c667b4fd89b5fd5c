// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/EditJournal.h"
#include "document/StateSweep.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/StateDir.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {
std::string CurrentDir()
{
    char sz[PATH_MAX];
    return getcwd(sz, sizeof sz) ? sz : "";
}

// recover without FILE: every journal of the state folder, finished or set aside.
int RecoverAll()
{
    errno = 0;
    std::string strRefusal;
    std::string strDir = StateDir::Path(&strRefusal);
    if (strDir.empty())
        return Fail(!strRefusal.empty() ? strRefusal
                                        : CFileException(CFileException::opOpen, "qorin",
                                                         errno != 0 ? errno : ENOENT)
                                              .Describe());
    StateSweep::Journals found = StateSweep::RecoverJournals(true);
    for (const std::string& strFile : found.files)
        MentionFile(strFile);
    for (const std::string& strLine : found.messages)
        std::printf("%s\n", TerminalLine(strLine).c_str());
    for (const std::string& strLine : found.away)
        std::printf("%s\n", TerminalLine(strLine).c_str());
    if (found.messages.empty() && found.away.empty())
        std::printf("%s\n", TerminalLine(Format(Strings::kRecoverNothing, strDir.c_str())).c_str());
    return found.nSetAside > 0 || found.nFailed > 0 || !found.away.empty() ? 1 : 0;
}
} // namespace

// recover [FILE]: finishes an edit of FILE that was stopped part way (or finds none) and says
// which.
int CmdRecover(const ToolArgs& args)
{
    if (args.positional.empty())
        return RecoverAll();
    const std::string& strPath = args.positional[0];
    if (strPath.empty())
        return UsageError("recover", Format(Strings::kToolMissingArg, "recover", "FILE"));
    CWaveFile wave;
    if (!wave.OpenWave(strPath, CFile::modeReadWrite)) {
        if (wave.GetOpenError() == ENOENT) {
            std::string strFull = strPath[0] == '/' ? strPath : CurrentDir() + "/" + strPath;
            if (std::string strKept = EditRecovery::KeepAsideForMissing(strFull); !strKept.empty())
                return Fail(Format(Strings::kRecoverFileGone, strFull.c_str(), strKept.c_str()));
        }
        return Fail(OpenFailure(wave, strPath));
    }
    EditRecovery::Result r = EditRecovery::Recover(wave);
    std::string strText = r.outcome == EditRecovery::outcomeNone
                              ? Format(Strings::kRecoverNothing, wave.GetFilePath().c_str())
                              : EditRecovery::Message(r, wave.GetFilePath());
    std::printf("%s\n", TerminalLine(strText).c_str());
    return r.outcome == EditRecovery::outcomeKeptAside ? 1 : 0;
}
