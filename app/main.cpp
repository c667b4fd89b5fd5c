// SPDX-License-Identifier: MIT
#include "app/CKelvoraApp.h"
#include "app/SingleInstance.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/ui/FirstPaint.h"
#include "res/AppStrings.h"
#include "res/Strings.h"

#include <QApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef QORIN_VERSION
#define QORIN_VERSION "0"
#endif

namespace {
// --version and --help print and end before Qt starts: they need no display. A text that does
// not reach stdout (a full disk, a closed pipe) is a failure.
int Print(const std::string& strText)
{
    if (std::fputs(strText.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int err = errno;
        std::fprintf(
            stderr, "qorin: %s\n",
            Format(Strings::kToolCannotWrite, Strings::kStandardOutput, ErrorText(err).c_str())
                .c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
        return Print(std::string("qorin ") + QORIN_VERSION + "\n");
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return Print(AppStrings::kCommandLineHelp);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Qorin");
    QCoreApplication::setApplicationName("Qorin");
    // Desktops match the windows to the desktop entry by this name.
    QGuiApplication::setDesktopFileName("org.qorin.qorin");
    QStringList args = QCoreApplication::arguments();

    // `qorin --open FILE...` hands its files to the instance that already runs, if any. The
    // paths stay the bytes of argv: arguments() would decode them and lose what is not UTF-8.
    QByteArrayList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QByteArray(argv[i]);
    QByteArrayList files = SingleInstance::OpenArguments(rawArgs);
    if (!files.isEmpty() && SingleInstance::SendToRunning(files))
        return 0;

    // The start-up benchmark's end: the window drawn, with its file's waveform when one is named.
    if (std::getenv("QORIN_BENCH_DRAWN"))
        FirstPaint::QuitWhenDrawn(files.isEmpty() ? "QMdiArea" : "WaveViewWidget");
    CKelvoraApp theApp;
    if (!theApp.InitInstance(args))
        return 1;
    theApp.OpenPaths(files);
    return app.exec();
}
