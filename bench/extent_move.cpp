// SPDX-License-Identifier: MIT
// The byte moves of an edit as the edit plan makes them, without the document or durability:
// extent_move FILE LEFT RIGHT NEW [--tail|--punch]   (data bytes [LEFT, RIGHT) replaced by NEW
// bytes; --tail forces the classic tail move, --punch punches the padding instead of collapsing).
// Prints the plan's side and the bytes it copied.
#include "document/MovePlan.h"
#include "platform/CFileException.h"
#include "wavefile/CWaveFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: extent_move FILE LEFT RIGHT NEW [--tail|--punch]\n");
        return 2;
    }
    CWaveFile wave;
    if (!wave.OpenWave(argv[1], CFile::modeReadWrite))
        return 1;
    EditRequest req{std::atoll(argv[2]), std::atoll(argv[3]), std::atoll(argv[4])};
    EditOptions opt;
    opt.bForceTail = argc > 5 && std::string(argv[5]) == "--tail";
    opt.bCollapse = !(argc > 5 && std::string(argv[5]) == "--punch");
    try {
        EditMoved m = MoveForEdit(wave, req, 1048576, opt);
        std::printf("side %s moved %lld collapsed %lld punched %lld padding %lld\n",
                    m.plan.side == EditSide::Head   ? "head"
                    : m.plan.side == EditSide::Tail ? "tail"
                                                    : "none",
                    static_cast<long long>(m.plan.nMoveBytes), static_cast<long long>(m.nCollapsed),
                    static_cast<long long>(m.nPunched),
                    static_cast<long long>(wave.GetPaddingLength()));
    } catch (const CFileException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
