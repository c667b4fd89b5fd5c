// SPDX-License-Identifier: MIT
#include "app/CKelvoraApp.h"
#include "app/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Qorin");
    QCoreApplication::setApplicationName("Qorin");
    QStringList args = QCoreApplication::arguments();

    // `qorin --open FILE...` hands its files to the instance that already runs, if any. The
    // paths stay the bytes of argv: arguments() would decode them and lose what is not UTF-8.
    QByteArrayList rawArgs;
    for (int i = 0; i < argc; ++i)
        rawArgs << QByteArray(argv[i]);
    QByteArrayList files = SingleInstance::OpenArguments(rawArgs);
    if (!files.isEmpty() && SingleInstance::SendToRunning(files))
        return 0;

    CKelvoraApp theApp;
    if (!theApp.InitInstance(args))
        return 1;
    theApp.OpenPaths(files);
    return app.exec();
}
