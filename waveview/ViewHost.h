// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SurfaceDC.h"

// Key codes the waveform view knows, the window system's virtual-key numbers.
namespace ViewKey {
enum : int
{
    Shift = 0x10,
    PageUp = 0x21,
    PageDown = 0x22,
    End = 0x23,
    Home = 0x24,
    Left = 0x25,
    Up = 0x26,
    Right = 0x27,
    Down = 0x28,
};
} // namespace ViewKey

// Scroll bar actions the waveform view takes, the window system's horizontal scroll codes.
namespace ScrollCode {
enum : int
{
    LineLeft = 0,
    LineRight = 1,
    PageLeft = 2,
    PageRight = 3,
    ThumbPosition = 4,
    ThumbTrack = 5,
    Left = 6,
    Right = 7,
    EndScroll = 8,
};
} // namespace ScrollCode

// What the waveform view needs of its window. The widget implements it; tests and qorin-edit
// install their own.
class ViewHost
{
public:
    virtual ~ViewHost() = default;
    // The window's drawing surface; its size is the client area (W x H).
    virtual SurfaceDC& Surface() = 0;
    // The view drew into this part of the surface: put it on screen.
    virtual void ShowRect(const SurfaceRect& rc) = 0;
    // A full repaint should follow: background erase, then the view's paint entry.
    virtual void InvalidateAll() = 0;
    // A drawing pass that only shows the view moving on (the page turns of a playback) may wait
    // for the screen: true when the host has taken it and calls the view's Redraw at the end of
    // the nFrames-th frame after the last such pass; false when the view should draw it at once.
    virtual bool RedrawAtFrame(int /*nFrames*/) { return false; }
    // The horizontal scroll bar: range 0 .. nMax, and the thumb's position.
    virtual void SetScrollRange(int nMax) = 0;
    virtual void SetScrollPos(int nPos) = 0;
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
    virtual bool HasCapture() const = 0;
    // Whether a key is down now (ViewKey codes; Shift included).
    virtual bool IsKeyDown(int nKey) const = 0;
};
