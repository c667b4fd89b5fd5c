// SPDX-License-Identifier: MIT
#pragma once

#include "wavefile/CWaveFile.h"

#include <cstdint>
#include <string>

// The undo data of an overwrite recording, saved while it runs: before each recorded buffer is
// written, the old frames it is about to overwrite are appended to the entry's data file (a wave
// file in the state folder, in the recorded file's format) and made durable, so that no sample
// is overwritten before it can come back.
//
// Each save flushes twice: the appended samples, then the data file's header that counts them.
// The header's count therefore never names bytes that are not on disk, and the overwrite begins
// only once it names them: after a kill or a power cut the counted frames are the old frames from
// the recording's start, and they cover every frame the recording overwrote.
//
// Save runs on the audio engine's notification thread; Begin, End and the accessors on the thread
// that starts and ends the recording, while no notification runs.
class RecordUndo
{
public:
    RecordUndo() = default;
    RecordUndo(const RecordUndo&) = delete;
    RecordUndo& operator=(const RecordUndo&) = delete;

    // Makes the data file strPath (durable, with an empty header of wave's format) for a recording
    // into wave from data byte nFrom; wave holds nOldEnd bytes of samples now. Raises the file
    // layer's error.
    void Begin(CWaveFile& wave, const std::string& strPath, int64_t nFrom, int64_t nOldEnd);
    // Before n bytes are recorded at data byte nPosition: the old bytes there not yet saved are
    // saved. False when they could not be (the buffer must not be written then). Raises nothing.
    bool Save(int64_t nPosition, int64_t n);
    // Closes the data file; returns the bytes of old samples saved.
    int64_t End();
    bool IsActive() const { return m_data.IsOpen(); }

    // The frames of frame size nFrameBytes a data file counts, after a recording that was stopped
    // by a kill or a power cut; bytes behind them (an append never counted) are cut off. -1 when
    // the file cannot be read.
    static int64_t RecoverFrames(const std::string& strPath, int nFrameBytes);

private:
    CWaveFile* m_pWave = nullptr; // only its descriptor is used while the recording runs
    CWaveFile m_data;
    int64_t m_nDataOffset = 0; // of the recorded file's samples
    int64_t m_nFrom = 0, m_nOldEnd = 0;
    int64_t m_nSavedEnd = 0; // data bytes of the recorded file saved so far, from m_nFrom
};
