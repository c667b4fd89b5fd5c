// SPDX-License-Identifier: MIT
#include "document/EditJournalRecord.h"

#include "platform/CFileException.h"
#include "platform/Crc32c.h"

#include <cstring>
#include <exception>

namespace JournalRecord {
namespace {
constexpr char kMagic1[8] = {'Q', 'O', 'R', 'I', 'N', 'J', '0', '1'};
constexpr char kMagic2[8] = {'Q', 'O', 'R', 'I', 'N', 'J', '0', '2'};
constexpr char kMagic3[8] = {'Q', 'O', 'R', 'I', 'N', 'J', '0', '3'};

const char* MagicOf(uint32_t nVersion)
{
    return nVersion == 1 ? kMagic1 : nVersion == 2 ? kMagic2 : kMagic3;
}
constexpr uint32_t kSlotMagic1 = 0x504B4351; // "QCKP"
constexpr uint32_t kSlotMagic2 = 0x324B4351; // "QCK2"
constexpr int kHeadCopy = 64;                // one copy of a slot's head
constexpr uint32_t kMaxBody = 64 * 1024 * 1024;

// Little-endian serialisation of the plan.
class Out
{
public:
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void I64(int64_t v) { Raw(&v, 8); }
    void Bytes(const std::vector<uint8_t>& b)
    {
        U64(b.size());
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    void Text(const std::string& s) { Bytes(std::vector<uint8_t>(s.begin(), s.end())); }
    std::vector<uint8_t> bytes;

private:
    void Raw(const void* p, size_t n)
    {
        uint8_t b[8];
        uint64_t v = 0;
        std::memcpy(&v, p, n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes.insert(bytes.end(), b, b + n);
    }
};

class In
{
public:
    In(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    uint32_t U32() { return static_cast<uint32_t>(Raw(4)); }
    uint64_t U64() { return Raw(8); }
    int64_t I64() { return static_cast<int64_t>(Raw(8)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::vector<uint8_t> Bytes()
    {
        uint64_t n = U64();
        if (n > m_n - m_at) {
            m_bBad = true;
            return {};
        }
        std::vector<uint8_t> b(m_p + m_at, m_p + m_at + n);
        m_at += n;
        return b;
    }
    std::string Text()
    {
        std::vector<uint8_t> b = Bytes();
        return std::string(b.begin(), b.end());
    }
    bool Bad() const { return m_bBad; }
    bool AtEnd() const { return m_at == m_n; }

private:
    uint64_t Raw(size_t n)
    {
        if (m_n - m_at < n) {
            m_bBad = true;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= uint64_t(m_p[m_at + i]) << (8 * i);
        m_at += n;
        return v;
    }
    const uint8_t* m_p;
    size_t m_n;
    size_t m_at = 0;
    bool m_bBad = false;
};

void PutPatches(Out& o, const std::vector<FilePatch>& v)
{
    o.U64(v.size());
    for (const FilePatch& p : v) {
        o.I64(p.nPos);
        o.Bytes(p.bytes);
    }
}

std::vector<FilePatch> GetPatches(In& in)
{
    uint64_t n = in.U64();
    std::vector<FilePatch> v;
    for (uint64_t i = 0; i < n && !in.Bad() && i < 64; ++i) {
        FilePatch p;
        p.nPos = in.I64();
        p.bytes = in.Bytes();
        v.push_back(std::move(p));
    }
    return v;
}

// Format 1's checksum: a 64-bit multiply hash folded to 32 bits.
uint32_t LegacySum(const uint8_t* p, size_t n, uint32_t nSeed = 0)
{
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t h = nSeed ^ k2;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h ^= w * k1;
        h = (h << 31 | h >> 33) * k2;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * k1;
    h ^= h >> 29;
    h *= k2;
    h ^= h >> 32;
    return static_cast<uint32_t>(h);
}

uint32_t U32At(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The checksum of a plan record from format 2 on: its length field and its body.
uint32_t PlanSum(const uint8_t* pLength, const uint8_t* pBody, size_t nBody)
{
    return Crc32c::Extend(Crc32c::Of(pLength, 4), pBody, nBody);
}

// Formats 1 and 2 keep the fill's first frame and its frames in 32 bits, format 3 in 64.
Loaded DecodeBody(const std::vector<uint8_t>& body, uint32_t nVersion)
{
    Loaded l;
    In in(body.data(), body.size());
    l.nDev = in.U64();
    l.nIno = in.U64();
    l.strFile = in.Text();
    l.nWindow = in.I32();
    EditPlan& p = l.plan;
    p.nOp = in.U32();
    p.nMoveFrom = in.I64();
    p.nMoveTo = in.I64();
    p.nMoveBytes = in.I64();
    p.nBlockBytes = in.I32();
    p.bFill = in.U32() != 0;
    FillPlan& f = p.fill;
    f.strSource = in.Text();
    f.nDev = in.U64();
    f.nIno = in.U64();
    f.nSize = in.I64();
    f.nMtimeNs = in.I64();
    f.nFirst = nVersion >= 3 ? in.I64() : in.I32();
    f.nFrames = nVersion >= 3 ? in.I64() : in.I32();
    f.nBlockFrames = in.I32();
    f.nRate = in.I32();
    f.nChannels = in.I32();
    f.nBits = in.I32();
    f.nAt = in.I64();
    p.nLengthBefore = in.I64();
    p.nLengthAfter = in.I64();
    p.before = GetPatches(in);
    p.after = GetPatches(in);
    // The extent steps follow; a plan without them ends here.
    if (!in.AtEnd()) {
        for (int64_t* v : {&p.nInsertAt, &p.nInsertBytes, &p.nPreCopyFrom, &p.nPreCopyTo,
                           &p.nPreCopyBytes, &p.nCollapseAt, &p.nCollapseBytes, &p.nPostCopyFrom,
                           &p.nPostCopyTo, &p.nPostCopyBytes, &p.nPunchAt, &p.nPunchBytes})
            *v = in.I64();
        p.collapsed = GetPatches(in);
        // The padding's zeroing follows; a plan without it ends here.
        if (!in.AtEnd()) {
            p.nZeroAt = in.I64();
            p.nZeroBytes = in.I64();
        }
        // Then how the fill changes the rate; a plan without it holds each sample.
        if (!in.AtEnd())
            f.resample = in.U32() == uint32_t(Resample::Soxr) ? Resample::Soxr : Resample::Hold;
    }
    l.bPlan = !in.Bad() && p.nBlockBytes > 0 && l.nWindow > 0 && p.nMoveBytes >= 0;
    return l;
}

// The copy of the plan record at nAt, when it reads back whole. A read error is kept in *pError
// and taken for a copy that does not read back: the other copy may lie on a sector that reads.
bool ReadCopy(CFile& journal, int64_t nAt, uint32_t nVersion, Loaded& l, std::exception_ptr* pError)
{
    uint8_t head[kPlanHead];
    std::vector<uint8_t> body;
    try {
        if (journal.Read(head, kPlanHead, nAt) < kPlanHead
            || std::memcmp(head, MagicOf(nVersion), 8) != 0)
            return false;
        const uint32_t nLen = U32At(head + 8), nSum = U32At(head + 12);
        if (nLen > kMaxBody)
            return false;
        body.resize(nLen);
        if (journal.Read(body.data(), static_cast<int>(nLen), nAt + kPlanHead)
            < static_cast<int>(nLen))
            return false;
        const uint32_t nWant =
            nVersion == 1 ? LegacySum(body.data(), nLen) : PlanSum(head + 8, body.data(), nLen);
        if (nWant != nSum)
            return false;
    } catch (const CFileException&) {
        if (!*pError)
            *pError = std::current_exception();
        return false;
    }
    l = DecodeBody(body, nVersion);
    l.nVersion = nVersion;
    const int64_t nRecord = kPlanHead + int64_t(body.size());
    // Format 1 has one copy and its slots from the next page; formats 2 and 3 their second copy
    // there.
    const int64_t nCopy = (nRecord + kPage - 1) / kPage * kPage;
    l.nPlanBytes = nVersion == 1 ? nCopy : 2 * nCopy;
    return l.bPlan && (nVersion == 1 || nAt == 0 || nAt == nCopy);
}
} // namespace

std::vector<uint8_t> EncodePlan(const PlanRecord& record)
{
    const EditPlan& plan = record.plan;
    Out o;
    o.U64(record.nDev);
    o.U64(record.nIno);
    o.Text(record.strFile);
    o.U32(static_cast<uint32_t>(record.nWindow));
    o.U32(plan.nOp);
    o.I64(plan.nMoveFrom);
    o.I64(plan.nMoveTo);
    o.I64(plan.nMoveBytes);
    o.U32(static_cast<uint32_t>(plan.nBlockBytes));
    o.U32(plan.bFill ? 1 : 0);
    const FillPlan& f = plan.fill;
    o.Text(f.strSource);
    o.U64(f.nDev);
    o.U64(f.nIno);
    o.I64(f.nSize);
    o.I64(f.nMtimeNs);
    o.I64(f.nFirst);
    o.I64(f.nFrames);
    for (int32_t v : {f.nBlockFrames, f.nRate, f.nChannels, f.nBits})
        o.U32(static_cast<uint32_t>(v));
    o.I64(f.nAt);
    o.I64(plan.nLengthBefore);
    o.I64(plan.nLengthAfter);
    PutPatches(o, plan.before);
    PutPatches(o, plan.after);
    const bool bResampled = plan.bFill && plan.fill.resample != Resample::Hold;
    if (plan.nInsertBytes > 0 || plan.nCollapseBytes > 0 || plan.nPunchBytes > 0
        || plan.nZeroBytes > 0 || bResampled) {
        for (int64_t v :
             {plan.nInsertAt, plan.nInsertBytes, plan.nPreCopyFrom, plan.nPreCopyTo,
              plan.nPreCopyBytes, plan.nCollapseAt, plan.nCollapseBytes, plan.nPostCopyFrom,
              plan.nPostCopyTo, plan.nPostCopyBytes, plan.nPunchAt, plan.nPunchBytes})
            o.I64(v);
        PutPatches(o, plan.collapsed);
        o.I64(plan.nZeroAt);
        o.I64(plan.nZeroBytes);
        if (bResampled)
            o.U32(static_cast<uint32_t>(plan.fill.resample));
    }

    std::vector<uint8_t> out(kPlanHead);
    std::memcpy(out.data(), MagicOf(kVersion), 8);
    Out h;
    h.U32(static_cast<uint32_t>(o.bytes.size()));
    std::memcpy(out.data() + 8, h.bytes.data(), 4);
    Out c;
    c.U32(PlanSum(out.data() + 8, o.bytes.data(), o.bytes.size()));
    std::memcpy(out.data() + 12, c.bytes.data(), 4);
    out.insert(out.end(), o.bytes.begin(), o.bytes.end());
    // The second copy on a page of its own.
    const size_t nCopy = (out.size() + kPage - 1) / kPage * kPage;
    std::vector<uint8_t> both = out;
    both.resize(nCopy, 0);
    both.insert(both.end(), out.begin(), out.end());
    return both;
}

int64_t SlotsStart(int64_t nPlanBytes)
{
    return (nPlanBytes + kPage - 1) / kPage * kPage;
}

int SlotHead(uint32_t nVersion)
{
    return nVersion == 1 ? kHeadCopy : 2 * kHeadCopy;
}

uint32_t BlockSum(uint32_t nVersion, const uint8_t* p, size_t n)
{
    return nVersion == 1 ? LegacySum(p, n, static_cast<uint32_t>(n)) : Crc32c::Of(p, n);
}

Loaded LoadPlan(CFile& journal)
{
    Loaded l;
    std::exception_ptr error;
    for (uint32_t nVersion : {3u, 2u, 1u}) {
        if (ReadCopy(journal, 0, nVersion, l, &error))
            return l;
    }
    // The first copy is damaged: the second begins at the page boundary after it, whatever its
    // length was, and its own length must put it there.
    const int64_t nLength = journal.GetLength();
    for (int64_t nAt = kPage; nAt + kPlanHead <= nLength; nAt += kPage) {
        if (ReadCopy(journal, nAt, 3, l, &error) || ReadCopy(journal, nAt, 2, l, &error))
            return l;
    }
    // Neither reads back; when a read failed the journal may read another time.
    if (error)
        std::rethrow_exception(error);
    return Loaded{};
}

std::vector<uint8_t> EncodeSlot(uint32_t nVersion, const EditJournal::Slot& s)
{
    Out o;
    o.U32(nVersion == 1 ? kSlotMagic1 : kSlotMagic2);
    o.U32(s.nPhase);
    o.U64(s.nSeq);
    o.I64(s.nChunk);
    o.I64(s.nSavePos);
    o.I64(s.nSaveLen);
    o.U32(s.nLastSum);
    if (nVersion != 1) {
        o.U32(s.nSavedSum);
        o.U32(s.nNextSum);
    }
    const size_t nFields = o.bytes.size();
    Out c;
    c.U32(nVersion == 1 ? LegacySum(o.bytes.data(), nFields) : Crc32c::Of(o.bytes.data(), nFields));
    std::vector<uint8_t> head(static_cast<size_t>(SlotHead(nVersion)), 0);
    for (size_t nAt = 0; nAt < head.size(); nAt += kHeadCopy) {
        std::memcpy(head.data() + nAt, o.bytes.data(), nFields);
        std::memcpy(head.data() + nAt + nFields, c.bytes.data(), 4);
    }
    return head;
}

bool DecodeSlot(uint32_t nVersion, const std::vector<uint8_t>& head, EditJournal::Slot& s)
{
    bool bFound = false;
    for (size_t nAt = 0; nAt + kHeadCopy <= head.size(); nAt += kHeadCopy) {
        const uint8_t* p = head.data() + nAt;
        In in(p, kHeadCopy);
        EditJournal::Slot t;
        if (in.U32() != (nVersion == 1 ? kSlotMagic1 : kSlotMagic2))
            continue;
        t.nPhase = in.U32();
        t.nSeq = in.U64();
        t.nChunk = in.I64();
        t.nSavePos = in.I64();
        t.nSaveLen = in.I64();
        t.nLastSum = in.U32();
        if (nVersion != 1) {
            t.nSavedSum = in.U32();
            t.nNextSum = in.U32();
        }
        const size_t nFields = nVersion == 1 ? 44 : 52;
        const uint32_t nSum = in.U32();
        if ((nVersion == 1 ? LegacySum(p, nFields) : Crc32c::Of(p, nFields)) != nSum)
            continue;
        if (!bFound || t.nSeq > s.nSeq)
            s = t;
        bFound = true;
    }
    return bFound;
}
} // namespace JournalRecord
