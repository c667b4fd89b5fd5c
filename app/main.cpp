#include "app/CKelvoraApp.h"
#include "app/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Qorin");
    QCoreApplication::setApplicationName("Qorin");
    QStringList args = QCoreApplication::arguments();

    // `qorin --open FILE...` hands its files to the instance that already runs, if any.
    QStringList files = SingleInstance::OpenArguments(args);
    if (!files.isEmpty() && SingleInstance::SendToRunning(files))
        return 0;

    CKelvoraApp theApp;
    if (!theApp.InitInstance(args))
        return 1;
    theApp.OpenFiles(files);
    return app.exec();
}
