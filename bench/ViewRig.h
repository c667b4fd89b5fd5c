// SPDX-License-Identifier: MIT
#pragma once

// A document opened with its waveform view drawing onto a pixel surface of the given size, and
// a panel and scale that take nothing: what the drawing benchmarks time.
#include "document/CKelvoraDoc.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"

#include <string>

namespace Bench {
struct ViewRig
{
    ViewRig(const std::string& strPath, int nWidth, int nHeight)
        : host(nWidth, nHeight), view(&host)
    {
        doc.AddView(&panel);
        doc.AddView(&scale);
        doc.AddView(&view);
        doc.OnOpenDocument(strPath);
        doc.OpenPendingWave();
    }
    IdlePanel panel;
    BlankScale scale;
    SurfaceHost host;
    CKelvoraView view;
    CKelvoraDoc doc; // goes first, detaching the views
};
} // namespace Bench
