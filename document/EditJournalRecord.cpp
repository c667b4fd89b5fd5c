// SPDX-License-Identifier: MIT
#include "document/EditJournalRecord.h"

#include <cstring>

namespace JournalRecord {
namespace {
constexpr char kMagic[8] = {'Q', 'O', 'R', 'I', 'N', 'J', '0', '1'};
constexpr uint32_t kSlotMagic = 0x504B4351; // "QCKP"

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
} // namespace

uint32_t Crc32(const uint8_t* p, size_t n, uint32_t nSeed)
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
    for (int32_t v : {f.nFirst, f.nFrames, f.nBlockFrames, f.nRate, f.nChannels, f.nBits})
        o.U32(static_cast<uint32_t>(v));
    o.I64(f.nAt);
    o.I64(plan.nLengthBefore);
    o.I64(plan.nLengthAfter);
    PutPatches(o, plan.before);
    PutPatches(o, plan.after);
    if (plan.nInsertBytes > 0 || plan.nCollapseBytes > 0 || plan.nPunchBytes > 0
        || plan.nZeroBytes > 0) {
        for (int64_t v :
             {plan.nInsertAt, plan.nInsertBytes, plan.nPreCopyFrom, plan.nPreCopyTo,
              plan.nPreCopyBytes, plan.nCollapseAt, plan.nCollapseBytes, plan.nPostCopyFrom,
              plan.nPostCopyTo, plan.nPostCopyBytes, plan.nPunchAt, plan.nPunchBytes})
            o.I64(v);
        PutPatches(o, plan.collapsed);
        o.I64(plan.nZeroAt);
        o.I64(plan.nZeroBytes);
    }

    std::vector<uint8_t> block(kPlanHead);
    std::memcpy(block.data(), kMagic, 8);
    Out h;
    h.U32(static_cast<uint32_t>(o.bytes.size()));
    h.U32(Crc32(o.bytes.data(), o.bytes.size()));
    std::memcpy(block.data() + 8, h.bytes.data(), 8);
    block.insert(block.end(), o.bytes.begin(), o.bytes.end());
    return block;
}

int64_t SlotsStart(int64_t nRecordBytes)
{
    return (nRecordBytes + kPage - 1) / kPage * kPage;
}

Loaded LoadPlan(CFile& journal)
{
    Loaded l;
    uint8_t head[kPlanHead];
    if (journal.Read(head, kPlanHead, 0) < kPlanHead || std::memcmp(head, kMagic, 8) != 0)
        return l;
    In h(head + 8, 8);
    uint32_t nLen = h.U32(), nCrc = h.U32();
    if (nLen > 64 * 1024 * 1024)
        return l;
    std::vector<uint8_t> body(nLen);
    if (journal.Read(body.data(), static_cast<int>(nLen), kPlanHead) < static_cast<int>(nLen)
        || Crc32(body.data(), nLen) != nCrc)
        return l;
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
    f.nFirst = in.I32();
    f.nFrames = in.I32();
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
    }
    l.bPlan = !in.Bad() && p.nBlockBytes > 0 && l.nWindow > 0 && p.nMoveBytes >= 0;
    l.nPlanBytes = SlotsStart(kPlanHead + int64_t(nLen));
    return l;
}

void EncodeSlot(const EditJournal::Slot& s, uint8_t (&head)[kSlotHead])
{
    Out o;
    o.U32(kSlotMagic);
    o.U32(s.nPhase);
    o.U64(s.nSeq);
    o.I64(s.nChunk);
    o.I64(s.nSavePos);
    o.I64(s.nSaveLen);
    o.U32(s.nLastSum);
    std::memset(head, 0, kSlotHead);
    std::memcpy(head, o.bytes.data(), o.bytes.size());
    Out c;
    c.U32(Crc32(head, o.bytes.size()));
    std::memcpy(head + o.bytes.size(), c.bytes.data(), 4);
}

bool DecodeSlot(const uint8_t (&head)[kSlotHead], EditJournal::Slot& s)
{
    In in(head, kSlotHead);
    if (in.U32() != kSlotMagic)
        return false;
    s.nPhase = in.U32();
    s.nSeq = in.U64();
    s.nChunk = in.I64();
    s.nSavePos = in.I64();
    s.nSaveLen = in.I64();
    s.nLastSum = in.U32();
    uint32_t nCrc = in.U32();
    return Crc32(head, 44) == nCrc;
}
} // namespace JournalRecord
