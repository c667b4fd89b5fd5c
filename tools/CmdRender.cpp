// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/ViewOptions.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "platform/PngWriter.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {
bool ParseDouble(const std::string& str, double& dOut)
{
    if (str.empty())
        return false;
    char* pEnd = nullptr;
    double d = std::strtod(str.c_str(), &pEnd);
    if (*pEnd != '\0' || !(d >= 0.0) || d > 100.0)
        return false;
    dOut = d;
    return true;
}

// The information panel's stand-in, its engine idle or playing.
class RenderPanel : public IdlePanel
{
public:
    explicit RenderPanel(int nMode) : m_nMode(nMode) {}
    int EngineMode() const override { return m_nMode; }

private:
    int m_nMode;
};

// A position option as given, turned into a frame once the file's rate is known.
struct PositionOption
{
    const char* pszName;
    long long& nFrame;
    long long nMin;
    Position pos;
    bool bGiven = false;
};
} // namespace

int CmdRender(const ToolArgs& args)
{
    const std::string& strPath = args.positional[0];
    const std::string& strOut = args.Value("out");
    int nWidth = 800, nHeight = 300, nZoom = 1;
    long long nStart = 0, nLeft = -1, nRight = -1, nPlay = 0;
    int nActive = ActiveMarker::None;
    double dScale = -1.0;
    for (std::string strError : {IntOption(args, "width", 1, CKelvoraView::kMaxColumns, nWidth),
                                 IntOption(args, "height", 1, 8192, nHeight)}) {
        if (!strError.empty())
            return UsageError("render", strError);
    }
    // One range for every value outside it: 0 and -1 lie between its two parts.
    if (args.Has("zoom")
        && (!ParseInt(args.Value("zoom"), -500, 3, nZoom) || nZoom == 0 || nZoom == -1))
        return UsageError("render",
                          BadValue("--zoom", args.Value("zoom"), Strings::kToolZoomRange));
    if (args.Has("scale") && !ParseDouble(args.Value("scale"), dScale))
        return UsageError("render", BadValue("--scale", args.Value("scale"),
                                             Format(Strings::kToolNumberRange, 0LL, 100LL)));
    if (args.Has("active")) {
        const std::string& v = args.Value("active");
        if (v != "1" && v != "2")
            return UsageError("render",
                              BadValue("--active", v, Format(Strings::kToolChoices, "1, 2")));
        nActive = v[0] - '0';
    }
    if (args.Has("left") != args.Has("right"))
        return UsageError("render", Strings::kToolNeedsBoth);
    if (nActive != ActiveMarker::None && !args.Has("left"))
        return UsageError("render", Strings::kToolActiveNeedsRange);
    // The play cursor may also sit before the file, at a negative frame.
    PositionOption positions[] = {{"start", nStart, 0, {}},
                                  {"left", nLeft, 0, {}},
                                  {"right", nRight, 0, {}},
                                  {"play", nPlay, -FramePosition::kMaxFrame, {}}};
    for (PositionOption& p : positions) {
        if (!args.Has(p.pszName))
            continue;
        const std::string& v = args.Value(p.pszName);
        p.bGiven = true;
        if (p.nMin < 0 && ParseInt(v, p.nMin, -1LL, p.nFrame))
            p.bGiven = false;
        else if (std::string strError = ParsePosition(std::string("--") + p.pszName, v, p.pos);
                 !strError.empty())
            return UsageError("render", strError);
    }

    if (strOut == "-" && isatty(STDOUT_FILENO))
        return Fail(Strings::kToolStdoutTerminal);

    // The document as the editor has it after opening the file, but read-only: a picture needs
    // no write access. The views outlive the document, which detaches them when it goes.
    // The 表示 menu's options: a playhead line needs an engine that plays.
    ViewOptions& options = ViewOptions::Current();
    options.bPlayhead = args.Has("playhead");
    options.bShadeSelection = args.Has("shade-selection");
    options.bPeaks = args.Has("peaks");
    options.bFitHeight = args.Has("fit-height");
    RenderPanel panel(options.bPlayhead ? EngineMode::Playing : EngineMode::Idle);
    BlankScale scale;
    SurfaceHost host(nWidth, nHeight);
    CKelvoraView view(&host);
    CKelvoraDoc doc;
    doc.AddView(&panel);
    doc.AddView(&scale);
    doc.AddView(&view);
    if (!OpenEditable(doc.m_wave, strPath, CFile::modeRead))
        return 1;
    const uint32_t nRate = doc.m_wave.m_header.nSamplesPerSec;
    for (PositionOption& p : positions) {
        int64_t nFrame = 0;
        if (!p.bGiven)
            continue;
        if (!FrameInRange(std::string("--") + p.pszName, p.pos, nRate, 0, FramePosition::kMaxFrame,
                          0, nFrame))
            return 1;
        p.nFrame = nFrame;
    }
    doc.m_nDataLength = static_cast<int64_t>(doc.m_wave.m_header.dataSize);
    doc.CopyFormat(doc.m_wave);
    doc.SetZoom(nZoom);
    doc.m_dYScale = dScale >= 0.0 ? dScale : (doc.m_nChannels == 1 ? 1.0 : 0.5);

    view.OnInitialUpdate();
    doc.m_nDisplayStart = nStart;
    doc.m_nLeft = nLeft;
    doc.m_nRight = nRight;
    doc.m_nActiveMarker = uint8_t(nActive);
    doc.m_nPlayPos = nPlay;
    view.PaintAll();

    const SurfaceDC& dc = host.m_surface;
    const uint32_t* pPixels = reinterpret_cast<const uint32_t*>(dc.Bits());
    errno = 0;
    if (strOut == "-") {
        const std::vector<uint8_t> png =
            EncodePng(pPixels, dc.Width(), dc.Height(), dc.BytesPerLine());
        if (png.empty() || !WriteToStdout(png.data(), png.size()))
            return Fail(Format(Strings::kToolCannotWrite, Strings::kStandardOutput,
                               ErrorText(errno ? errno : EIO).c_str()));
        return 0;
    }
    MentionFile(strOut);
    if (!WritePng(strOut, pPixels, dc.Width(), dc.Height(), dc.BytesPerLine()))
        return Fail(Format(Strings::kToolCannotWrite, strOut.c_str(),
                           ErrorText(errno ? errno : EIO).c_str()));
    return 0;
}
