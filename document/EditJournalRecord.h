// SPDX-License-Identifier: MIT
#pragma once

#include "document/EditJournal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a journal file (EditJournalRecord.cpp): the plan record at offset 0 (magic, the
// body's length and checksum, then the body, little-endian), then from the next page boundary the
// two checkpoint slots, each a head of kSlotHead bytes with a checksum of its own followed by the
// saved source bytes. The journal (EditJournal.cpp) and the recovery (EditRecovery.cpp) read and
// write the file only through these.
namespace JournalRecord {
constexpr int kPlanHead = 16; // magic, plan length, checksum
constexpr int kSlotHead = 64;
constexpr int64_t kPage = 4096;

// A checksum that finds torn and half-written records, not a guard against tampering.
uint32_t Crc32(const uint8_t* p, size_t n, uint32_t nSeed = 0);

// What the plan record holds: where the edit began (the file's device, inode and absolute path),
// the blocks between checkpoints, and the plan.
struct PlanRecord
{
    uint64_t nDev = 0, nIno = 0;
    std::string strFile;
    int32_t nWindow = 0;
    EditPlan plan;
};

// The plan record as written at offset 0, head included.
std::vector<uint8_t> EncodePlan(const PlanRecord& record);
// Where the slots begin after a plan record of nRecordBytes (head included).
int64_t SlotsStart(int64_t nRecordBytes);

// A plan record as read back: bPlan is false when it does not read back whole.
struct Loaded : PlanRecord
{
    bool bPlan = false;
    int64_t nPlanBytes = 0; // where the slots begin
};
Loaded LoadPlan(CFile& journal);

// A slot's head; false from DecodeSlot when the magic or the checksum does not match.
void EncodeSlot(const EditJournal::Slot& slot, uint8_t (&head)[kSlotHead]);
bool DecodeSlot(const uint8_t (&head)[kSlotHead], EditJournal::Slot& slot);
} // namespace JournalRecord
