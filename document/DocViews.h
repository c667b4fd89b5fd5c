#pragma once

#include "document/DocumentBase.h"
#include "platform/EngineMode.h"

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
    virtual void ClearMarkerStrip() = 0;
    virtual void DrawPlayCursor(int nFrame) = 0;
    virtual void UpdateScrollRange() = 0;
};
