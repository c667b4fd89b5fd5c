#pragma once

#include <string>

// The per-user folder that every running instance of the same user shares: the clipboard data
// file and the temporary wave file live there. $QORIN_STATE_DIR when set, else
// $XDG_STATE_HOME/qorin, else ~/.local/state/qorin. Made with mode 0700 on first use.
namespace StateDir {
// The folder, created if missing; empty when it cannot be made.
std::string Path();
std::string ClipboardDataPath(); // .../QorinClipBoardData.txt
std::string TemporaryWavePath(); // .../QorinTemporaryWaveFile.wav
} // namespace StateDir
