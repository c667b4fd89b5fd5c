// SPDX-License-Identifier: MIT
#include "document/CKelvoraDoc.h"

#include "document/EditJournal.h"
#include "document/PastePlan.h"
#include "document/StoreRegistry.h"
#include "platform/Application.h"
#include "platform/CFileException.h"
#include "platform/FileIdentity.h"
#include "platform/Format.h"
#include "platform/UserSettings.h"
#include "res/Strings.h"

#include <algorithm>
#include <cerrno>

namespace {
// The paste's progress counts converted bytes in units of a tenth of a megabyte.
constexpr int kTenthMB = 104857;

// What the source's conversion into the target's format makes of the request's frames and blocks.
void ConvertedSizes(CWaveFile& src, PasteRequest& r, uint32_t nRate, int nChannels,
                    SampleFormat format)
{
    auto convert = [&](int64_t nFrames) {
        return src.SetConversion(nFrames, static_cast<int>(nRate), nChannels, format);
    };
    r.nConvertedBytes = convert(r.nSourceFrames);
    r.nBlockSpacing = convert(r.nBlockFrames);
    r.nWholeStored = src.GetConvertedBytes(r.nBlockFrames);
    r.nPartStored = src.GetConvertedBytes(r.nSourceFrames % r.nBlockFrames);
}
} // namespace

Resample CKelvoraDoc::ResampleMode() const
{
    if (m_resample)
        return *m_resample;
    if (s_resample)
        return *s_resample;
    return UserSettings::Value(UserSettings::kPasteGroup, UserSettings::kResampleKey) == "hold"
               ? Resample::Hold
               : Resample::Soxr;
}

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
    std::string strSrc;
    int hSrc = -1;
    int64_t nFirst = 0, nLast = 0;
    if (!ReadClipboardFile(szText) || !ParseClipboardText(szText, strSrc, hSrc, nFirst, nLast))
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
    const int64_t nSrcBytes = static_cast<int64_t>(src.m_header.dataSize);
    const int64_t nSrcFrames = nSrcB > 0 && nSrcBytes > 0 ? nSrcBytes / nSrcB : 0;
    nFirst = std::max<int64_t>(nFirst, 0);
    nLast = std::min(nLast, nSrcFrames - 1);
    if (nLast < nFirst)
        return;

    const int64_t nFrames = m_nDataLength / B;
    int64_t nLeft = m_nLeft, nRight = m_nRight;
    if (nLeft < 0 && nRight < 0)
        nLeft = nRight = 0;
    nLeft = std::clamp<int64_t>(nLeft, 0, nFrames);
    nRight = std::clamp(nRight, nLeft, nFrames);
    if (PasteFrames(src, strSrc, nFirst, nLast, nLeft, nRight, nullptr))
        RefreshAfterEdit(false);
}

bool CKelvoraDoc::PasteFrames(CWaveFile& src, const std::string& strSrc, int64_t nFirst,
                              int64_t nLast, int64_t nLeft, int64_t nRight, const SwapRole* pRole)
{
    const int64_t Q = nLast - nFirst + 1;
    PasteRequest request{nLeft, nRight, m_nDataLength, BytesPerFrame(), Q, s_nConvertFrames};
    ConvertedSizes(src, request, m_nSamplesPerSec, m_nChannels, GetSampleFormat());
    const PastePlan paste = PlanPaste(request);
    const int64_t W = paste.nW;

    MessageBar& bar = Application::Get().Bar();
    const char* pszMove = pRole ? pRole->pszProgress : Strings::kMoveProgress;
    // An undo's or redo's one count of megabytes runs on from the move into the fill.
    int nMovedMB = 0;
    JournaledEdit edit;
    edit.plan = [&](const EditOptions& options, EditPlan& plan) {
        return PlanPasteEdit(paste, src, strSrc, nFirst, options, plan);
    };
    edit.ready = [&](const EditPlan& plan) {
        nMovedMB = static_cast<int>(plan.nMoveBytes / plan.nBlockBytes);
        src.m_nClipped = 0;
    };
    edit.body = [&](EditJournal& journal, const EditPlan& plan) {
        if (plan.nMoveBytes > 0) {
            bar.SetProgressPos(0);
            bar.SetProgressRange(nMovedMB);
            bar.SetMessage(Format(pszMove, 0));
            journal.Move([&](int k) {
                bar.SetMessage(Format(pszMove, k));
                bar.SetProgressPos(k);
            });
        }
        bar.SetProgressPos(0);
        bar.SetProgressRange(static_cast<int>(paste.nFillBlocks));
        bar.SetMessage(pRole ? Format(pRole->pszProgress, nMovedMB) : Strings::kPasteStart);
        journal.Fill(src, [&](int k, int64_t nBytes) {
            const int x = static_cast<int>(nBytes / kTenthMB);
            bar.SetMessage(pRole ? Format(pRole->pszProgress, nMovedMB + int(nBytes >> 20))
                                 : Format(Strings::kPasteProgress, x / 10, x % 10));
            bar.SetProgressPos(k);
        });
    };
    edit.pSource = &src;
    edit.nUndoOp = UndoHistory::opPaste;
    edit.nLeft = nLeft;
    edit.nRight = nRight;
    edit.nHere = W;
    edit.after = {nLeft, nLeft + W, m_nDisplayStart};
    if (!RunEdit(edit, pRole))
        return false;
    bar.SetProgressPos(0);
    if (pRole)
        bar.SetMessage(pRole->pszDone);
    else if (src.m_nClipped > 0)
        bar.SetMessage(Format(Strings::kPasteClipped, static_cast<long long>(src.m_nClipped)));
    else
        bar.SetMessage(Strings::kPasteDone);
    m_nLeft = nLeft;
    m_nRight = nLeft + W;
    ReloadFormat();
    m_summary.Replace(nLeft, nRight, nLeft + W, m_nDataLength, m_wave.m_nDataOffset);
    if (!pRole)
        KeepUndo();
    return true;
}

bool CKelvoraDoc::PlanPasteEdit(const PastePlan& paste, CWaveFile& src, const std::string& strSrc,
                                int64_t nFirst, const EditOptions& options, EditPlan& plan)
{
    // The tail moves from Right to Left + W (down for a shrinking paste, up for a growing one),
    // then the converted frames go to Left, block k of them at Left + k x (one block converted).
    const int64_t nOff = m_wave.m_nDataOffset;
    plan.nOp = EditPlan::opPaste;
    // Whole frames a block, as the delete's.
    plan.nBlockBytes = s_nBlockBytes / BytesPerFrame() * BytesPerFrame();
    if (paste.nMoveBytes > 0) {
        plan.nMoveFrom = nOff + paste.nMoveFrom;
        plan.nMoveTo = nOff + paste.nMoveTo;
        plan.nMoveBytes = paste.nMoveBytes;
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
    fill.nFrames = paste.nFillFrames;
    fill.nBlockFrames = s_nConvertFrames;
    fill.nRate = static_cast<int32_t>(m_nSamplesPerSec);
    fill.nChannels = m_nChannels;
    fill.SetTargetFormat(GetSampleFormat());
    fill.nAt = nOff + paste.request.nLeft;
    fill.resample = ResampleMode();
    PlanEnd(plan, paste.nNewDataBytes);

    // Or the head moves the other way, where its converted frames fill their W frames exactly
    // and the file stays within its layout's longest while it moves.
    const MovePlan side = PlanEdit(LayoutOf(m_wave), paste.request, options);
    if (side.side == EditSide::Head && paste.bFillsExactly) {
        EditPlan head = plan;
        head.nMoveFrom = head.nMoveTo = head.nMoveBytes = 0;
        head.fill.nAt = PlanHeadEdit(m_wave, paste.request, side, head) + paste.request.nLeft;
        if (PeakLength(head) <= m_wave.MaxLength()) {
            plan = std::move(head);
            return true;
        }
    }
    // The length the edit leaves counts, its padding included: an undo that puts frames back
    // into the padding its delete left grows nothing.
    if (PeakLength(plan) > m_wave.GrowthLimit()) {
        Application::Get().MessageBox(Strings::kPasteTooLarge, "");
        return false;
    }
    return true;
}
