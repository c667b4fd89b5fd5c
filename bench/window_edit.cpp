// SPDX-License-Identifier: MIT
// An edit in the editor's window, to set beside the same edit in qorin-edit: opens FILE in a
// shown window with its real panes and message bar, deletes frames [LEFT, RIGHT) as the Delete
// key does and prints the seconds the delete took, its message-bar updates and paints included.
// window_edit FILE LEFT RIGHT
#include "WindowBench.h"
#include "app/CKelvoraApp.h"
#include "document/CKelvoraDoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_edit FILE LEFT RIGHT\n");
        return 2;
    }
    QApplication qapp(argc, argv);
    CKelvoraApp app;
    CKelvoraDoc* pDoc = Bench::OpenInWindow(qapp, app, argv[1]);
    if (!pDoc)
        return 1;

    pDoc->m_nLeft = std::atoi(argv[2]);
    pDoc->m_nRight = std::atoi(argv[3]);
    QElapsedTimer timer;
    timer.start();
    pDoc->OnEditDelete();
    const qint64 nNs = timer.nsecsElapsed();
    std::printf("%.3f\n", double(nNs) / 1e9);
    return 0;
}
