// Adding, updating and deleting posts: the list header, the insertion chain,
// the reply tree, the body, the attachments and the link index kept in step.
//
// Every operation runs in one list lock section and re-reads the list header
// and every record it changes inside that section, so a change another
// request made since the caller loaded its copies is never undone. The
// caller's header copy (and record copy) hold the stored state afterwards.
// Locks are always taken list first, then link index or text.
//
// Records reached through links are checked before they are followed (a slot
// boundary inside the slot area, a live record, links that agree with each
// other) and every walk is bounded by the slot count, so a damaged list file
// ends the request with a message page instead of looping, reading outside
// the file or overwriting a live post. The checks of MR_AddRec and MR_DelRec
// all run before their first write.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

// Message numbers of the record operations beyond those of the called parts.
constexpr int MR_MSG_DEL_FREE = 3172;      // the post to delete is gone (free slot)
constexpr int MR_MSG_TOO_DEEP = 3215;      // a reply would be deeper than MR_MAX_LEV
constexpr int MR_MSG_NO_PARENT = 3216;     // the post answered is not a live post
constexpr int MR_MSG_DAMAGED = 3217;       // links of the list file contradict each other
constexpr int MR_MSG_UPD_GONE = 3492;      // the post to update was deleted or replaced

// Inserts `rec` as a new post, or as a reply when its parent_link is set (the
// parent must be a live post whose lev is below MR_MAX_LEV; otherwise the
// request ends before anything is written). The record starts with no body,
// no attachments and zero counters; `text`, `file` and `exfile` (null: none)
// give its body and attachments. Fills fptr, serial, dates, lev, links, body
// and attachment fields of `rec`. Sends the reply mail after the lock is
// released when the parent asked for it. `*xfd` may be replaced by the
// descriptor of a rebuilt link index.
void MR_AddRec(int lfd, int tfd, int* xfd, _stLDXHead* lh, _stIDRec* board, _stMRHead* head,
               _stMRRec* rec, const char* text, const char* file, const char* exfile);

// Rewrites the post at `fptr` from the caller's copy `rec`, which may have been
// loaded long before. Inside the list lock the slot is re-read; when it no
// longer holds the same post (a free slot or another serial) the request ends
// with message MR_MSG_UPD_GONE and nothing is written. What is written:
//   - from the caller: id, name, pass, home, email, title, flags, ip (the
//     fields an edit changes);
//   - the stored record's: fptr, serial, chain and reply-tree links, lev, date,
//     and the four counters rdcount, dncount, vocount, vovalue (changed only by
//     insertions, deletions and the MR_Inc* counters, which may have run
//     meanwhile; a vote is counted with MR_IncVoteCount, then stored here so
//     that mdate changes, and two simultaneous votes are both kept);
//   - the body: the stored reference, replaced only when `text` is given;
//   - each attachment: the stored name, replaced only when its path is given;
//     its size is the caller's when the caller's copy names the same file (the
//     download handler corrects sizes this way), else the stored one;
//   - mdate: the current time.
// `rec` receives the record as written.
void MR_UpdateRec(int lfd, int tfd, _stIDRec* board, _stMRHead* head, long fptr, _stMRRec* rec,
                  const char* text, const char* file, const char* exfile);

// Deletes the post at `fptr`: its replies move one level up into its place
// (a deleted top post's replies become top posts), its attachments are removed,
// its slot joins the free list. The link index loses the post's entry; when a
// top post with replies is deleted, the index is rewritten in thread order
// through `xfd`, since its former replies now head threads of their own.
// When `serial` is not 0 the slot must still hold the post of that serial (the
// one whose password the caller checked): a post deleted meanwhile and its slot
// reused by a new post ends the request with MR_MSG_DEL_FREE, deleting nothing.
void MR_DelRec(int lfd, _stIDRec* board, _stMRHead* head, int xfd, _stLDXHead* lh, long fptr,
               long serial = 0);

// Gives every post of the sibling run starting at `first` the parent `parent`
// and lowers the whole subtree under the run by one level; posts that become top
// posts lose their sibling links.
void MR_DelRecSub4LevUp(int lfd, _stIDRec* board, _stMRHead* head, long first, long parent);
