// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SampleFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Peaks of a whole wave file, for the overview and for zooms coarser than the column cache's:
// per bucket of kBucketFrames frames and per channel, the largest magnitude and the mean
// magnitude, each in units of 128 on the 16-bit scale (0 .. 255; 8-bit samples count 256 per
// step of theirs), and the same in coarser levels, each bucket of a level standing for
// kLevelFactor buckets of the level below it (the largest peak, the mean of the means): buckets of
// 256, 4096, 65536 and 2^20 frames.
//
// Memory stays flat in the file's size: the three finer levels live in the cache file (1/256 of a
// 16-bit file's data and a little more) and are read from it where a query needs them; only the
// coarsest is held in memory (2 bytes per channel per 2^20 frames: 1 MiB for a tebibyte of
// CD-quality stereo). The cache file is in $XDG_CACHE_HOME/qorin (else ~/.cache/qorin), named by
// the file's device and inode; where there is none, an unnamed file in the temporary folder.
//
// The summary is a list of pieces, each a stretch of the file's frames with its own buckets from
// its own first frame (the last ones of a piece may be short). An edit keeps the pieces before and
// after it: those after it only shift by the frames the edit added or removed, whatever their
// number; the frames from the last 2^20-frame boundary of their piece before the edit to the next
// after it become a new piece, reduced again from the file. So an edit costs the frames it
// changed and at most 2^20 on each side, never the rest of the file. The pieces' buckets stay
// where they were written in the cache file; a new piece's go to its end. When the cache file
// holds more than twice what its pieces use, the next save writes the pieces' buckets afresh into
// a new file (compaction: a sequential copy of the live levels, a 256th of the samples) and
// renames it over the old one.
//
// A worker thread builds it after the open, and reduces the pieces that edits leave, reading the
// file through positional reads on the store's descriptor, or the summary is taken from the cache
// file when its key (device, inode, size, change time, format) still matches. The UI thread reads
// buckets the worker has published; it changes the pieces only while the worker is stopped.
class WaveSummary
{
public:
    static constexpr int kBucketFrames = 256;
    static constexpr int kLevelFactor = 16;
    static constexpr int kLevels = 4;
    static constexpr int64_t kCoarsestFrames = int64_t(kBucketFrames) << 12; // 2^20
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
    // or 2) of the format (None gives an empty summary). strCachePath: the cache file (empty: an
    // unnamed one). strFilePath, the file's path, is written into the cache, so that a cache
    // whose file is gone can be told.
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
    // after them moved by nNewEnd - nOldEnd, and the data now holds nDataBytes. The pieces are
    // cut around the change and the worker restarts for the new piece. nDataOffset: where the
    // samples begin now (an edit that moved the head moved their start), -1 where they did.
    void Replace(int64_t nFirst, int64_t nOldEnd, int64_t nNewEnd, int64_t nDataBytes,
                 int64_t nDataOffset = -1);

    int64_t Frames() const { return m_nFrames; }
    int Channels() const { return m_nChannels; }
    bool HasFile() const { return m_hFile >= 0; }
    bool IsComplete() const;
    // Per mille of the work in hand; 1000 when complete.
    int ProgressPerMille() const;
    // Whether the worker still runs (it may wait for a freshly changed file to settle before it
    // saves the cache).
    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }
    bool LoadedFromCache() const { return m_bFromCache.load(std::memory_order_acquire); }
    // Frames the worker reduces in its present run (the frames an edit costs the summary).
    int64_t WorkFrames() const { return m_nWorkFrames; }

    // Column x stands for frames [pEdges[x], pEdges[x + 1]) (an empty one for one frame); its
    // peaks go to pOut[x * Channels() + c]: the largest peak and the mean of the means of the
    // buckets that overlap it, of the coarsest level with at least kMinBuckets of them in the
    // narrowest column. Buckets not ready yet count for nothing (both 0 when none is).
    static constexpr int kMinBuckets = 64;
    void Columns(const int64_t* pEdges, int nColumns, Peak* pOut) const;
    // The level Columns takes for columns of at least nFrames frames.
    static int LevelFor(int64_t nFrames);
    static int64_t LevelFrames(int nLevel) { return int64_t(kBucketFrames) << (4 * nLevel); }

    // The pieces, for tests and benchmarks: where each begins, its frames, and its buckets of a
    // level (all channels of a bucket together), false when they could not be read.
    struct PieceInfo
    {
        int64_t nStart = 0, nFrames = 0;
    };
    std::vector<PieceInfo> Pieces() const;
    bool PieceBuckets(size_t iPiece, int nLevel, std::vector<Peak>& out) const;
    // Bytes the cache file takes, and those its pieces use.
    int64_t CacheBytes() const;
    int64_t LiveBytes() const;

    // Reduces nFrames whole frames of interleaved samples into ceil(nFrames / kBucketFrames)
    // buckets at pOut (nChannels entries each). Exposed for tests and benchmarks.
    static void Reduce(const void* pSamples, int64_t nFrames, int nChannels, SampleFormat format,
                       Peak* pOut);
    // The reduction uses AVX2 where the processor has it; a test switches that off to run the
    // portable code.
    static inline bool s_bVectorReduce = true;
    // What the cache file may hold beyond twice its pieces' buckets before a save compacts it
    // (tests make it 0).
    static inline int64_t s_nCompactSlack = 1 << 20;
    // The cache file for descriptor hFile in the cache folder; empty when there is none.
    static std::string CachePathFor(int hFile);
    // The path of the file whose summary the cache file at strCache holds; empty when it names
    // none (or is no cache of this format).
    static std::string CachedFilePath(const std::string& strCache);
    static constexpr uint32_t kMaxPathBytes = 4096;

private:
    struct Key
    {
        uint64_t nDev = 0, nIno = 0, nSize = 0;
        int64_t nCtimeSec = 0, nCtimeNsec = 0;
    };
    // A stretch of frames and where its levels' buckets lie in the cache file; the coarsest
    // level is held here. While the worker reduces it, nDone counts its fine buckets published.
    struct Piece
    {
        int64_t nStart = 0, nFrames = 0;
        int64_t nOffset[kLevels - 1] = {}; // of bucket 0 of levels 0 .. 2
        std::vector<Peak> coarse;          // the coarsest level
        bool bPending = false;
        std::unique_ptr<std::atomic<int64_t>> pDone; // fine buckets published, while pending
    };
    int64_t Buckets(int64_t nFrames, int nLevel) const
    {
        return (nFrames + LevelFrames(nLevel) - 1) / LevelFrames(nLevel);
    }
    bool IsBucketReady(const Piece& p, int nLevel, int64_t i) const;
    bool StatKey(Key& key) const;
    void Launch();
    void Run();
    // Reduces coarse bucket j of piece p through pBuffer into all levels (pLevels: room for them);
    // false when the cache file could not take them.
    bool ReduceSpan(Piece& p, int64_t j, char* pBuffer, Peak* pLevels);
    // Room at the cache file's end for the finer levels of a piece of nFrames.
    void Allocate(Piece& p);
    bool OpenCache(const Key& key, bool bTryLoad);
    bool LoadCache(const Key& key);
    // Saves the pieces' map and the header (compacting first when the file holds too much);
    // false when the file could not be written.
    bool SaveCache(const Key& key);
    bool Compact();
    void Invalidate();
    bool ReadLevel(const Piece& p, int nLevel, int64_t i0, int64_t n, Peak* pOut) const;
    void CloseCache();

    int m_hFile = -1;
    int64_t m_nDataOffset = 0;
    int64_t m_nFrames = 0;
    int m_nChannels = 0;
    SampleFormat m_format;
    std::string m_strCachePath;
    std::string m_strFilePath;
    int m_hCache = -1;
    mutable std::mutex m_cacheMutex; // over m_hCache, which a compaction replaces
    int64_t m_nCacheEnd = 0;         // where the next piece's buckets go
    bool m_bValidOnDisk = false;     // the cache file's header names the pieces as they are
    std::vector<Piece> m_pieces;     // in file order; changed only while the worker is stopped
    int64_t m_nWorkFrames = 0;       // frames of the pending pieces when the worker started
    std::atomic<int64_t> m_nWorkDone{0};
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFromCache{false};
    std::atomic<bool> m_bRunning{false};
    std::thread m_worker;
};
