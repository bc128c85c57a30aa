// Invariant checker for one board's store files, and repair of the list file
// and the link index.
#pragma once
#include <string>
#include <vector>

#include "store/layout.h"

// Reads the registry in the working directory and the named board's files and
// returns one line per broken invariant (empty when the board is sound).
// Walks are bounded by the slot count, so a damaged file cannot make it loop.
std::vector<std::string> MR_CheckBoard(const char* id);

// Mends the named board's list file (see MR_MendList), then rebuilds its link
// index, under the list lock and then the index lock.
void MR_RepairIndex(const char* id);

// Brings the open list file `lfd` back to a sound state after a writer died
// between its writes, inside the list lock (taken here; the caller may already
// hold it). Returns true when it changed anything.
//   - Live posts are the slots with a serial from 1 to the header's serial. A
//     slot whose serial is above it holds a post whose insertion never reached
//     its header write: it is rolled back, and every link to it is undone.
//   - A sound insertion chain is kept as it is; a broken one is relinked in
//     serial order, which is the order posts are inserted in.
//   - Reply tree: each live post stays under its parent_link when that names
//     another live post (else it becomes a top post); each reply list keeps
//     the order its sibling links give, and posts the links miss follow in
//     serial order; levels are derived from the depth.
//   - Every slot that is not live becomes a zeroed free slot; a free list that
//     already holds exactly those slots is kept.
//   - The header's count, chain ends and free list head follow.
// Records are written before the header, so a mend that is itself interrupted
// can be run again.
bool MR_MendList(int lfd);

// True when the list file `lfd` (header `head` as stored) shows an insertion
// that died before its header write: the slot the next insertion would take
// (the head of the free list, or the first slot past the header's slots)
// holds a record with a serial above the header's. Reads at most one slot.
bool MR_HasUnfinishedAdd(int lfd, const _stMRHead* head);
