// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/EditJournal.h"
#include "platform/Format.h"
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
} // namespace

// recover FILE: finishes an edit of FILE that was stopped part way (or finds none) and says which.
int CmdRecover(const ToolArgs& args)
{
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
    std::printf("%s\n", strText.c_str());
    return r.outcome == EditRecovery::outcomeKeptAside ? 1 : 0;
}
