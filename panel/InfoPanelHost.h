// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The controls of the information panel as CInfoView sees them, by their ids in template 101
// (res/PanelTemplates.h). The widget implements it; tests install a recorder.
class InfoPanelHost
{
public:
    virtual ~InfoPanelHost() = default;

    // Text of a static text or button.
    virtual void SetControlText(int nID, const std::string& strText) = 0;
    // Sliders. Moving a slider from here does not come back as a scroll notification.
    virtual void SetSliderRange(int nID, int nMin, int nMax) = 0;
    virtual void SetSliderPos(int nID, int nPos) = 0;
    virtual int GetSliderPos(int nID) const = 0;
    // Check boxes.
    virtual void SetCheck(int nID, bool bChecked) = 0;
    virtual bool IsChecked(int nID) const = 0;
    // The panel's one timer; each tick calls CInfoView::OnTimer(1).
    virtual void StartTimer(int nElapseMs) = 0;
    virtual void StopTimer() = 0;
    // Runs the start-position dialog modally; returns the id of the button that ended it
    // (1 top of file, 2 cancel, 3 end of file, 4 left edge of the view).
    virtual int AskStartPosition() = 0;
};
