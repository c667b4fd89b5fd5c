// SPDX-License-Identifier: MIT
#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/Format.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {
// --messages: every text on its own line, in order, for scripts and tests.
class LineBar : public MessageBar
{
public:
    void SetMessage(const std::string& strText) override
    {
        std::fprintf(stdout, "%s\n", strText.c_str());
        std::fflush(stdout);
    }
    void SetProgressRange(int) override {}
    void SetProgressPos(int) override {}
};

// On a terminal: a bar with the percentage and done/total megabytes, then the last text,
// redrawn in place on stderr. The megabytes done are the figure the engine's text ends with;
// each step of the range moves the same amount, so the figure at step k gives the total. A phase
// ends full on its completion text (or when the next phase starts) and its line is finished.
class TerminalBar : public MessageBar
{
public:
    ~TerminalBar() override { BreakLine(); }
    void SetMessage(const std::string& strText) override
    {
        m_strText = strText;
        if (ReadMegabytes(strText)) {
            if (m_nPos == 0 && m_dDone == 0) // the phase's start; later steps draw at their pos
                Draw(false);
        } else if (m_bRunning) {
            Finish();
        } else {
            Draw(false);
        }
    }
    void SetProgressRange(int nMax) override
    {
        if (m_bRunning)
            Finish();
        m_bRunning = true;
        m_nMax = nMax;
        m_nPos = 0;
        m_dStep = -1;
    }
    void SetProgressPos(int nPos) override
    {
        m_nPos = nPos;
        if (m_bRunning && nPos > 0) {
            m_dStep = m_dDone / nPos;
            Draw(false);
        }
    }
    // Ends a drawn line so that another text starts on a line of its own.
    void BreakLine()
    {
        if (m_bDrawn)
            std::fprintf(stderr, "\n");
        m_bDrawn = false;
    }

private:
    // The megabytes at the end of a progress text ("...12MB", "...3.4MB").
    bool ReadMegabytes(const std::string& s)
    {
        if (s.size() < 3 || s.compare(s.size() - 2, 2, "MB") != 0)
            return false;
        auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
        size_t nFrom = s.size() - 2;
        while (nFrom > 0 && digit(nFrom - 1))
            --nFrom;
        if (nFrom >= 2 && nFrom < s.size() - 2 && s[nFrom - 1] == '.' && digit(nFrom - 2)) {
            nFrom -= 2;
            while (nFrom > 0 && digit(nFrom - 1))
                --nFrom;
        }
        const std::string strFigure = s.substr(nFrom, s.size() - 2 - nFrom);
        if (strFigure.empty() || strFigure[0] == '.')
            return false;
        const size_t nDot = strFigure.find('.');
        m_nDecimals = nDot == std::string::npos ? 0 : static_cast<int>(strFigure.size() - nDot - 1);
        m_dDone = std::strtod(strFigure.c_str(), nullptr);
        return true;
    }
    void Finish()
    {
        Draw(true);
        BreakLine();
        m_bRunning = false;
    }
    void Draw(bool bFull)
    {
        constexpr int kWidth = 30;
        const int nPos = bFull ? m_nMax : m_nPos;
        int nFill = m_nMax > 0 ? static_cast<int>(int64_t(nPos) * kWidth / m_nMax) : 0;
        nFill = bFull ? kWidth : nFill < 0 ? 0 : nFill > kWidth ? kWidth : nFill;
        std::string strBar(static_cast<size_t>(nFill), '#');
        strBar.append(static_cast<size_t>(kWidth - nFill), '.');
        std::string strFigures;
        if (m_bRunning) {
            int nPercent = m_nMax > 0 ? static_cast<int>(int64_t(nPos) * 100 / m_nMax) : 0;
            strFigures = Format(" %3d%%", bFull ? 100 : nPercent);
            if (m_dStep >= 0) {
                const double dTotal = m_dStep * m_nMax;
                strFigures += Format(" %.*f/%.*f MB", m_nDecimals, bFull ? dTotal : m_dDone,
                                     m_nDecimals, dTotal);
            }
        }
        std::fprintf(stderr, "\r\033[K[%s]%s %s", strBar.c_str(), strFigures.c_str(),
                     m_strText.c_str());
        std::fflush(stderr);
        m_bDrawn = true;
    }
    std::string m_strText;
    int m_nMax = 0;
    int m_nPos = 0;
    bool m_bRunning = false; // from a range's start to the end of its phase
    double m_dDone = 0;      // megabytes, from the last progress text
    double m_dStep = -1;     // megabytes per step; unknown before the first step
    int m_nDecimals = 0;
    bool m_bDrawn = false;
};

// Ctrl+C and SIGTERM during an edit: the edit stops at its next safe point.
void OnStopSignal(int nSignal)
{
    EditJournal::RequestStop(nSignal);
}

// Installs the tool's message bar and boxes for one command.
class ToolSession
{
public:
    explicit ToolSession(bool bMessages)
    {
        struct sigaction sa = {};
        sa.sa_handler = OnStopSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &m_oldInt);
        sigaction(SIGTERM, &sa, &m_oldTerm);
        // A reader of --messages that goes away must not end an edit part way: the edit runs to
        // its end and the failed writes make the command fail.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &m_oldPipe);
        if (bMessages)
            m_pBar = std::make_unique<LineBar>();
        else if (isatty(STDERR_FILENO)) {
            auto pTerminal = std::make_unique<TerminalBar>();
            TerminalBar* pDrawn = pTerminal.get();
            TheToolBoxes().m_beforeLine = [pDrawn] { pDrawn->BreakLine(); };
            m_pBar = std::move(pTerminal);
        }
        if (m_pBar)
            Application::Get().SetMessageBar(m_pBar.get());
        TheToolBoxes().m_bShown = false;
    }
    ~ToolSession()
    {
        EndBar();
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        sigaction(SIGPIPE, &m_oldPipe, nullptr);
    }
    bool BoxShown() const { return TheToolBoxes().m_bShown; }

    // Runs the edit; a stop by a signal says what state the file is in and gives 128 + signal.
    int RunEdit(const std::function<void()>& edit, const char* pszStoppedUnchanged)
    {
        try {
            edit();
        } catch (const EditStopped& e) {
            EndBar();
            FailOnFile(e.m_bChanged ? Strings::kEditStoppedUnfinished : pszStoppedUnchanged);
            return 128 + e.m_nSignal;
        }
        // The signal came after the last safe point: the edit is done all the same.
        if (int nSignal = EditJournal::StopSignal()) {
            EndBar();
            FailOnFile(BoxShown() ? Strings::kEditStoppedUnchanged : Strings::kEditStoppedDone);
            return 128 + nSignal;
        }
        return BoxShown() ? 1 : 0;
    }

private:
    void EndBar()
    {
        Application::Get().SetMessageBar(nullptr);
        TheToolBoxes().m_beforeLine = nullptr;
        m_pBar.reset();
    }
    struct sigaction m_oldInt = {}, m_oldTerm = {}, m_oldPipe = {};
    std::unique_ptr<MessageBar> m_pBar;
};

// FILE LEFT RIGHT [extra...] [--messages], the positions as given until the file's rate is known.
struct EditArgs
{
    std::string strFile;
    Position left, right;
    std::vector<std::string> extra;
    bool bMessages = false;
    bool bNoUndo = false;
};

// False (with the usage error printed) when LEFT or RIGHT is in none of the position forms.
bool ParseEditArgs(const ToolArgs& args, EditArgs& out, int& nStatus)
{
    out.strFile = args.positional[0];
    out.extra.assign(args.positional.begin() + 3, args.positional.end());
    out.bMessages = args.Has("messages");
    out.bNoUndo = args.Has("no-undo");
    for (auto [pszName, pPos, strText] : {std::tuple{"LEFT", &out.left, args.positional[1]},
                                          std::tuple{"RIGHT", &out.right, args.positional[2]}}) {
        const std::string strError = ParsePosition(pszName, strText, *pPos);
        if (!strError.empty()) {
            nStatus = UsageError(args.pszCommand, strError);
            return false;
        }
    }
    return true;
}

// Opens FILE as the editor's document does; false (with its line printed) when it cannot. An
// edit that cannot be undone is refused unless --no-undo asks for it.
bool OpenDocument(CKelvoraDoc& doc, const std::string& strPath, const ToolSession& session,
                  bool bNoUndo = false)
{
    doc.m_bNoUndo = bNoUndo;
    doc.m_bRefuseWithoutUndo = true;
    doc.OnOpenDocument(strPath);
    if (doc.OpenWaveFile(strPath))
        return true;
    if (!session.BoxShown()) {
        const int err = doc.m_wave.GetOpenError();
        if (err == ENOENT || err == EWOULDBLOCK || err == EAGAIN)
            Fail(OpenFailure(doc.m_wave, strPath));
        else
            Fail(strPath + Strings::kEditCannotOpen + " (" + ErrorText(err ? err : EIO) + ")");
    }
    return false;
}

int64_t Frames(const CKelvoraDoc& doc)
{
    int B = BytesPerFrame(doc.m_nChannels, doc.m_nBitsPerSample);
    return B > 0 ? doc.m_nDataLength / B : 0;
}

// LEFT in [0, frames - nMinLength] and RIGHT in [LEFT + nMinLength, frames]; false with the
// refusal printed.
bool PlaceRange(CKelvoraDoc& doc, const EditArgs& a, int64_t nMinLength)
{
    const int64_t nFrames = Frames(doc);
    const uint32_t nRate = doc.m_nSamplesPerSec;
    int64_t nLeft = 0, nRight = 0;
    if (!FrameInRange("LEFT", a.left, nRate, 0, nFrames - nMinLength, nFrames, nLeft)
        || !FrameInRange("RIGHT", a.right, nRate, nLeft + nMinLength, nFrames, nFrames, nRight))
        return false;
    doc.m_nLeft = nLeft;
    doc.m_nRight = nRight;
    return true;
}

// The commands on a selection: FILE LEFT RIGHT [extra...], opened and selected as the editor
// does (a selection of at least one frame inside the file), then the edit.
// Opens FILE only to read it (copy, copy-to); false (with its line printed) when it cannot.
bool OpenDocumentToRead(CKelvoraDoc& doc, const std::string& strPath, const ToolSession& session)
{
    doc.OnOpenDocument(strPath);
    if (doc.OpenWaveFileToRead(strPath))
        return true;
    if (!session.BoxShown())
        Fail(OpenFailure(doc.m_wave, strPath));
    return false;
}

// bRead: the command only reads FILE.
int RunOnSelection(const ToolArgs& args, bool bRead,
                   const std::function<void(CKelvoraDoc&, const EditArgs&)>& edit)
{
    EditArgs a;
    int nStatus = 0;
    if (!ParseEditArgs(args, a, nStatus))
        return nStatus;
    ToolSession session(a.bMessages);
    CKelvoraDoc doc;
    const bool bOpened = bRead ? OpenDocumentToRead(doc, a.strFile, session)
                               : OpenDocument(doc, a.strFile, session, a.bNoUndo);
    if (!bOpened || !PlaceRange(doc, a, 1))
        return 1;
    return session.RunEdit([&] { edit(doc, a); }, std::string(args.pszCommand) == "copy-to"
                                                      ? Strings::kCopyStopped
                                                      : Strings::kEditStoppedUnchanged);
}
} // namespace

int CmdDelete(const ToolArgs& args)
{
    return RunOnSelection(args, false,
                          [](CKelvoraDoc& doc, const EditArgs&) { doc.OnEditDelete(); });
}

namespace {
// copy-to ... -: the frames as a wave file on stdout. Their number is known before the first
// byte, so the header that goes first already holds the final sizes (as sox writes a stream of
// known length) and a pipe needs no seek back.
void CopyToStdout(CKelvoraDoc& doc)
{
    const int B = doc.GetSampleFormat().FrameBytes(doc.m_nChannels);
    const int64_t nFirst = doc.m_nLeft, nBytes = (doc.m_nRight - doc.m_nLeft) * B;
    WaveHeader format{};
    SetWaveFormat(format, doc.GetSampleFormat(), doc.m_nChannels, doc.m_nSamplesPerSec);
    // An extensible file's copy keeps the bits that carry its signal and its channel mask.
    format.wValidBits = doc.m_wave.m_header.wValidBits;
    format.dwChannelMask = doc.m_wave.m_header.dwChannelMask;
    auto put = [](const void* p, size_t n) {
        if (!WriteToStdout(p, n))
            throw CFileException(CFileException::opWrite, Strings::kStandardOutput, errno);
    };
    const std::vector<uint8_t> header = CWaveFile::OwnHeaderImage(format, nBytes);
    put(header.data(), header.size());
    MessageBar& bar = Application::Get().Bar();
    const int nBlock = CKelvoraDoc::s_nBlockBytes;
    const int N = static_cast<int>(nBytes / nBlock);
    bar.SetProgressPos(0);
    bar.SetProgressRange(N);
    bar.SetMessage(Format(Strings::kCopyToFileProgress, 0));
    std::vector<char> buffer(static_cast<size_t>(nBlock));
    for (int64_t nDone = 0; nDone < nBytes;) {
        const int nCount = static_cast<int>(std::min<int64_t>(nBlock, nBytes - nDone));
        const int nGot = doc.m_wave.ReadData(buffer.data(), nFirst * B + nDone, nCount);
        if (nGot != nCount)
            throw CFileException(CFileException::opRead, doc.m_wave.GetFilePath(), EIO);
        put(buffer.data(), static_cast<size_t>(nGot));
        nDone += nGot;
        if (nGot == nBlock) {
            const int k = static_cast<int>(nDone / nBlock);
            bar.SetMessage(Format(Strings::kCopyToFileProgress, k));
            bar.SetProgressPos(k);
        }
        if (int nSignal = EditJournal::StopSignal())
            throw EditStopped(nSignal, false);
    }
    bar.SetProgressPos(0);
    bar.SetMessage(Strings::kCopyToFileDone);
}
} // namespace

int CmdCopyTo(const ToolArgs& args)
{
    if (args.positional[3] == "-") {
        if (args.Has("messages"))
            return UsageError("copy-to", Strings::kToolDashMessages);
        if (isatty(STDOUT_FILENO))
            return Fail(Strings::kToolStdoutTerminal);
        return RunOnSelection(args, true,
                              [](CKelvoraDoc& doc, const EditArgs&) { CopyToStdout(doc); });
    }
    // No window to open it in: the tool stops after the copy.
    return RunOnSelection(
        args, true, [](CKelvoraDoc& doc, const EditArgs& a) { doc.CopyToFileAndOpen(a.extra[0]); });
}

int CmdCopy(const ToolArgs& args)
{
    return RunOnSelection(args, true, [](CKelvoraDoc& doc, const EditArgs&) { doc.OnEditCopy(); });
}

int CmdPaste(const ToolArgs& args)
{
    // "-1 -1" is the editor's state with no markers: the clipboard goes in at frame 0.
    const bool bNoMarkers = args.positional[1] == "-1" && args.positional[2] == "-1";
    std::optional<Resample> resample;
    if (args.Has("resample")) {
        const std::string& v = args.Value("resample");
        if (v != "soxr" && v != "hold")
            return UsageError(
                "paste", BadValue("--resample", v, Format(Strings::kToolChoices, "soxr, hold")));
        resample = v == "hold" ? Resample::Hold : Resample::Soxr;
    }
    EditArgs a;
    int nStatus = 0;
    if (bNoMarkers) {
        a.strFile = args.positional[0];
        a.bMessages = args.Has("messages");
        a.bNoUndo = args.Has("no-undo");
    } else if (!ParseEditArgs(args, a, nStatus)) {
        return nStatus;
    }
    ToolSession session(a.bMessages);
    CKelvoraDoc doc;
    doc.m_resample = resample;
    if (!OpenDocument(doc, a.strFile, session, a.bNoUndo))
        return 1;
    if (bNoMarkers) {
        doc.m_nLeft = -1;
        doc.m_nRight = -1;
    } else if (!PlaceRange(doc, a, 0)) {
        return 1;
    }
    CCmdUI state(57637);
    doc.OnUpdateEditPaste(&state);
    if (!state.m_bEnabled)
        return Fail(Strings::kEditNoClipboard);
    return session.RunEdit([&] { doc.OnEditPaste(); }, Strings::kEditStoppedUnchanged);
}

namespace {
// undo|redo FILE [--messages]
int RunSwap(const ToolArgs& args, bool bRedo)
{
    ToolSession session(args.Has("messages"));
    CKelvoraDoc doc;
    if (!OpenDocument(doc, args.positional[0], session))
        return 1;
    return session.RunEdit([&] { bRedo ? doc.Redo() : doc.Undo(); },
                           Strings::kEditStoppedUnchanged);
}
} // namespace

int CmdUndo(const ToolArgs& args)
{
    return RunSwap(args, false);
}

int CmdRedo(const ToolArgs& args)
{
    return RunSwap(args, true);
}
