// SPDX-License-Identifier: MIT
#pragma once

#include "document/DocumentBase.h"
#include "document/MovePlan.h"
#include "document/RecordUndo.h"
#include "document/UndoHistory.h"
#include "document/WaveSummary.h"
#include "platform/CommandTarget.h"
#include "platform/Pcm.h"
#include "platform/SampleFormat.h"
#include "res/Strings.h"
#include "wavefile/CWaveFile.h"
#include "wavefile/RateStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Which selection marker the keys move, the values of CKelvoraDoc::m_nActiveMarker.
namespace ActiveMarker {
enum : uint8_t
{
    Left = 1,
    Right = 2,
    None = 255,
};
} // namespace ActiveMarker

class EditJournal;
struct EditPlan;
struct PastePlan;
class InfoPanelLink;
class ScaleLink;
class WaveViewLink;

// One open wave file: its store, format, data length, markers and the display state its views
// share. It never holds samples; every edit happens at once on the file on disk.
//
// Implementation in CKelvoraDoc.cpp (state, open, refresh, commands), DocEditRunner.cpp (the one
// runner of the journaled edits), DocDelete.cpp (range delete), DocClipboard.cpp (copy to file,
// clipboard exchange), DocPaste.cpp (paste), DocUndo.cpp (undo and redo). Each edit is its plan
// plus one call of RunEdit, which runs it through an EditJournal (EditJournal.h), so that an edit
// stopped at any point is finished at the next open of the file; each keeps the frames it removes
// in the file's UndoHistory first, and undo and redo are journaled pastes or deletes of those
// frames.
class CKelvoraDoc : public DocumentBase, public CommandTarget
{
public:
    CKelvoraDoc();
    ~CKelvoraDoc() override;

    // Load step: records the path, reads nothing.
    void OnOpenDocument(const std::string& strPath) override;
    bool OnCmdMsg(unsigned nID, CCmdUI* pCmdUI) override;

    bool OpenWaveFile(const std::string& strPath);
    // Opens the file only to read it (a copy of it): read-only, so that a read-only file or
    // mount will do, and changing nothing. Frames a killed recorder left past the stated end are
    // read as the repair at the next open for editing will count them; a file with an edit left
    // unfinished is refused (said), since its frames are not all in place yet.
    bool OpenWaveFileToRead(const std::string& strPath);
    void CopyFormat(CWaveFile& wave);
    int ReadSamples(void* pBuf, int64_t nOffset, int nCount);
    void OpenPendingWave();
    void ReloadFormat();
    void RefreshInfo();
    void RefreshViews();
    void RefreshAfterEdit(bool bMarkers);
    void StopForClose();
    // Starts the summary of the open file in the background (the GUI does, once the window
    // shows); the edits keep it up to date.
    void StartSummary();
    // Sets Left and Right to frames [nLeft, nRight) and shows them; false, changing nothing, unless
    // 0 <= nLeft < nRight <= the number of frames.
    bool SetRange(int64_t nLeft, int64_t nRight);
    // REC, before the engine starts recording from frame nFrom: the history names the recording
    // as pending and its undo data is saved while it runs, or it keeps none (asked when its old
    // frames alone pass the budget or there is no state folder to save them in; refused, or
    // --no-undo). False when it must not start.
    bool BeginRecording(int64_t nFrom);
    // The engine's hook before it writes n recorded bytes at data byte nPosition (on its
    // notification thread): false when the old bytes there could not be saved.
    bool SaveBeforeRecording(int64_t nPosition, int n) { return m_recordUndo.Save(nPosition, n); }
    // A recording wrote frames [nFirst, nEnd) and its engine has stopped (nEnd = nFirst: it never
    // started): its entry joins the history.
    void OnFramesRecorded(int64_t nFirst, int64_t nEnd);

    // The views by their place in the view list; nullptr while not attached.
    InfoPanelLink* InfoPanel() const;
    ScaleLink* Scale() const;
    WaveViewLink* WaveView() const;

    // What an undo or redo changes in a delete or a paste: the progress texts, and a call just
    // before the journal begins (the history names the swap as pending then).
    struct SwapRole
    {
        const char* pszProgress; // "%d" megabytes
        const char* pszDone;
        std::function<void(const EditPlan&)> beforeBegin;
    };

    // Range delete. pRole: the delete is an undo or redo (no history entry of its own).
    void OnEditDelete();
    void DeleteRange(int64_t nLeft, int64_t nRight, const SwapRole* pRole = nullptr);
    // Copy to file and clipboard exchange.
    void OnCopyToFile(); // the GUI's save dialog, then CopyToFileAndOpen
    // The selection into a new file, opened in a window of its own; a refusal says why in its
    // box.
    void CopyToFileAndOpen(const std::string& strPath);
    // nExtraFlags are added to the new file's open (CFile::modeStateFile for the state folder's).
    // pszProgress ("%d" megabytes) and pszDone: the texts of the message bar, none for nullptr
    // (the undo data an edit saves first shows its own progress only, an undo's none). False
    // (after its box) when the new file would pass the longest RIFF file; file errors raise. A
    // new file is flushed before its header is written, so that one a power cut stopped has none.
    // An undo data file is left open in *pUnflushed with its header written and nothing flushed:
    // the journal's begin flushes it beside its own, before the edit relies on it (a history
    // names it only as pending until then).
    [[nodiscard]] bool CopyRangeToFile(CWaveFile& src, const std::string& strPath, int64_t nFirst,
                                       int64_t nEnd, unsigned nExtraFlags = 0,
                                       const char* pszProgress = Strings::kCopyToFileProgress,
                                       const char* pszDone = Strings::kCopyToFileDone,
                                       std::unique_ptr<CWaveFile>* pUnflushed = nullptr);
    void OnEditCopy();
    // Room for the five lines with any path the system allows (the text itself is at most
    // PATH_MAX + 50 bytes).
    static constexpr int kClipboardTextSize = 4200;
    static void FormatClipboardText(char* pszText, CWaveFile& wave, int64_t nLeft, int64_t nRight);
    // Without a usable state folder its box says so and nothing is written.
    static void WriteClipboardFile(const char* pszText);
    // Into kClipboardTextSize bytes; false, with an empty text, when there is no clipboard data
    // file to read.
    [[nodiscard]] static bool ReadClipboardFile(char* pszText);
    // False when the text is no clipboard exchange text.
    [[nodiscard]] static bool ParseClipboardText(const char* pszText, std::string& strPath,
                                                 int& hFile, int64_t& nFirst, int64_t& nLast);
    // False when the clipboard's frames could not be saved; the edit must not go on then.
    bool DetachClipboard();
    // The same for a file about to be created or truncated at strTarget (Copy to file, File New)
    // when the clipboard names it; the file need not be open in any document.
    static bool DetachClipboardFromFile(const std::string& strTarget);
    // Paste.
    void OnEditPaste();
    // Undo and redo of the last edits; false when nothing was changed.
    void OnEditUndo();
    void OnEditRedo();
    bool Undo();
    bool Redo();
    void OnUpdateEditUndo(CCmdUI* pCmdUI);
    void OnUpdateEditRedo(CCmdUI* pCmdUI);
    // Reads the file's history again (it may have been changed by another instance) and says so
    // when the file was changed elsewhere.
    // bAtOpen: also removes data files that an edit stopped before the history named them.
    void LoadHistory(bool bAtOpen = false);
    // Commands forwarded to the information panel.
    void OnOperatePlay();
    void OnOperateStop();
    void OnOperateRecord();
    void OnOperatePlaySelection();
    void OnOperateLoopSelection();
    void OnUpdatePlaySelection(CCmdUI* pCmdUI);
    // Enable rules.
    void OnUpdateEditCopy(CCmdUI* pCmdUI);
    void OnUpdateEditPaste(CCmdUI* pCmdUI);
    void OnUpdateEditDelete(CCmdUI* pCmdUI);
    void OnUpdateCopyToFile(CCmdUI* pCmdUI);

    // Block sizes of the edits: bytes per block of the delete, the copies and the tail moves, and
    // source frames per block of the converting copy. Tests shrink them so that cases of many
    // blocks need only kilobytes.
    static inline int s_nBlockBytes = 1048576;
    static inline int s_nConvertFrames = 104857;
    // Which side of a delete or paste moves and how the padding's blocks go back: the shorter
    // side, and the padding's blocks are punched rather than collapsed: on ext4 a collapse writes
    // back and drops the file's cached pages from its offset on, hundreds of milliseconds for a
    // cached file where a punch takes a few.
    static inline EditOptions s_editOptions{
        .bInsert = true, .bForceTail = false, .bCollapse = false};
    // How pastes change the rate: m_resample where it is set (qorin-edit's --resample), else
    // s_resample where it is set (tests), else the settings file's choice, else the resampler.
    std::optional<Resample> m_resample;
    static inline std::optional<Resample> s_resample;
    Resample ResampleMode() const;
    // False when the editor's start could not make the clipboard data file: Copy and Paste are
    // then not offered at all.
    static inline bool s_bClipboardUsable = true;

    bool m_bOpenPending = false;
    std::string m_strWavePath;
    int16_t m_nBitsPerSample = 16;
    // 1 integer PCM, 3 IEEE float (an extensible file's sub-format).
    uint16_t m_nFormatTag = 1;
    int16_t m_nChannels = 2;
    // The samples' format, from m_nFormatTag and m_nBitsPerSample: what the views, the panel
    // and the edits treat the samples by.
    SampleFormat GetSampleFormat() const
    {
        return SampleFormat::FromWave(m_nFormatTag, m_nBitsPerSample);
    }
    uint32_t m_nSamplesPerSec = 44100;
    int64_t m_nDataLength = -1; // bytes of sample data; -1 while no file is open
    int64_t m_nDisplayStart = 0;
    // The zoom pair, set together by SetZoom and SetSliderZoom alone. m_nCoarseZoom: frames per
    // column of a zoom coarser than the X slider's last step (a multiple of the summary's
    // bucket), 0 when the slider's zoom holds; kept only while the slider stays on that step.
    int16_t m_nZoom = 1;
    int64_t m_nCoarseZoom = 0;
    double m_dYScale = 0.5;
    int64_t m_nLeft = -1;
    int64_t m_nRight = -1;
    uint8_t m_nActiveMarker = ActiveMarker::None;
    int64_t m_nPlayPos = 0;
    CWaveFile m_wave;
    // The undo data of the edit about to run, open until the journal's begin has flushed it.
    std::unique_ptr<CWaveFile> m_pUndoData;
    WaveSummary m_summary;
    UndoHistory m_undo;
    RecordUndo m_recordUndo; // the undo data of the running recording
    // qorin-edit: --no-undo (edits keep no undo data), and an edit that cannot be undone is
    // refused rather than asked about.
    bool m_bNoUndo = false;
    bool m_bRefuseWithoutUndo = false;
    // Bytes the last delete or paste copied inside the file (the side that moved, with the
    // residues of the extent operations).
    int64_t m_nMovedBytes = 0;

private:
    // An edit that can keep no undo data runs only when the user agrees (qorin-edit refuses it
    // without --no-undo); it then clears the history, which would no longer fit the file.
    bool AgreeWithoutUndo();
    // Saves frames [nLeft, nRight) as the undo data of the edit that 'plan' describes and that
    // leaves nHere frames and the markers 'after' there, or settles that it keeps none (asked,
    // refused or --no-undo). False when the edit must not run.
    bool SaveUndo(const EditPlan& plan, uint32_t nOp, int64_t nLeft, int64_t nRight, int64_t nHere,
                  const UndoHistory::Marks& after);
    // After the edit: its entry joins the history.
    void KeepUndo();
    // After a recording of frames [nFirst, nEnd): its entry joins the history, or the history
    // ends when the recording's data does not hold every frame it overwrote.
    void EndRecordingUndo(int64_t nFirst, int64_t nEnd);
    // Paste of source frames [nFirst, nLast] over [nLeft, nRight) (clamped by the caller).
    bool PasteFrames(CWaveFile& src, const std::string& strSrc, int64_t nFirst, int64_t nLast,
                     int64_t nLeft, int64_t nRight, const SwapRole* pRole);
    // The journal's plan of a delete of the request's bytes: the head moves where that is
    // shorter and the file stays within its layout's longest all along, else the tail.
    void PlanDeleteEdit(const EditRequest& request, EditOptions options, EditPlan& plan);
    // The journal's plan of a paste as PlanPaste laid it out: the head moves where it may and
    // the file stays within its layout's longest all along, else the tail. False (after its
    // message) when even the tail's plan would make the file longer than that.
    bool PlanPasteEdit(const PastePlan& paste, CWaveFile& src, const std::string& strSrc,
                       int64_t nFirst, const EditOptions& options, EditPlan& plan);

    // One journaled edit of this file, as RunEdit carries it out.
    struct JournaledEdit
    {
        // The journal's plan; called again with bInsert false when the file system refuses the
        // blocks to insert. False (after its message) when the edit must not run.
        std::function<bool(const EditOptions&, EditPlan&)> plan;
        // Just before the journal begins: the progress texts' start.
        std::function<void(const EditPlan&)> ready;
        // Under the journal: the move and the fill.
        std::function<void(EditJournal&, const EditPlan&)> body;
        CWaveFile* pSource = nullptr; // the fill's source, for its buffers
        // The history's entry: frames [nLeft, nRight) kept, nHere frames and the markers 'after'
        // left there; pszSaved shown once they are saved.
        uint32_t nUndoOp = 0;
        int64_t nLeft = 0, nRight = 0, nHere = 0;
        UndoHistory::Marks after;
        const char* pszSaved = nullptr;
    };
    // Plans the edit, has the journal's buffers, reserves the length a growing plan needs, saves
    // the undo data (an undo's or redo's own history is its caller's: pRole) or tells the
    // history the new length, starts the progress, and runs the body under the journal; when the
    // file system refuses the insert, plans again without it. False when the edit did not run.
    bool RunEdit(const JournaledEdit& edit, const SwapRole* pRole);
    bool Swap(bool bRedo);
    // The panel's engine reads and writes this file from its device thread: stop it before an
    // edit moves the bytes under it.
    void StopEngineBeforeEdit();
    // At the open and before every edit: finishes an edit of this file that was stopped part way
    // and says so. False when the file changed, so the edit at hand must not go on.
    bool FinishInterruptedEdit();
    // The end of an edit that leaves nNewDataBytes of samples: header and chunks after the data,
    // the file's length, and the header bytes as they are now.
    void PlanEnd(EditPlan& plan, int64_t nNewDataBytes);
    // The file's length once an edit that ends by collapsing its padding's blocks is done, -1
    // for an edit without a collapse; and the most the file holds while the edit runs.
    static int64_t LengthCollapsed(const EditPlan& plan);
    static int64_t PeakLength(const EditPlan& plan);
    // Has the journal's buffers; false (after its message) when the edit cannot run.
    bool PrepareJournal(EditJournal& journal, const EditPlan& plan, CWaveFile* pSrc);
    // Begins the journal, inserts the plan's blocks, runs body (the move and the fill), finishes;
    // a file error after the beginning says the edit is unfinished. False, with nothing changed,
    // when the file system refuses the insert. bHistoryFollows: the undo history is rewritten
    // after the edit (EditJournal::Finish).
    // pFlushBeside: a file the journal's begin flushes beside its own (the undo data).
    static bool RunJournaled(EditJournal& journal, const EditPlan& plan,
                             const std::function<void()>& body, bool bHistoryFollows = false,
                             CFile* pFlushBeside = nullptr);
    int BytesPerFrame() const { return ::BytesPerFrame(m_nChannels, m_nBitsPerSample); }

public:
    // The zoom the views draw, as ViewZoom gives it back: 1 to 3 columns per frame, -2 to -500
    // frames per column, or below the X slider's coarsest step a coarse zoom (the slider on that
    // step).
    void SetZoom(int64_t nZoom);
    // The X slider's zoom z: a coarse zoom holds while the slider stays on its coarsest step.
    void SetSliderZoom(int16_t z);
    // The zoom the views draw: -frames per column of a coarse zoom, else m_nZoom (0 and -1,
    // which never occur, count as 1).
    int64_t ViewZoom() const
    {
        if (m_nCoarseZoom > 0)
            return -m_nCoarseZoom;
        return (m_nZoom == 0 || m_nZoom == -1) ? 1 : m_nZoom;
    }
};
