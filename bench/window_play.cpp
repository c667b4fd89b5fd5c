// SPDX-License-Identifier: MIT
// What playback costs the editor's window: opens FILE in a shown window and runs what each 5 ms
// tick of the panel's timer does while the engine plays (the play position advanced by 5 ms of
// frames, the play cursor redrawn, the read-outs refreshed, the events handled), for SECONDS of
// playback, then the panel's part of it alone. Prints both as the user-interface thread's CPU
// time in per cent of one core.
// window_play FILE [SECONDS]
#include "WindowBench.h"
#include "app/CKelvoraApp.h"
#include "audio/CWaveAudio.h"
#include "document/CKelvoraDoc.h"
#include "panel/CInfoView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: window_play FILE [SECONDS]\n");
        return 2;
    }
    const int nSeconds = argc == 3 ? std::atoi(argv[2]) : 10;
    QApplication qapp(argc, argv);
    CKelvoraApp app;
    CKelvoraDoc* pDoc = Bench::OpenInWindow(qapp, app, argv[1]);
    if (!pDoc)
        return 1;

    // The engine reads as playing, so the document redraws what it redraws during playback
    // (the play cursor; the waveform too only while it follows the sound), without a device.
    auto* pPanel = dynamic_cast<CInfoView*>(pDoc->InfoPanel());
    if (!pPanel)
        return 1;
    pPanel->GetAudio()->m_nMode = EngineMode::Playing;

    constexpr int kTickMs = 5;
    const int nTicks = nSeconds * 1000 / kTickMs;
    const double dFramesPerTick = pDoc->m_nSamplesPerSec * kTickMs / 1000.0;
    const int64_t nFrames = pDoc->m_nDataLength / (pDoc->m_nChannels * pDoc->m_nBitsPerSample / 8);
    // Each tick as the timer runs it, then the panel's part alone (its read-outs rewritten and
    // painted, the play cursor left where it is).
    auto run = [&](bool bCursor) {
        const double dStart = ThreadCpuSeconds();
        for (int k = 0; k < nTicks; ++k) {
            pDoc->m_nPlayPos = int32_t(k * dFramesPerTick) % nFrames;
            if (bCursor)
                pDoc->RefreshViews();
            pDoc->RefreshInfo();
            qapp.processEvents();
        }
        return 100.0 * (ThreadCpuSeconds() - dStart) / (nTicks * kTickMs / 1000.0);
    };
    const double dTick = run(true);
    const double dPanel = run(false);
    pPanel->GetAudio()->m_nMode = EngineMode::Idle;
    std::printf("%.2f %.2f\n", dTick, dPanel);
    return 0;
}
