#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "platform/Format.h"
#include "platform/PngWriter.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "waveview/CKelvoraView.h"
#include "waveview/SurfaceHost.h"

#include <climits>
#include <cstdlib>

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
} // namespace

int CmdRender(const Args& args)
{
    std::string strPath, strOut;
    int nWidth = 800, nHeight = 300, nZoom = 1, nStart = 0, nLeft = -1, nRight = -1;
    int nActive = ActiveMarker::None, nPlay = 0;
    double dScale = -1.0;
    bool bLeft = false, bRight = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool bHasValue = i + 1 < args.size();
        const std::string strValue = bHasValue ? args[i + 1] : std::string();
        bool bOk = bHasValue;
        if (a == "--out")
            strOut = strValue;
        else if (a == "--width")
            bOk = bOk && ParseInt(strValue, 1, CKelvoraView::kMaxColumns, nWidth);
        else if (a == "--height")
            bOk = bOk && ParseInt(strValue, 1, 8192, nHeight);
        else if (a == "--zoom")
            bOk = bOk && ParseInt(strValue, -500, 3, nZoom) && nZoom != 0 && nZoom != -1;
        else if (a == "--start")
            bOk = bOk && ParseInt(strValue, 0, INT_MAX, nStart);
        else if (a == "--scale")
            bOk = bOk && ParseDouble(strValue, dScale);
        else if (a == "--left")
            bOk = bLeft = bOk && ParseInt(strValue, 0, INT_MAX, nLeft);
        else if (a == "--right")
            bOk = bRight = bOk && ParseInt(strValue, 0, INT_MAX, nRight);
        else if (a == "--active")
            bOk = bOk && (strValue == "1" || strValue == "2") && ParseInt(strValue, 1, 2, nActive);
        else if (a == "--play")
            bOk = bOk && ParseInt(strValue, INT_MIN, INT_MAX, nPlay);
        else if (!a.empty() && a[0] != '-' && strPath.empty()) {
            strPath = a;
            continue;
        } else
            bOk = false;
        if (!bOk)
            return UsageError("render");
        ++i;
    }
    if (strPath.empty() || strOut.empty() || bLeft != bRight
        || (nActive != ActiveMarker::None && !bLeft))
        return UsageError("render");

    // The document as the editor has it after opening the file, but read-only: a picture needs
    // no write access. The views outlive the document, which detaches them when it goes.
    IdlePanel panel;
    BlankScale scale;
    SurfaceHost host(nWidth, nHeight);
    CKelvoraView view(&host);
    CKelvoraDoc doc;
    doc.AddView(&panel);
    doc.AddView(&scale);
    doc.AddView(&view);
    if (!OpenEditable(doc.m_wave, strPath, CFile::modeRead))
        return 1;
    doc.m_nDataLength = int32_t(doc.m_wave.m_header.dataSize);
    doc.CopyFormat(doc.m_wave);
    doc.m_nZoom = int16_t(nZoom);
    doc.m_dYScale = dScale >= 0.0 ? dScale : (doc.m_nChannels == 1 ? 1.0 : 0.5);

    view.OnInitialUpdate();
    doc.m_nDisplayStart = nStart;
    doc.m_nLeft = nLeft;
    doc.m_nRight = nRight;
    doc.m_nActiveMarker = uint8_t(nActive);
    doc.m_nPlayPos = nPlay;
    view.PaintAll();

    const SurfaceDC& dc = host.m_surface;
    if (!WritePng(strOut, reinterpret_cast<const uint32_t*>(dc.Bits()), dc.Width(), dc.Height(),
                  dc.BytesPerLine()))
        return Fail(Format(Strings::kToolCannotWrite, strOut.c_str()));
    return 0;
}
