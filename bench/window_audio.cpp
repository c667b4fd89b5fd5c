// SPDX-License-Identifier: MIT
// What sound costs the editor's window, with the real engine and device (QORIN_AUDIO_OUTPUT):
//   window_audio start FILE RUNS   PLAY pressed RUNS times; with first_write preloaded and
//                                  QORIN_BENCH_MARK set, each PLAY's time to its first buffer
//                                  handed to ALSA lands in the mark file (one line a PLAY).
//   window_audio cpu FILE SECONDS [follow] [x=POS]
//                                  plays SECONDS of FILE and prints the process's CPU time (all
//                                  threads) in per cent of one core; follow checks both scroll
//                                  boxes first, so that the waveform scrolls with the sound; x=POS
//                                  puts the X slider at POS first (0 .. 33; 31, zoom 1, is the
//                                  window's own).
#include "WindowBench.h"
#include "app/CKelvoraApp.h"
#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "panel/CInfoView.h"
#include "panel/ui/InfoViewWidget.h"
#include "res/PanelTemplates.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSlider>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {
double ProcessCpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
           + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int LinesIn(const char* pszFile)
{
    std::ifstream in(pszFile);
    int n = 0;
    for (std::string s; std::getline(in, s);)
        ++n;
    return n;
}

// Runs the event loop until pred holds or nMs have passed, polling without pause (start).
template <typename Pred> bool RunUntil(QApplication& qapp, int nMs, Pred pred)
{
    QElapsedTimer timer;
    timer.start();
    while (!pred() && timer.elapsed() < nMs)
        qapp.processEvents(QEventLoop::AllEvents, 1);
    return pred();
}

// Runs the event loop as the editor does, sleeping between events, for nMs or until pred holds
// (asked every 100 ms, which costs the process nothing worth counting).
template <typename Pred> void RunIdle(int nMs, Pred pred)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (pred() || elapsed.elapsed() >= nMs)
            loop.quit();
    });
    check.start(100);
    loop.exec();
}
} // namespace

int main(int argc, char** argv)
{
    bool bFollow = false;
    int nXSlider = -1;
    for (int i = 4; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (strArg == "follow")
            bFollow = true;
        else if (strArg.rfind("x=", 0) == 0)
            nXSlider = std::atoi(strArg.c_str() + 2);
        else
            argc = 0;
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: window_audio start|cpu FILE N [follow] [x=POS]\n");
        return 2;
    }
    const std::string strMode = argv[1];
    const int n = std::atoi(argv[3]);
    QApplication qapp(argc, argv);
    CKelvoraApp app;
    CKelvoraDoc* pDoc = Bench::OpenInWindow(qapp, app, argv[2]);
    auto* pPanel = pDoc ? dynamic_cast<CInfoView*>(pDoc->InfoPanel()) : nullptr;
    if (!pPanel)
        return 1;
    CWaveAudio* pAudio = pPanel->GetAudio();
    if (strMode == "start") {
        const char* pszMark = std::getenv("QORIN_BENCH_MARK");
        if (!pszMark)
            return 2;
        for (int k = 0; k < n; ++k) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            // No transfer runs here, so nothing reads the environment meanwhile.
            setenv("QORIN_BENCH_T0", std::to_string(ts.tv_sec * 1000000000LL + ts.tv_nsec).c_str(),
                   1);
            pPanel->OnPlay();
            if (!RunUntil(qapp, 5000, [&] { return LinesIn(pszMark) > k; }))
                return 1;
            pPanel->OnStop();
            pAudio->StopAndWait();
        }
        return 0;
    }
    for (QWidget* pWidget : QApplication::allWidgets()) {
        auto* pInfo = qobject_cast<InfoViewWidget*>(pWidget);
        if (!pInfo)
            continue;
        if (auto* pBox = qobject_cast<QCheckBox*>(pInfo->Control(PanelTemplates::IDC_REALTIME));
            pBox && bFollow)
            pBox->setChecked(true);
        if (auto* pSlider = qobject_cast<QSlider*>(pInfo->Control(PanelTemplates::IDC_XSLIDER));
            pSlider && nXSlider >= 0)
            pSlider->setValue(nXSlider); // as the user's drag does: the view takes the zoom
    }
    if (bFollow && (!pPanel->IsRealtimeScrollOn() || !pPanel->IsWindowSyncOn()))
        return 1;
    pPanel->OnPlay();
    if (pAudio->m_nMode != EngineMode::Playing)
        return 1;
    RunIdle(500, [] { return false; }); // past the start
    const double dCpu = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunIdle(n * 1000, [&] { return pAudio->m_nMode != EngineMode::Playing; });
    const double dSeconds = double(wall.nsecsElapsed()) / 1e9;
    const double dUsed = ProcessCpuSeconds() - dCpu;
    const bool bPlayed = pAudio->m_nMode == EngineMode::Playing;
    pPanel->OnStop();
    if (!bPlayed)
        return 1; // the file ended early or the device stopped
    std::printf("%.2f\n", 100.0 * dUsed / dSeconds);
    return 0;
}
