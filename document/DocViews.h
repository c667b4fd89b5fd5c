// SPDX-License-Identifier: MIT
#pragma once

#include "document/DocumentBase.h"
#include "platform/EngineMode.h"

#include <array>
#include <cstdint>

class LevelMeter;

// The 34 zoom values of the X slider's positions 0 to 33; position 31 (value 1) is the default.
inline constexpr std::array<int16_t, 34> kZoomSteps = {
    -500, -400, -300, -250, -200, -180, -160, -140, -120, -100, -80, -60, -50, -40, -30, -25, -20,
    -15,  -14,  -13,  -12,  -11,  -10,  -9,   -8,   -7,   -6,   -5,  -4,  -3,  -2,  1,   2,   3};

// What the document calls on its three views, first, second and third in its view list.

// First view: the information panel.
class InfoPanelLink : public ViewBase
{
public:
    virtual void UpdateReadouts() = 0;
    virtual bool IsWindowSyncOn() const = 0;     // check box "ｳｨﾝﾄﾞｳと同期"
    virtual bool IsRealtimeScrollOn() const = 0; // check box "ﾘｱﾙﾀｲﾑｽｸﾛｰﾙ"
    virtual void SetYScalePos(int nPos) = 0;
    virtual int EngineMode() const = 0; // the panel's audio engine's mode (EngineMode values)
    // Stops the engine and waits, bounded, until its device has closed.
    virtual void StopEngineAndWait() = 0;
    virtual void OnPlay() = 0;
    virtual void OnStop() = 0;
    virtual void OnRec() = 0;
    // Plays the selection from Left to Right, over and over with bLoop; whether a loop plays.
    virtual void OnPlaySelection(bool) {}
    virtual bool IsLooping() const { return false; }
    // The X slider's position (0 the coarsest of its zoom steps), -1 for a panel without one; a
    // new position takes effect as if the user had moved the slider.
    virtual int ZoomStep() const { return -1; }
    virtual void SetZoomStep(int) {}
    // The levels of the sound the engine plays or records; nullptr for a panel without one.
    virtual const LevelMeter* Meter() const { return nullptr; }
};

// Second view: the amplitude scale.
class ScaleLink : public ViewBase
{
public:
    virtual void Redraw() = 0;
};

// Third view: the waveform view.
class WaveViewLink : public ViewBase
{
public:
    virtual void RefillColumnCache() = 0;
    virtual void Redraw() = 0;
    // A redraw that only shows the display start moving on with the running engine; a view may
    // take it to the next frame of the screen.
    virtual void RedrawMoved() { Redraw(); }
    virtual void ClearMarkerStrip() = 0;
    virtual void DrawPlayCursor(int64_t nFrame) = 0;
    virtual void UpdateScrollRange() = 0;
};
