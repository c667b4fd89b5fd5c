// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"

#include "document/EditJournal.h"
#include "document/StoreRegistry.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>

namespace {
// The paste's progress counts converted bytes in units of a tenth of a megabyte.
constexpr int kTenthMB = 104857;
} // namespace

void CKelvoraDoc::OnEditPaste()
{
    StopEngineBeforeEdit();
    int B = BytesPerFrame();
    if (B <= 0 || m_nDataLength < 0)
        return;
    if (!FinishInterruptedEdit())
        return;
    if (!DetachClipboard())
        return;

    char szText[kClipboardTextSize];
    ReadClipboardFile(szText);
    std::string strSrc;
    int hSrc = -1, nFirst = 0, nLast = 0;
    if (!ParseClipboardText(szText, strSrc, hSrc, nFirst, nLast))
        return;

    // Another document of this process holds the source exclusively: read it through its handle,
    // but only a handle that really is that document's file.
    CWaveFile src;
    if (src.OpenWave(strSrc, CFile::modeRead)) {
        if (std::string strWhy = src.CheckEditable(); !strWhy.empty()) {
            Application::Get().MessageBox(strWhy, "");
            return;
        }
    } else if (StoreRegistry::IsOwnHandleOf(hSrc, strSrc)) {
        src.AttachHandle(hSrc);
        src.ReadHeader();
    } else {
        Application::Get().MessageBox(Strings::kPasteSourceUnavailable, "");
        return;
    }

    int nSrcB = ::BytesPerFrame(src.m_header.nChannels, src.m_header.wBitsPerSample);
    // ReadHeader has already cut the data size to what the file holds.
    int64_t nSrcBytes = src.m_header.dataSize;
    int nSrcFrames = nSrcB > 0 && nSrcBytes > 0 ? static_cast<int>(nSrcBytes / nSrcB) : 0;
    nFirst = std::max(nFirst, 0);
    nLast = std::min(nLast, nSrcFrames - 1);
    if (nLast < nFirst)
        return;

    int nFrames = m_nDataLength / B;
    int nLeft = m_nLeft, nRight = m_nRight;
    if (nLeft < 0 && nRight < 0)
        nLeft = nRight = 0;
    nLeft = std::clamp(nLeft, 0, nFrames);
    nRight = std::clamp(nRight, nLeft, nFrames);
    if (PasteFrames(src, strSrc, nFirst, nLast, nLeft, nRight, nullptr))
        RefreshAfterEdit(false);
}

bool CKelvoraDoc::PasteFrames(CWaveFile& src, const std::string& strSrc, int nFirst, int nLast,
                              int nLeft, int nRight, const SwapRole* pRole)
{
    int B = BytesPerFrame();
    int nFrames = m_nDataLength / B;
    int Q = nLast - nFirst + 1;
    int64_t nSrcRate = src.m_header.nSamplesPerSec;
    int64_t nOutFrames = nSrcRate > 0 ? int64_t(Q) * m_nSamplesPerSec / nSrcRate : 0;
    int64_t W64 = nOutFrames * GetSampleFormat().FrameBytes(m_nChannels) / B;
    if (m_wave.GetLength() + (W64 - (nRight - nLeft)) * B > CWaveFile::kMaxFileLength) {
        Application::Get().MessageBox(Strings::kPasteTooLarge, "");
        return false;
    }

    int G =
        src.SetConversion(Q, static_cast<int>(m_nSamplesPerSec), m_nChannels, GetSampleFormat());
    int W = G / B;
    int T = nFrames - nRight;
    const int nOldRight = nRight;

    // The shorter side moves: the tail from Right to Left + W (down for a shrinking paste, up for
    // a growing one) or the head by the difference the other way. Then the converted frames go
    // to Left, block k of them at Left + k x (one block converted).
    EditPlan plan;
    plan.nOp = EditPlan::opPaste;
    const int64_t nOff = m_wave.m_nDataOffset;
    plan.nBlockBytes = s_nBlockBytes / B * B;
    if (nLeft + W != nRight && T > 0) {
        plan.nMoveFrom = nOff + int64_t(nRight) * B;
        plan.nMoveTo = nOff + int64_t(nLeft + W) * B;
        plan.nMoveBytes = int64_t(T) * B;
    }
    plan.bFill = true;
    FillPlan& fill = plan.fill;
    FileIdentity id;
    if (!FileIdentity::Of(src.GetHandle(), id))
        throw CFileException(CFileException::opLength, strSrc, errno);
    fill.strSource = strSrc;
    fill.nDev = id.nDev;
    fill.nIno = id.nIno;
    fill.nSize = id.nSize;
    fill.nMtimeNs = id.nMtimeNs;
    fill.nFirst = nFirst;
    fill.nFrames = Q;
    fill.nBlockFrames = s_nConvertFrames;
    fill.nRate = static_cast<int32_t>(m_nSamplesPerSec);
    fill.nChannels = m_nChannels;
    fill.nBits = GetSampleFormat().Bits();
    fill.nAt = nOff + int64_t(nLeft) * B;
    // The data ends where the moved tail ends (a growing paste with no tail keeps the length),
    // or where the last converted block ends when that lies further: a block converts to at
    // most its share of W, so the fill can end short of Left + W.
    int64_t nNewData = m_nDataLength + int64_t(W - (nRight - nLeft)) * B;
    if (nLeft + W > nRight)
        nNewData = T > 0 ? int64_t(nLeft + W + T) * B : m_nDataLength;
    int K = src.SetConversion(s_nConvertFrames, fill.nRate, fill.nChannels, fill.TargetFormat());
    int N = Q / s_nConvertFrames, R = Q % s_nConvertFrames;
    int64_t nFillEnd = R > 0 ? int64_t(N) * K + src.GetConvertedBytes(R)
                             : int64_t(N - 1) * K + src.GetConvertedBytes(s_nConvertFrames);
    nNewData = std::max(nNewData, int64_t(nLeft) * B + nFillEnd);
    PlanEnd(plan, nNewData);
    const EditPlan tailPlan = plan;

    // The head moves only where the converted frames fill exactly their W frames.
    const EditRequest request{int64_t(nLeft) * B, int64_t(nRight) * B, int64_t(W) * B};
    EditOptions options = s_editOptions;
    auto headPlan = [&] {
        MovePlan side = PlanEdit(LayoutOf(m_wave), request, options);
        if (side.side != EditSide::Head || nFillEnd > int64_t(W) * B
            || m_wave.GetLength() + side.nInsertBytes > CWaveFile::kMaxFileLength)
            return false;
        EditPlan head = tailPlan;
        head.nMoveFrom = head.nMoveTo = head.nMoveBytes = 0;
        head.fill.nAt = PlanHeadEdit(m_wave, request, side, head) + int64_t(nLeft) * B;
        plan = head;
        return true;
    };
    bool bHead = headPlan();

    MessageBar& bar = Application::Get().Bar();
    const char* pszMove = pRole ? pRole->pszProgress : Strings::kMoveProgress;
    // An undo's or redo's one count of megabytes runs on from the move into the fill.
    int nMovedMB = 0;
    auto body = [&](EditJournal& journal) {
        if (plan.nMoveBytes > 0) {
            bar.SetProgressPos(0);
            bar.SetProgressRange(static_cast<int>(plan.nMoveBytes / plan.nBlockBytes));
            bar.SetMessage(Format(pszMove, 0));
            journal.Move([&](int k) {
                bar.SetMessage(Format(pszMove, k));
                bar.SetProgressPos(k);
            });
        }
        bar.SetProgressPos(0);
        bar.SetProgressRange(Q / s_nConvertFrames);
        bar.SetMessage(pRole ? Format(pRole->pszProgress, nMovedMB) : Strings::kPasteStart);
        journal.Fill(src, [&](int k, int64_t nBytes) {
            if (pRole) {
                bar.SetMessage(
                    Format(pRole->pszProgress, nMovedMB + static_cast<int>(nBytes >> 20)));
            } else {
                int x = static_cast<int>(nBytes / kTenthMB);
                bar.SetMessage(Format(Strings::kPasteProgress, x / 10, x % 10));
            }
            bar.SetProgressPos(k);
        });
    };
    bool bUndoSaved = false;
    for (;;) {
        // Every buffer is had before a byte moves.
        EditJournal journal(m_wave);
        if (!PrepareJournal(journal, plan, &src))
            return false;
        // A full disk must fail here, before a single frame of the tail has moved.
        if (!bHead && nLeft + W > nRight)
            m_wave.Allocate(plan.nLengthAfter);
        // The reservation changes the file's change time: the history is keyed after it.
        if (!pRole && !bUndoSaved) {
            if (!SaveUndo(plan, UndoHistory::opPaste, nLeft, nRight, W,
                          {nLeft, nLeft + W, m_nDisplayStart}))
                return false;
            bUndoSaved = true;
        } else if (!pRole) {
            m_undo.ExpectLength(plan.nLengthAfter, plan.nCollapseBytes > 0
                                                       ? plan.nLengthAfter - plan.nCollapseBytes
                                                       : -1);
        }
        nMovedMB = static_cast<int>(plan.nMoveBytes / plan.nBlockBytes);
        if (pRole)
            pRole->beforeBegin(plan);
        if (RunJournaled(journal, plan, [&] { body(journal); })) {
            m_nMovedBytes = journal.Copied();
            break;
        }
        // The file system refused the blocks: the head moves without them, or the tail.
        options.bInsert = false;
        plan = tailPlan;
        bHead = headPlan();
    }
    bar.SetProgressPos(0);
    bar.SetMessage(pRole ? pRole->pszDone : Strings::kPasteDone);
    m_nLeft = nLeft;
    m_nRight = nLeft + W;
    ReloadFormat();
    m_summary.Replace(nLeft, nOldRight, nLeft + W, m_nDataLength, m_wave.m_nDataOffset);
    if (!pRole)
        KeepUndo();
    return true;
}
