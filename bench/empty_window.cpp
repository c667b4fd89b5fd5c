// SPDX-License-Identifier: MIT
// empty_window: the floor of the editor's start and memory: an empty Qt main window with an MDI
// area, built as the editor builds its own (the same Qt, the same build), ended when it is drawn
// (platform/ui/FirstPaint.h) under QORIN_BENCH_DRAWN, else left running.
#include "platform/ui/FirstPaint.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (std::getenv("QORIN_BENCH_DRAWN"))
        FirstPaint::QuitWhenDrawn("QMdiArea");
    QMainWindow window;
    window.setCentralWidget(new QMdiArea);
    window.resize(800, 600);
    window.setWindowTitle("empty_window");
    window.show();
    return app.exec();
}
