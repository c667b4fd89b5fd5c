// SPDX-License-Identifier: MIT
#pragma once

// What the information panel asks of the child frame that holds it: give the keyboard focus back
// to the waveform view. The child frame implements it and hands itself to CInfoView::SetChildFrame
// once its panes exist.
class FrameLink
{
public:
    virtual ~FrameLink() = default;
    // The waveform view becomes the frame's active view with the keyboard focus.
    virtual void ActivateWaveformPane() = 0;
};
