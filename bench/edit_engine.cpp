// SPDX-License-Identifier: MIT
// The document's edits without the rest of qorin-edit (its audio commands bring in ALSA), to
// measure the engine's own memory and time:
// edit_engine delete|copy-to|paste FILE LEFT RIGHT [NEW], edit_engine undo|redo FILE 0 0
// QORIN_BENCH_SIDE: tail, shorter (the default: the padding's blocks punched) or collapse (the
// shorter side, the padding's blocks collapsed).
#include "document/CKelvoraDoc.h"
#include "platform/CFileException.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: edit_engine delete|copy-to|paste FILE LEFT RIGHT [NEWFILE]\n");
        return 2;
    }
    std::string strCmd = argv[1];
    if (const char* pszSide = std::getenv("QORIN_BENCH_SIDE")) {
        std::string strSide = pszSide;
        CKelvoraDoc::s_editOptions.bForceTail = strSide == "tail";
        CKelvoraDoc::s_editOptions.bCollapse = strSide == "collapse";
    }
    CKelvoraDoc doc;
    if (!doc.OpenWaveFile(argv[2]))
        return 1;
    doc.m_nLeft = std::atoi(argv[3]);
    doc.m_nRight = std::atoi(argv[4]);
    try {
        if (strCmd == "delete")
            doc.OnEditDelete();
        else if (strCmd == "copy-to" && argc > 5)
            return doc.CopyRangeToFile(doc.m_wave, argv[5], doc.m_nLeft, doc.m_nRight) ? 0 : 1;
        else if (strCmd == "paste")
            doc.OnEditPaste();
        else if (strCmd == "undo")
            return doc.Undo() ? 0 : 1;
        else if (strCmd == "redo")
            return doc.Redo() ? 0 : 1;
        else
            return 2;
    } catch (const CFileException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
