// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class CChildFrame;
class CKelvoraDoc;
class QWidget;
class ViewBase;

// The three panes of a child frame: each a widget and the view object behind it, which goes into
// the document's view list (information panel, amplitude scale, waveform view, in that order).
struct Panes
{
    QWidget* pInfoWidget = nullptr;
    QWidget* pScaleWidget = nullptr;
    QWidget* pWaveWidget = nullptr;
    ViewBase* pInfoView = nullptr;
    ViewBase* pScaleView = nullptr;
    ViewBase* pWaveView = nullptr;
};

// Makes the panes of a frame, parentless, and puts their views into the document's view list in
// pane order; the frame puts the widgets in its splitters.
using PaneFactory = std::function<Panes(CKelvoraDoc* pDoc, CChildFrame* pFrame)>;

namespace PaneFactories {
// The panes every frame gets unless a test installs others.
Panes MakeStandard(CKelvoraDoc* pDoc, CChildFrame* pFrame);
PaneFactory& Current();
} // namespace PaneFactories
