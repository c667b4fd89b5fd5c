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
    bool bFitHeight = false;      // the vertical scale follows the height of a channel's band
    bool operator==(const ViewOptions&) const = default;

    // The options every view draws with.
    static ViewOptions& Current()
    {
        static ViewOptions options;
        return options;
    }
};

// The vertical scale a channel is drawn with about its centre line nCentre in its band from row
// nTop to row nBottom: the document's scale, or, fitted to the height, that scale such that at
// the Y slider's first position for the channel count (1.00 mono, 0.50 stereo) full scale, 128
// pixels at 1.00, reaches the nearer edge of the band.
inline double BandScale(double dYScale, int nTop, int nCentre, int nBottom, int nChannels,
                        const ViewOptions& options)
{
    const int nReach = nCentre - nTop < nBottom - nCentre ? nCentre - nTop : nBottom - nCentre;
    if (!options.bFitHeight || nReach <= 0)
        return dYScale;
    const double dFirst = nChannels == 1 ? 1.0 : 0.5;
    return dYScale / dFirst * nReach / 128.0;
}
