// SPDX-License-Identifier: MIT
#pragma once

// What the amplitude scale asks of its window: show the surface again after a drawing, and give
// the pane its horizontal scroll bar. The widget implements it; tests install a recorder.
class ScaleHost
{
public:
    virtual ~ScaleHost() = default;
    // The scale's surface has new pixels to be shown.
    virtual void SurfaceChanged() = 0;
    virtual void SetHScrollRange(int nMin, int nMax) = 0;
};
