// SPDX-License-Identifier: MIT
#pragma once

#include "document/EditJournal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The bytes of a journal file (EditJournalRecord.cpp), in format 3: the plan record twice, at
// offset 0 and again from the next page boundary, each its magic, the body's length, a CRC-32C of
// length and body, and the body (little-endian); then from the page boundary after the second
// copy the two checkpoint slots, each a head of two copies of 64 bytes, each copy with its own
// CRC-32C, followed by the saved source bytes. One flipped bit, a bad sector or a cut after the
// first copy leaves one copy of the plan readable; one flipped bit leaves one copy of a head.
// Format 1 (the first release's: one plan record, one head, a 64-bit multiply hash folded to 32
// bits, no checksum of the saved bytes) is still read, and a recovery of such a journal goes on
// writing its checkpoints in format 1. Format 2 differs from 3 only in the plan's body, whose
// fill keeps its first frame and its frames in 32 bits; its slots are those of format 3.
// docs/ON-DISK.md has the layouts. The journal (EditJournal.cpp) and the recovery
// (EditRecovery.cpp) read and write the file only through these.
namespace JournalRecord {
constexpr uint32_t kVersion = 3; // the format new journals are written in
constexpr int kPlanHead = 16;    // magic, the body's length, checksum
constexpr int64_t kPage = 4096;

// The bytes before a slot's saved bytes: one head in format 1, two copies from format 2 on.
int SlotHead(uint32_t nVersion);

// The checksum of a block of the file, as a slot of that format records it.
uint32_t BlockSum(uint32_t nVersion, const uint8_t* p, size_t n);

// What the plan record holds: where the edit began (the file's device, inode and absolute path),
// the blocks between checkpoints, and the plan.
struct PlanRecord
{
    uint64_t nDev = 0, nIno = 0;
    std::string strFile;
    int32_t nWindow = 0;
    EditPlan plan;
};

// The start of a journal in the current format: both copies of the plan record, from offset 0.
std::vector<uint8_t> EncodePlan(const PlanRecord& record);
// Where the slots begin after EncodePlan's bytes.
int64_t SlotsStart(int64_t nPlanBytes);

// A plan record as read back: bPlan is false when no copy of it reads back whole.
struct Loaded : PlanRecord
{
    bool bPlan = false;
    uint32_t nVersion = 0;
    int64_t nPlanBytes = 0; // where the slots begin
};
Loaded LoadPlan(CFile& journal);

// A slot's head (SlotHead(nVersion) bytes); false from DecodeSlot when no copy of it has its
// magic and checksum. Of two whole copies the one with the higher sequence number is taken: a
// torn write of the head can leave the new one and the old one of that slot.
std::vector<uint8_t> EncodeSlot(uint32_t nVersion, const EditJournal::Slot& slot);
bool DecodeSlot(uint32_t nVersion, const std::vector<uint8_t>& head, EditJournal::Slot& slot);
} // namespace JournalRecord
