// SPDX-License-Identifier: MIT
#pragma once

// How the waveform and the amplitude scale show the file beyond their first design: the options
// of the 表示 menu, every one off until chosen. The editor keeps them in its settings file and
// sets them here; qorin-edit render takes them as options.
struct ViewOptions
{
    bool bPlayhead = false;       // a line through the waveform at the play position while playing
    bool bShadeSelection = false; // the selected columns on a lighter ground
    bool bPeaks = false;          // the peak display at every zoom-out, not from 1/60 on only
    bool bFitHeight = false;      // at a vertical scale of 1.00 full scale fills a channel's band
    bool operator==(const ViewOptions&) const = default;

    // The options every view draws with.
    static ViewOptions& Current()
    {
        static ViewOptions options;
        return options;
    }
};

// The vertical scale a band from row nTop to row nBottom is drawn with: the document's scale,
// or, fitted to the height, that scale times the band's half height over the 128 pixels that
// full scale reaches at 1.00.
inline double BandScale(double dYScale, int nTop, int nBottom, const ViewOptions& options)
{
    if (!options.bFitHeight || nBottom <= nTop)
        return dYScale;
    return dYScale * ((nBottom - nTop) / 2) / 128.0;
}
