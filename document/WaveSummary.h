// SPDX-License-Identifier: MIT
#pragma once

#include "platform/PageArray.h"
#include "platform/SampleFormat.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// Peaks of a whole wave file, for the overview and for zooms coarser than the column cache's:
// per bucket of kBucketFrames frames and per channel, the largest magnitude and the mean
// magnitude, each in units of 128 on the 16-bit scale (0 .. 255; 8-bit samples count 256 per
// step of theirs). That is 2 bytes per channel per bucket: 1/256 of a 16-bit file's data and
// 1/128 of an 8-bit one's.
//
// A worker thread builds it after the open, reading the file sequentially through positional
// reads on the store's descriptor, in chunks of constant size, or loads it from the cache file
// in the per-user state folder when that file's key (device, inode, size, change time, format)
// still matches. The UI thread reads buckets the worker has published; it changes the buckets
// only while the worker is stopped.
class WaveSummary
{
public:
    static constexpr int kBucketFrames = 256;
    static constexpr int kChunkBytes = 256 * 1024; // read and reduced at a time
    static constexpr int kThreads = 6;             // that read and reduce side by side

    struct Peak
    {
        uint8_t nPeak = 0; // largest magnitude / 128
        uint8_t nMean = 0; // mean magnitude / 128
    };

    WaveSummary() = default;
    ~WaveSummary();
    WaveSummary(const WaveSummary&) = delete;
    WaveSummary& operator=(const WaveSummary&) = delete;

    // Starts on the samples of descriptor hFile: nDataBytes from byte nDataOffset, nChannels (1
    // or 2) of the format (None gives an empty summary). strCachePath empty: no cache.
    // strFilePath, the file's path, is written into the cache, so that a cache whose file is gone
    // can be told.
    void Start(int hFile, int64_t nDataOffset, int64_t nDataBytes, int nChannels,
               SampleFormat format, const std::string& strCachePath,
               const std::string& strFilePath = {});
    // Stops the worker and waits for it; what it has published stays.
    void Stop();
    // Ends all work and forgets the file.
    void Reset();
    // Restarts a stopped worker that had not finished, from where it stopped.
    void Resume();
    // After an edit: old frames [nFirst, nOldEnd) became new frames [nFirst, nNewEnd), the frames
    // after them moved by nNewEnd - nOldEnd, and the data now holds nDataBytes. Only the changed
    // span is reduced again when the move is a whole number of buckets; otherwise everything from
    // nFirst on. The worker restarts for what is left. nDataOffset: where the samples begin now
    // (an edit that moved the head moved their start), -1 where they did.
    void Replace(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd, int64_t nDataBytes,
                 int64_t nDataOffset = -1);

    int64_t Frames() const { return m_nFrames; }
    int64_t BucketCount() const { return int64_t(m_nBuckets); }
    int Channels() const { return m_nChannels; }
    bool HasFile() const { return m_hFile >= 0; }
    // Whether bucket i holds its final values (the worker has passed it or it was never stale).
    bool IsReady(int64_t i) const
    {
        return i < m_nWorkFrom || i >= m_nWorkTo || i < m_nDone.load(std::memory_order_acquire);
    }
    bool IsComplete() const { return m_nDone.load(std::memory_order_acquire) >= m_nWorkTo; }
    // Per mille of the work in hand; 1000 when complete.
    int ProgressPerMille() const;
    // Whether the worker still runs (it may wait for a freshly changed file to settle before it
    // caches the summary).
    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    bool LoadedFromCache() const { return m_bFromCache.load(std::memory_order_acquire); }
    Peak At(int64_t i, int nChannel) const
    {
        return m_peaks[size_t(i) * size_t(m_nChannels) + size_t(nChannel)];
    }
    // The largest peak and the mean of the means of buckets [i0, i1) of one channel, counting
    // only ready buckets; both 0 when none is.
    Peak Span(int64_t i0, int64_t i1, int nChannel) const;
    // The same for every channel at once, into pOut[0 .. Channels() - 1].
    void SpanAll(int64_t i0, int64_t i1, Peak* pOut) const;

    // Reduces nFrames whole frames of interleaved samples into ceil(nFrames / kBucketFrames)
    // buckets at pOut (nChannels entries each). Exposed for tests and benchmarks.
    static void Reduce(const void* pSamples, int64_t nFrames, int nChannels, SampleFormat format,
                       Peak* pOut);
    // The reduction uses AVX2 where the processor has it; a test switches that off to run the
    // portable code.
    static inline bool s_bVectorReduce = true;
    // The cache file for descriptor hFile in the state folder; empty when there is none.
    static std::string CachePathFor(int hFile);
    // The path of the file whose summary the cache file at strCache holds; empty when it names
    // none (or is no cache).
    static std::string CachedFilePath(const std::string& strCache);
    static constexpr uint32_t kMaxPathBytes = 4096;

private:
    struct Key
    {
        uint64_t nDev = 0, nIno = 0, nSize = 0;
        int64_t nCtimeSec = 0, nCtimeNsec = 0;
    };
    bool StatKey(Key& key) const;
    void Launch();
    void ReplaceStopped(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd, int64_t nDataBytes);
    void Run();
    // Reads and reduces buckets [b0, b1), at most kChunkBytes of samples, through pBuffer.
    void ReduceChunk(int64_t b0, int64_t b1, char* pBuffer);
    bool LoadCache(const Key& key);
    void SaveCache(const Key& key) const;

    int m_hFile = -1;
    int64_t m_nDataOffset = 0;
    int64_t m_nFrames = 0;
    int m_nChannels = 0;
    SampleFormat m_format;
    std::string m_strCachePath;
    std::string m_strFilePath;
    PageArray<Peak> m_peaks; // bucket-major; resized only while the worker is stopped
    size_t m_nBuckets = 0;
    // The worker's span: buckets [m_nWorkFrom, m_nWorkTo) are being reduced, those below m_nDone
    // are published (written by the worker, read by the UI thread).
    int64_t m_nWorkFrom = 0;
    int64_t m_nWorkTo = 0;
    std::atomic<int64_t> m_nDone{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFromCache{false};
    std::atomic<bool> m_bRunning{false};
    bool m_bTryCache = false; // the next run may load the cache instead of reading the file
    std::thread m_worker;
};
