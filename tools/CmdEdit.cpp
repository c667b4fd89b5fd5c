#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "platform/Application.h"
#include "res/Strings.h"
#include "tools/ToolSupport.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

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

// On a terminal: the last text and a bar, redrawn in place on stderr.
class TerminalBar : public MessageBar
{
public:
    ~TerminalBar() override
    {
        if (m_bDrawn)
            std::fprintf(stderr, "\n");
    }
    void SetMessage(const std::string& strText) override
    {
        m_strText = strText;
        Draw();
    }
    void SetProgressRange(int nMax) override { m_nMax = nMax; }
    void SetProgressPos(int nPos) override
    {
        m_nPos = nPos;
        Draw();
    }

private:
    void Draw()
    {
        constexpr int kWidth = 30;
        int nFill = m_nMax > 0 ? static_cast<int>(int64_t(m_nPos) * kWidth / m_nMax) : 0;
        nFill = nFill < 0 ? 0 : nFill > kWidth ? kWidth : nFill;
        std::string strBar(static_cast<size_t>(nFill), '#');
        strBar.append(static_cast<size_t>(kWidth - nFill), '.');
        std::fprintf(stderr, "\r\033[K[%s] %s", strBar.c_str(), m_strText.c_str());
        std::fflush(stderr);
        m_bDrawn = true;
    }
    std::string m_strText;
    int m_nMax = 0;
    int m_nPos = 0;
    bool m_bDrawn = false;
};

// Boxes become lines on stderr; a command that met one, other than a notice (the completion of
// an interrupted edit, samples found behind a stale header), has failed.
class ToolBoxes : public MessageBoxes
{
public:
    int Show(const std::string& strText, const std::string&, unsigned nFlags) override
    {
        std::fprintf(stderr, "qorin-edit: %s\n", strText.c_str());
        if ((nFlags & 0xF0) != MB::ICONASTERISK)
            m_bShown = true;
        return MB::DefaultResult(nFlags);
    }
    bool m_bShown = false;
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
        if (bMessages)
            m_pBar = std::make_unique<LineBar>();
        else if (isatty(STDERR_FILENO))
            m_pBar = std::make_unique<TerminalBar>();
        if (m_pBar)
            Application::Get().SetMessageBar(m_pBar.get());
        Application::Get().SetMessageBoxes(&m_boxes);
    }
    ~ToolSession()
    {
        Application::Get().SetMessageBar(nullptr);
        Application::Get().SetMessageBoxes(nullptr);
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    bool BoxShown() const { return m_boxes.m_bShown; }

    // Runs the edit; a stop by a signal says what state the file is in and gives 128 + signal.
    int RunEdit(const std::function<void()>& edit, const char* pszStoppedUnchanged)
    {
        try {
            edit();
        } catch (const EditStopped& e) {
            EndBar();
            Fail(e.m_bChanged ? Strings::kEditStoppedUnfinished : pszStoppedUnchanged);
            return 128 + e.m_nSignal;
        }
        // The signal came after the last safe point: the edit is done all the same.
        if (int nSignal = EditJournal::StopSignal()) {
            EndBar();
            Fail(BoxShown() ? Strings::kEditStoppedUnchanged : Strings::kEditStoppedDone);
            return 128 + nSignal;
        }
        return BoxShown() ? 1 : 0;
    }

private:
    void EndBar()
    {
        Application::Get().SetMessageBar(nullptr);
        m_pBar.reset();
    }
    struct sigaction m_oldInt = {}, m_oldTerm = {};
    std::unique_ptr<MessageBar> m_pBar;
    ToolBoxes m_boxes;
};

// FILE LEFT RIGHT [extra...] [--messages] [--no-undo]
struct EditArgs
{
    std::string strFile;
    int nLeft = 0, nRight = 0;
    std::vector<std::string> extra;
    bool bMessages = false;
    bool bNoUndo = false;
};

bool ParseEditArgs(const Args& args, size_t nExtra, EditArgs& out)
{
    std::vector<std::string> pos;
    for (const std::string& a : args) {
        if (a == "--messages")
            out.bMessages = true;
        else if (a == "--no-undo")
            out.bNoUndo = true;
        else
            pos.push_back(a);
    }
    if (pos.size() != 3 + nExtra || !ParseInt(pos[1], INT_MIN, INT_MAX, out.nLeft)
        || !ParseInt(pos[2], INT_MIN, INT_MAX, out.nRight))
        return false;
    out.strFile = pos[0];
    out.extra.assign(pos.begin() + 3, pos.end());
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
    if (!session.BoxShown())
        Fail(strPath + Strings::kEditCannotOpen);
    return false;
}

int Frames(const CKelvoraDoc& doc)
{
    int B = doc.m_nChannels * doc.m_nBitsPerSample / 8;
    return B > 0 ? doc.m_nDataLength / B : 0;
}

// A selection of at least one frame inside the file, as the editor offers these commands.
bool SelectRange(CKelvoraDoc& doc, const EditArgs& a)
{
    if (a.nLeft < 0 || a.nLeft >= a.nRight || a.nRight > Frames(doc)) {
        Fail(Strings::kEditBadRange);
        return false;
    }
    doc.m_nLeft = a.nLeft;
    doc.m_nRight = a.nRight;
    return true;
}

// The commands on a selection: FILE LEFT RIGHT [extra...], opened and selected as the editor
// does, then the edit.
int RunOnSelection(const Args& args, const char* pszCommand, size_t nExtra,
                   const std::function<void(CKelvoraDoc&, const EditArgs&)>& edit)
{
    EditArgs a;
    if (!ParseEditArgs(args, nExtra, a))
        return UsageError(pszCommand);
    ToolSession session(a.bMessages);
    CKelvoraDoc doc;
    if (!OpenDocument(doc, a.strFile, session, a.bNoUndo) || !SelectRange(doc, a))
        return 1;
    return session.RunEdit([&] { edit(doc, a); }, std::string(pszCommand) == "copy-to"
                                                      ? Strings::kCopyStopped
                                                      : Strings::kEditStoppedUnchanged);
}
} // namespace

int CmdDelete(const Args& args)
{
    return RunOnSelection(args, "delete", 0,
                          [](CKelvoraDoc& doc, const EditArgs&) { doc.OnEditDelete(); });
}

int CmdCopyTo(const Args& args)
{
    // No window to open it in: the tool stops after the copy.
    return RunOnSelection(args, "copy-to", 1, [](CKelvoraDoc& doc, const EditArgs& a) {
        doc.CopyToFileAndOpen(a.extra[0]);
    });
}

int CmdCopy(const Args& args)
{
    return RunOnSelection(args, "copy", 0,
                          [](CKelvoraDoc& doc, const EditArgs&) { doc.OnEditCopy(); });
}

int CmdPaste(const Args& args)
{
    EditArgs a;
    if (!ParseEditArgs(args, 0, a))
        return UsageError("paste");
    ToolSession session(a.bMessages);
    CKelvoraDoc doc;
    if (!OpenDocument(doc, a.strFile, session, a.bNoUndo))
        return 1;
    bool bNoMarkers = a.nLeft == -1 && a.nRight == -1;
    if (!bNoMarkers && (a.nLeft < 0 || a.nLeft > a.nRight || a.nRight > Frames(doc)))
        return Fail(Strings::kEditBadRange);
    CCmdUI state(57637);
    doc.m_nLeft = a.nLeft;
    doc.m_nRight = a.nRight;
    doc.OnUpdateEditPaste(&state);
    if (!state.m_bEnabled)
        return Fail(Strings::kEditNoClipboard);
    return session.RunEdit([&] { doc.OnEditPaste(); }, Strings::kEditStoppedUnchanged);
}

namespace {
// undo|redo FILE [--messages]
int RunSwap(const Args& args, const char* pszCommand, bool bRedo)
{
    std::string strFile;
    bool bMessages = false;
    for (const std::string& a : args) {
        if (a == "--messages")
            bMessages = true;
        else if (a.empty() || a[0] == '-' || !strFile.empty())
            return UsageError(pszCommand);
        else
            strFile = a;
    }
    if (strFile.empty())
        return UsageError(pszCommand);
    ToolSession session(bMessages);
    CKelvoraDoc doc;
    if (!OpenDocument(doc, strFile, session))
        return 1;
    return session.RunEdit([&] { bRedo ? doc.Redo() : doc.Undo(); },
                           Strings::kEditStoppedUnchanged);
}
} // namespace

int CmdUndo(const Args& args)
{
    return RunSwap(args, "undo", false);
}

int CmdRedo(const Args& args)
{
    return RunSwap(args, "redo", true);
}
