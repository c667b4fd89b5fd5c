// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The per-user folder that every running instance of the same user shares: the clipboard data
// file and the temporary wave file live there. $QORIN_STATE_DIR when set, else
// $XDG_STATE_HOME/qorin, else ~/.local/state/qorin. Made with mode 0700 on first use. A folder that
// another user owns or that group or others may write is refused: whoever can change its names
// could make the files below stand for any file of ours. Its files are opened through StateFile.
namespace StateDir {
// The folder, created if missing; empty when it cannot be made (errno tells why) or is refused
// (*pstrRefusal, when given, then holds the message that says why).
std::string Path(std::string* pstrRefusal = nullptr);
std::string ClipboardDataPath(std::string* pstrRefusal = nullptr); // .../QorinClipBoardData.txt
std::string TemporaryWavePath(std::string* pstrRefusal = nullptr); // .../QorinTemporaryWaveFile.wav
// The per-user folder of what can be made again (the summaries of files): $XDG_CACHE_HOME/qorin,
// else ~/.cache/qorin, with the same checks; empty when it cannot be had.
std::string CachePath();
} // namespace StateDir
