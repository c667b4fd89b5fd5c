// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SampleFormat.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class CWaveFile;
struct soxr; // libsoxr's resampler

// How a paste converts the source's rate into the target's.
enum class Resample : uint32_t
{
    Hold = 0, // the converting read's rule: each target frame a source frame as it is
    Soxr = 1, // libsoxr's band-limited resampler, in the quality of sox's own
};

// The frames of a paste's source converted to the target's rate by libsoxr, as one stream read in
// source order: source frames [nFirst, nFirst + nFrames) take the target's channel count by the
// one conversion between formats (ConvertFrames), go through the resampler, whose state runs on
// from block to block, and are written in the target's sample format by the rule of a conversion
// from float samples (SampleFormat::WriteFloats: rounded to nearest, what is limited counted in
// the source's m_nClipped as the converting read counts it). Target frame j of the stream is the
// resampled signal at time j / target rate from the first source frame, so a block that stores its
// frames at target frame j of the paste asks for frames j onwards: the blocks need not join.
//
// A thread of the stream's own reads, converts and resamples a few chunks ahead of what is taken
// (the file's reads are positional, so the caller may write its target meanwhile); the memory it
// takes does not grow with the frames converted.
class RateStream
{
public:
    RateStream(CWaveFile& src, int64_t nFirst, int64_t nFrames, int nDstRate, int nDstChannels,
               SampleFormat dst);
    ~RateStream();
    RateStream(const RateStream&) = delete;
    RateStream& operator=(const RateStream&) = delete;

    // False when the formats have no conversion or the resampler could not be made.
    bool IsValid() const { return m_pSoxr != nullptr; }
    // Stores target frames [nFrom, nFrom + nCount) of the stream at pDst, passing over the frames
    // before nFrom that nobody asked for; nFrom never goes back. Frames after the stream's end are
    // silence. Returns the bytes stored; -1 when the stream is not valid or the file is not open.
    // A failing read is the file layer's error, raised here.
    int Read(void* pDst, int64_t nFrom, int nCount);

    // Source frames read and converted at a time, and chunks made ahead of what is taken.
    static constexpr int kChunkFrames = 16384;
    static constexpr size_t kAhead = 4;
    // Room for the frames a chunk may give past its input's length, and what a flush gives at a
    // time.
    static constexpr int kFlushRoom = 1024;

private:
    // The worker: chunk after chunk into m_ready until the stream's end, a failure or the stop.
    void Run();
    // Reads and resamples the next chunk of source frames (at the end, what the filter holds)
    // into m_out: m_nOutFrames frames. False when the file or the resampler fails.
    bool ProduceChunk();
    // The second channel's thread: its resampler over each chunk the worker asks for.
    void Help();
    // Runs channel c's resampler over nIn frames of its plane (none: the flush) into its output
    // plane; the frames it gave, -1 when it fails.
    int64_t ResampleChannel(size_t c, size_t nIn, size_t nRoom);
    // The next chunk for the reader into m_current; false at the stream's end.
    bool NextChunk();
    // The output room of a chunk of nIn source frames.
    size_t ChunkRoom(size_t nIn) const;

    CWaveFile& m_src;
    int64_t m_nNext;      // next source frame to read (the worker's)
    int64_t m_nSourceEnd; // end of the source frames
    int m_nChannels;      // of the target
    SampleFormat m_dst;
    double m_dRatio = 1;
    soxr* m_pSoxr = nullptr;          // the first of
    std::vector<soxr*> m_channelSoxr; // one mono resampler a channel
    std::vector<std::vector<float>> m_planeIn, m_planeOut;
    bool m_bFlushed = false;
    std::vector<uint8_t> m_raw, m_converted; // one chunk of source frames, then at the target's
                                             // channel count
    std::vector<float> m_in, m_out;          // the resampler's input and output of one chunk
    size_t m_nOutFrames = 0;

    // Between the worker and the reader.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_ready;  // resampled chunks not yet taken, in order
    std::vector<std::vector<float>> m_spare; // taken ones, to be filled again
    bool m_bEnd = false, m_bFailed = false, m_bStop = false;
    std::exception_ptr m_error;
    std::thread m_worker;

    // Between the worker and the second channel's thread.
    struct Job
    {
        size_t nIn = 0, nRoom = 0;
    };
    std::mutex m_helpMutex;
    std::condition_variable m_helpChanged;
    Job m_helpJob;
    uint64_t m_nHelpAsked = 0, m_nHelpDone = 0;
    int64_t m_nHelpResult = 0;
    bool m_bHelpStop = false;

    // The reader's.
    std::vector<float> m_current; // the chunk being taken: its channels' planes in a row
    std::vector<float> m_interleaved;
    size_t m_nCurrentAt = 0; // its next frame
    int64_t m_nFrame = 0;    // the stream's index of that frame
};
