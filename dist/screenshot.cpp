// SPDX-License-Identifier: MIT
// qorin-screenshot OUT.png FOLDER WIDTH HEIGHT: the editor's main window of that size with one
// generated file open, drawn
// by the running program (under the offscreen platform at build time) for the metainfo's
// screenshot. FOLDER takes the file, the settings and the state folder, so nothing of the user's
// is read or changed.
#include "app/CChildFrame.h"
#include "app/CKelvoraApp.h"
#include "app/CMainFrame.h"
#include "document/CKelvoraDoc.h"
#include "res/CommandTable.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {
void PutLe(std::vector<char>& out, uint32_t n, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
}

// Ten seconds of plucked notes, 44100 Hz 16-bit stereo, the right channel a little behind.
bool WriteSample(const std::string& strPath)
{
    constexpr uint32_t kRate = 44100;
    constexpr int kFrames = 10 * kRate;
    const double notes[] = {220.0, 277.2, 329.6, 440.0, 329.6, 277.2, 246.9, 196.0};
    std::vector<char> out;
    const char* riff = "RIFF";
    out.insert(out.end(), riff, riff + 4);
    PutLe(out, 36 + kFrames * 4, 4);
    const char* fmt = "WAVEfmt ";
    out.insert(out.end(), fmt, fmt + 8);
    for (auto [n, b] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {kRate, 4}, {kRate * 4, 4}, {4u, 2}, {16u, 2}})
        PutLe(out, n, b);
    const char* data = "data";
    out.insert(out.end(), data, data + 4);
    PutLe(out, kFrames * 4, 4);
    for (int i = 0; i < kFrames; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double t = double(i - ch * 600) / kRate;
            const int nNote = std::max(0, static_cast<int>(t * 1.25)) % 8;
            const double tNote = std::fmod(std::max(0.0, t), 0.8);
            const double f = notes[nNote];
            const double v =
                std::exp(-4.0 * tNote)
                * (std::sin(2 * M_PI * f * tNote) + 0.4 * std::sin(4 * M_PI * f * tNote)
                   + 0.2 * std::sin(6 * M_PI * f * tNote));
            PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(v * 18000)), 2);
        }
    }
    std::ofstream file(strPath, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return bool(file.flush());
}

// Runs the event loop until done() holds; false after 30 seconds.
template <typename F> bool WaitFor(F done)
{
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: qorin-screenshot OUT.png FOLDER WIDTH HEIGHT\n");
        return 2;
    }
    const int nWidth = std::atoi(argv[3]), nHeight = std::atoi(argv[4]);
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(folder + "/state");
    qputenv("QORIN_STATE_DIR", (folder + "/state").toLocal8Bit());
    QApplication qt(argc, argv);
    QCoreApplication::setOrganizationName("Qorin");
    QCoreApplication::setApplicationName("Qorin");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + "/settings");

    const std::string strWave = (folder + QString::fromUtf8("/ギター.wav")).toStdString();
    if (!WriteSample(strWave)) {
        std::fprintf(stderr, "qorin-screenshot: cannot write %s\n", strWave.c_str());
        return 1;
    }
    CKelvoraApp app;
    CKelvoraApp::Options options;
    options.bListen = false;
    if (!app.InitInstance({"qorin"}, options))
        return 1;
    CMainFrame& main = *app.MainFrame();
    main.resize(nWidth, nHeight);
    CKelvoraDoc* pDoc = app.OpenDocumentFile(strWave);
    if (!pDoc)
        return 1;
    QMdiSubWindow* pFrame = main.MdiArea()->activeSubWindow();
    if (pFrame)
        pFrame->showMaximized();
    if (!WaitFor([&] { return pDoc->m_summary.IsComplete(); })) {
        std::fprintf(stderr, "qorin-screenshot: the overview was not made in time\n");
        return 1;
    }
    main.OnCommand(Cmd::ID_VIEW_WHOLE_FILE);
    pDoc->m_nLeft = 3 * 44100 + 9000;
    pDoc->m_nRight = 5 * 44100 + 2000;
    pDoc->RefreshAfterEdit(true);
    pDoc->RefreshInfo();
    WaitFor([] { return true; });
    QCoreApplication::processEvents();

    const QImage image = main.grab().toImage();
    if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "qorin-screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
