#include "tools/Commands.h"

#include "document/CKelvoraDoc.h"
#include "document/EditJournal.h"
#include "document/UndoHistory.h"
#include "tools/ToolSupport.h"
#include "wavefile/CWaveFile.h"

#include <cstdio>

int CmdInfo(const Args& args)
{
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
        return UsageError("info");
    const std::string& strPath = args[0];
    CWaveFile wave;
    if (!OpenEditable(wave, strPath, CFile::modeRead))
        return 1;

    const WaveHeader& h = wave.m_header;
    int64_t nBytes = h.dataSize;
    int nAlign = h.nChannels * h.wBitsPerSample / 8;
    int64_t nFrames = nBytes / nAlign;
    std::printf("rate: %u\n", h.nSamplesPerSec);
    std::printf("channels: %u\n", h.nChannels);
    std::printf("bits: %u\n", h.wBitsPerSample);
    std::printf("data_offset: %d\n", wave.m_nDataOffset);
    std::printf("data_bytes: %lld\n", static_cast<long long>(nBytes));
    std::printf("frames: %lld\n", static_cast<long long>(nFrames));
    std::printf("duration: %.3f\n", static_cast<double>(nFrames) / h.nSamplesPerSec);
    std::printf("layout: %s\n", wave.IsOwnLayout() ? "own" : "other");
    std::printf("trailer_bytes: %lld\n", static_cast<long long>(wave.GetTrailerLength()));
    std::printf("padding_bytes: %lld\n", static_cast<long long>(wave.GetPaddingLength()));
    if (std::string strEdit = EditRecovery::Describe(wave.GetHandle()); !strEdit.empty())
        std::printf("interrupted: %s\n", strEdit.c_str());
    // The history as the next undo would find it, oldest first.
    UndoHistory history;
    if (history.Open(wave, wave.m_nDataOffset, nAlign) != UndoHistory::loadDropped) {
        for (const std::string& s : history.Describe())
            std::printf("history: %s\n", s.c_str());
    }
    return 0;
}

int CmdNew(const Args& args)
{
    std::string strPath;
    uint32_t nRate = 44100;
    uint16_t nChannels = 2, nBits = 16;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--rate") {
            if (i + 1 >= args.size())
                return UsageError("new");
            const std::string& v = args[++i];
            if (v == "44100" || v == "22050" || v == "11025")
                nRate = static_cast<uint32_t>(std::stoul(v));
            else
                return UsageError("new");
        } else if (a == "--mono") {
            nChannels = 1;
        } else if (a == "--8bit") {
            nBits = 8;
        } else if (a.empty() || a[0] == '-' || !strPath.empty()) {
            return UsageError("new");
        } else {
            strPath = a;
        }
    }
    if (strPath.empty())
        return UsageError("new");

    // As File New does: create or truncate, set the format in the image, write the header from
    // the (empty) file's length.
    if (!CKelvoraDoc::DetachClipboardFromFile(strPath))
        return 1;
    CWaveFile wave;
    if (!wave.OpenWave(strPath, CFile::modeCreate | CFile::modeReadWrite))
        return Fail(OpenFailure(wave, strPath, true));
    wave.m_header.nChannels = nChannels;
    wave.m_header.nSamplesPerSec = nRate;
    wave.m_header.wBitsPerSample = nBits;
    wave.WriteHeader(true);
    return 0;
}
