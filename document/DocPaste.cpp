#include "document/CKelvoraDoc.h"

#include "document/StoreRegistry.h"
#include "platform/Application.h"
#include "platform/Format.h"
#include "res/Strings.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {
// The paste's progress counts converted bytes in units of a tenth of a megabyte.
constexpr int kTenthMB = 104857;

void Move(CWaveFile& wave, int nSrc, int nFrames, int nDst)
{
    // The only way a move of an open file fails without a file error is a block buffer that could
    // not be had; going on would leave a hole in the file.
    if (!wave.MoveFrames(nSrc, nFrames, nDst))
        throw std::bad_alloc();
}
} // namespace

void CKelvoraDoc::OnEditPaste()
{
    StopEngineBeforeEdit();
    int B = BytesPerFrame();
    if (B <= 0 || m_nDataLength < 0)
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

    int Q = nLast - nFirst + 1;
    int64_t nSrcRate = src.m_header.nSamplesPerSec;
    int64_t nOutFrames = nSrcRate > 0 ? int64_t(Q) * m_nSamplesPerSec / nSrcRate : 0;
    int64_t W64 = nOutFrames * (m_nBitsPerSample / 8) * m_nChannels / B;
    if (m_wave.GetLength() + (W64 - (nRight - nLeft)) * B > CWaveFile::kMaxFileLength) {
        Application::Get().MessageBox(Strings::kPasteTooLarge, "");
        return;
    }

    int G =
        src.SetConversion(Q, static_cast<int>(m_nSamplesPerSec), static_cast<int8_t>(m_nChannels),
                          static_cast<int8_t>(m_nBitsPerSample));
    int W = G / B;
    int T = nFrames - nRight;
    int nOldRight = nRight;
    if (nLeft + W < nRight) {
        MoveTailDown(nRight, nLeft + W, T);
        m_wave.SetLength(static_cast<int64_t>(m_wave.m_nDataOffset) + m_nDataLength
                         - static_cast<int64_t>(nRight - (nLeft + W)) * B);
        m_wave.WriteHeader(true);
        nRight = nLeft + W;
    } else if (nLeft + W > nRight) {
        // A full disk must fail here, before a single frame of the tail has moved.
        m_wave.Allocate(m_wave.GetLength() + static_cast<int64_t>(nLeft + W - nRight) * B);
        MoveTailUp(nRight, nLeft + W, T);
        nRight = nLeft + W;
    }
    m_nLeft = nLeft;
    m_nRight = nRight;
    PasteConverted(src, m_wave, nLeft, nFirst, nLast);
    ReloadFormat();
    m_summary.Replace(nLeft, nOldRight, nLeft + W, m_nDataLength);
    RefreshAfterEdit(false);
}

int CKelvoraDoc::MoveTailDown(int nFrom, int nTo, int nCount)
{
    MessageBar& bar = Application::Get().Bar();
    int F = s_nBlockBytes / BytesPerFrame();
    int N = nCount / F;
    int R = nCount % F;
    bar.SetProgressPos(0);
    bar.SetProgressRange(N);
    bar.SetMessage(Format(Strings::kMoveProgress, 0));
    for (int k = 1; k <= N; ++k) {
        Move(m_wave, nFrom + (k - 1) * F, F, nTo + (k - 1) * F);
        bar.SetMessage(Format(Strings::kMoveProgress, k));
        bar.SetProgressPos(k);
    }
    Move(m_wave, nFrom + N * F, R, nTo + N * F);
    return 1;
}

int CKelvoraDoc::MoveTailUp(int nFrom, int nTo, int nCount)
{
    MessageBar& bar = Application::Get().Bar();
    int B = BytesPerFrame();
    int F = s_nBlockBytes / B;
    int N = nCount / F;
    int R = nCount % F;
    // The blocks are read from the end backwards, which the kernel's read-ahead does not foresee:
    // ask for each next block while the current one moves.
    auto advise = [&](int j) {
        if (j >= 0)
            m_wave.AdviseWillNeed(m_wave.m_nDataOffset + static_cast<int64_t>(nFrom + j * F) * B,
                                  static_cast<int64_t>(F) * B);
    };
    bar.SetProgressPos(0);
    bar.SetProgressRange(N);
    bar.SetMessage(Format(Strings::kMoveProgress, 0));
    advise(N - 1);
    Move(m_wave, nFrom + N * F, R, nTo + N * F);
    for (int k = 1; k <= N; ++k) {
        int j = N - k;
        advise(j - 1);
        Move(m_wave, nFrom + j * F, F, nTo + j * F);
        bar.SetMessage(Format(Strings::kMoveProgress, k));
        bar.SetProgressPos(k);
    }
    return 1;
}

int CKelvoraDoc::PasteConverted(CWaveFile& src, CWaveFile& dst, int nLeft, int nFirst, int nLast)
{
    MessageBar& bar = Application::Get().Bar();
    int B = BytesPerFrame();
    const int nBlock = s_nConvertFrames;
    src.ReadHeader();
    int Q = nLast - nFirst + 1;
    int N = Q / nBlock;
    int R = Q % nBlock;
    int K =
        src.SetConversion(nBlock, static_cast<int>(m_nSamplesPerSec),
                          static_cast<int8_t>(m_nChannels), static_cast<int8_t>(m_nBitsPerSample));
    bar.SetProgressPos(0);
    bar.SetProgressRange(N);
    bar.SetMessage(Strings::kPasteStart);
    std::vector<char> buffer(static_cast<size_t>(std::max(K, 0)) + 64);
    int64_t S = 0;
    for (int k = 1; k <= N; ++k) {
        int g = src.ReadConverted(buffer.data(), nFirst + (k - 1) * nBlock, nBlock);
        S += std::max(g, 0);
        dst.WriteData(buffer.data(), nLeft * B + (k - 1) * K, g);
        int x = static_cast<int>(S / kTenthMB);
        bar.SetMessage(Format(Strings::kPasteProgress, x / 10, x % 10));
        bar.SetProgressPos(k);
    }
    int g = src.ReadConverted(buffer.data(), nFirst + N * nBlock, R);
    dst.WriteData(buffer.data(), nLeft * B + N * K, g);
    bar.SetProgressPos(0);
    bar.SetMessage(Strings::kPasteDone);
    return 1;
}
