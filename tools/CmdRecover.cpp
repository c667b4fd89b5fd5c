#include "tools/Commands.h"

#include "document/EditJournal.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <cstdio>

// recover FILE: finishes an edit of FILE that was stopped part way (or finds none) and says which.
int CmdRecover(const Args& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return UsageError("recover");
    const std::string& strPath = args[0];
    CWaveFile wave;
    if (!wave.OpenWave(strPath, CFile::modeReadWrite))
        return Fail(OpenFailure(wave, strPath));
    EditRecovery::Result r = EditRecovery::Recover(wave);
    std::string strText = r.outcome == EditRecovery::outcomeNone
                              ? Format(Strings::kRecoverNothing, wave.GetFilePath().c_str())
                              : EditRecovery::Message(r, wave.GetFilePath());
    std::printf("%s\n", strText.c_str());
    return r.outcome == EditRecovery::outcomeKeptAside ? 1 : 0;
}
