// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

class CFile;
class CWaveFile;
struct EditPlan;

// Which bytes an edit of the sample data moves. An edit replaces the data bytes [nLeft, nRight)
// with nNewBytes bytes (0 for a delete). Either the head (the data before nLeft) or the tail (the
// data from nRight on) must move by the difference; the plan takes the shorter side. A head that
// moves lets the samples begin later (or earlier): the room between the format chunks and the
// data chunk header is a padding chunk, which whole file-system blocks can leave or enter without
// a byte being copied (collapse and insert range).
struct EditLayout
{
    int64_t nDataOffset;   // file offset of the first sample
    int64_t nDataBytes;    // bytes of sample data
    int64_t nPaddingStart; // where the padding, or the data chunk header when none, begins
    int64_t nFileLength;
    int64_t nBlockSize; // of the file system, for the extent operations
};

struct EditRequest
{
    int64_t nLeft, nRight; // data bytes replaced, nLeft <= nRight <= nDataBytes
    int64_t nNewBytes;     // bytes that take their place
};

enum class EditSide
{
    None, // the edit keeps the data's length: nothing moves
    Head,
    Tail,
};

struct MovePlan
{
    EditSide side = EditSide::None;
    int64_t nShift = 0;         // bytes the moving side moves by, positive toward the file's end
    int64_t nMoveBytes = 0;     // sample bytes copied, the residue included
    int64_t nInsertBytes = 0;   // whole blocks inserted into the padding before the head moves
    int64_t nResidueBytes = 0;  // samples before the insertion point, copied behind the blocks
    int64_t nPadding = 0;       // padding length once the head has moved, before any collapse
    int64_t nCollapseBytes = 0; // whole blocks the padding then gives back by collapse
    int64_t nPunchBytes = 0;    // blocks of the padding's body punched when collapse is refused
};

struct EditOptions
{
    bool bInsert = true;     // the file system may insert blocks
    bool bForceTail = false; // always move the tail (the classic edit, for comparisons)
    // Give whole blocks of the padding back by collapse (the file gets shorter) rather than by
    // punching them. On ext4 a collapse or insert first writes back and evicts the file's cached
    // pages from its offset to the end, which costs time in proportion to the cached pages.
    bool bCollapse = true;
};

// Pure: the same layout and request always give the same plan.
MovePlan PlanEdit(const EditLayout& layout, const EditRequest& request,
                  const EditOptions& options = {});

// The layout of an open store, as PlanEdit takes it.
EditLayout LayoutOf(const CWaveFile& wave);

// What MoveForEdit did.
struct EditMoved
{
    MovePlan plan;          // the plan carried out (the fallback's, when one was taken)
    int64_t nCollapsed = 0; // bytes collapse gave back
    int64_t nPunched = 0;   // bytes punched instead
    bool bInsertRefused = false;
};

// Moves the bytes of the request on an open store as PlanEdit says, in blocks of nBlockBytes, and
// rewrites the header: afterwards the data is the old head, nNewBytes bytes still to be written
// at nLeft (for a paste; their old contents are left there), and the old tail. Refused extent
// operations take the next way: insert refused moves the tail instead, collapse refused punches
// the padding's blocks, punch refused leaves the padding as it is. Last, the bytes of the padding's
// body that were samples or chunk headers before are written with zeros, less those the collapse
// or the punch took: no old sample stays in the padding. The file-size limit is the caller's to
// check. File errors raise.
EditMoved MoveForEdit(CWaveFile& wave, const EditRequest& request, int nBlockBytes,
                      const EditOptions& options = {});

// Writes zeros over the file's bytes [nFrom, nTo) (nothing when nTo <= nFrom), a megabyte at a
// time from memory that is never written. Raises as CFile::Write does.
void WriteZeros(CFile& file, int64_t nFrom, int64_t nTo);

// The journal's plan of an edit whose plan moves the head, on an open store: the insert with
// the samples it leaves in front of the new blocks, the move of the head, the end in the new
// layout (header fields, padding and data chunk headers, the chunks after the data), the collapse
// with its residue, the punch and the zeroing of the padding's new body. The header bytes as they
// are now go to 'before', but only where no step other than the header writes changes them. Returns
// the file offset of the first sample once the head has moved (before any collapse): the new bytes
// of a paste go to it plus nLeft.
int64_t PlanHeadEdit(CWaveFile& wave, const EditRequest& request, const MovePlan& plan,
                     EditPlan& journalPlan);
