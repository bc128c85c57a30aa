#include "store/mrrecops.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "cgi/output.h"
#include "store/check.h"
#include "store/ldx.h"
#include "store/mrextra.h"
#include "store/mrlist.h"
#include "store/mrtext.h"
#include "util/fileblock.h"
#include "util/strutil.h"

namespace {

// Deeper than any sound reply tree can be (lev is one byte).
constexpr int MAX_WALK_DEPTH = 256;

const char* TXT_DAMAGED = "게시판 자료의 연결 정보가 손상되었습니다. 관리자에게 알려 주십시오.";

void damaged() { MHTMLIB_MSG(MR_MSG_DAMAGED, true, TXT_DAMAGED, 0, nullptr); }

// True when `fptr` is the start of one of the header's slots.
bool slot_at(const _stMRHead* head, long fptr) {
    return fptr >= FirstRec_fptr && (fptr - FirstRec_fptr) % MR_REC_SIZE == 0 &&
           fptr < FirstRec_fptr + MR_REC_SIZE * (long)head->slots;
}

// Loads the live record a link points at; a link to anything else is damage.
void load_live(int lfd, const _stMRHead* head, _stMRRec* rec, long fptr) {
    if (!slot_at(head, fptr)) damaged();
    MR_LoadRec(lfd, head, rec, fptr);
    if (rec->serial == 0) damaged();
}

// Checks the sibling run from `first` (the replies of `parent`, ending at
// `last`) and every run below it: live records whose parent and sibling links
// agree. Visits at most `budget` records in all, so a cycle ends the walk.
void check_run(int lfd, const _stMRHead* head, long first, long last, long parent, int depth,
               long& budget) {
    if (depth > MAX_WALK_DEPTH) damaged();
    long prev = 0;
    for (long cur = first; cur != 0;) {
        if (--budget < 0) damaged();
        _stMRRec c;
        load_live(lfd, head, &c, cur);
        if (c.parent_link != parent || c.prev_link != prev) damaged();
        if ((c.first_link == 0) != (c.last_link == 0)) damaged();
        if (c.first_link != 0) check_run(lfd, head, c.first_link, c.last_link, cur, depth + 1, budget);
        prev = cur;
        cur = c.next_link;
    }
    if (prev != last) damaged();
}

// Moves the run from `first` under `parent` with level `lev`; the runs below
// follow one level deeper than their parent.
void levup_run(int lfd, const _stMRHead* head, long first, long parent, int lev, int depth,
               long& budget) {
    if (depth > MAX_WALK_DEPTH) damaged();
    for (long cur = first; cur != 0;) {
        if (--budget < 0) damaged();
        _stMRRec c;
        load_live(lfd, head, &c, cur);
        long next = c.next_link;
        c.parent_link = (int32_t)parent;
        c.lev = (uint8_t)lev;
        if (parent == 0) {
            // A top post: other threads are not its siblings.
            c.prev_link = 0;
            c.next_link = 0;
        }
        MR_SaveRec(lfd, head, &c, cur);
        if (c.first_link != 0) levup_run(lfd, head, c.first_link, cur, lev + 1, depth + 1, budget);
        cur = next;
    }
}

// Loads the record at `fptr`, lets `change` alter it and writes it back.
template <class Change>
void patch_rec(int lfd, const _stMRHead* head, long fptr, Change change) {
    _stMRRec r;
    MR_LoadRec(lfd, head, &r, fptr);
    change(r);
    MR_SaveRec(lfd, head, &r, fptr);
}

// Writes a free slot: all zero but the link to the next free slot.
void write_free_slot(int lfd, long fptr, long next_free) {
    _stMRRec z;
    memset(&z, 0, sizeof z);
    z.next_fptr = (int32_t)next_free;
    lock_enter(MR_LOCKED, lfd, 3421);
    if (pwrite(lfd, &z, sizeof z, fptr) != (ssize_t)sizeof z)
        MHTMLIB_MSG(3410, true, nullptr, 0, nullptr);
    lock_leave(MR_LOCKED, lfd, 3421);
}

// Rewrites the link index through the caller's descriptor in thread order
// derived from the list (used when a deletion turns replies into top posts,
// which the in-place removal cannot place). Entries beyond the new count stay
// as stale bytes, as after any removal.
void rewrite_index(int lfd, _stIDRec* board, _stMRHead* head, int xfd, _stLDXHead* lh) {
    if (xfd == -1) MHTMLIB_MSG(3570, true, nullptr, 0, nullptr);
    lock_enter(LX_LOCKED, xfd, 3580);
    LDX_LoadHead(xfd, lh);
    lh->count = 0;
    lh->flags = LDX_FlagsOf(board);
    if (lseek(xfd, LDX_FIRST_ENTRY, SEEK_SET) != LDX_FIRST_ENTRY)
        MHTMLIB_MSG(3540, true, nullptr, 0, nullptr);
    _stMRRec r;
    long left = head->count;
    for (bool more = MR_FirstRec(lfd, head, &r); more && left > 0;
         more = MR_NextRec(lfd, head, &r), --left) {
        if (r.lev != 0) continue;
        if (lh->flags & LDX_FLAG_nrl) {
            int32_t v = r.fptr;
            if (write(xfd, &v, 4) != 4) MHTMLIB_MSG(3540, true, nullptr, 0, nullptr);
            lh->count += 1;
        } else {
            lh->count += LDX_GenSaveARec(lfd, xfd, lh, head, &r);
        }
    }
    LDX_SaveHead(xfd, lh);
    lock_leave(LX_LOCKED, xfd, 3580);
    LDX_DiscardWindow();
}

}  // namespace

void MR_AddRec(int lfd, int tfd, int* xfd, _stLDXHead* lh, _stIDRec* board, _stMRHead* head,
               _stMRRec* rec, const char* text, const char* file, const char* exfile) {
    if (lfd == -1 || !board || !rec) MHTMLIB_MSG(3200, true, nullptr, 0, nullptr);
    lock_enter(MR_LOCKED, lfd, 3201);
    MR_LoadHead(lfd, head);
    // An insertion that died before its header write left a record in the slot
    // this one would take, and perhaps links to it: roll it back first.
    if (MR_HasUnfinishedAdd(lfd, head)) {
        MR_MendList(lfd);
        MR_LoadHead(lfd, head);
    }

    // Everything the insertion will change is checked before the first write.
    const long parent = rec->parent_link;
    _stMRRec p, w;
    memset(&p, 0, sizeof p);
    if (parent != 0) {
        if (!slot_at(head, parent))
            MHTMLIB_MSG(MR_MSG_NO_PARENT, true, "답변할 원본 자료가 없습니다.", 0, nullptr);
        MR_LoadRec(lfd, head, &p, parent);
        if (p.serial == 0)
            MHTMLIB_MSG(MR_MSG_NO_PARENT, true, "답변할 원본 자료가 없습니다. (삭제된 자료)", 0,
                        nullptr);
        if (p.lev >= MR_MAX_LEV)
            MHTMLIB_MSG(MR_MSG_TOO_DEEP, true,
                        "답변의 단계가 너무 깊어 더 이상 답변할 수 없습니다.", 0, nullptr);
        if ((p.first_link == 0) != (p.last_link == 0)) damaged();
        if (p.last_link != 0) {
            load_live(lfd, head, &w, p.last_link);
            if (w.parent_link != parent || w.next_link != 0) damaged();
        }
    }
    if (head->last_fptr != 0) {
        load_live(lfd, head, &w, head->last_fptr);
        if (w.next_fptr != 0) damaged();
    } else if (head->count != 0 || head->first_fptr != 0) {
        damaged();
    }
    long at, next_free = 0;
    if (head->free_fptr != 0) {
        // The head of the free list must really be free: never overwrite a post.
        if (!slot_at(head, head->free_fptr)) damaged();
        MR_LoadRec(lfd, head, &w, head->free_fptr);
        if (w.serial != 0) damaged();
        at = head->free_fptr;
        next_free = w.next_fptr;
    } else {
        at = FirstRec_fptr + MR_REC_SIZE * (long)head->slots;
    }

    // A new post starts with no body, no attachments and zero counters (the
    // caller's buffer may hold an earlier post's values).
    const int32_t now = (int32_t)time(nullptr);
    head->serial += 1;
    rec->serial = (uint32_t)head->serial;
    rec->date = rec->mdate = now;
    rec->prev_fptr = rec->next_fptr = 0;
    rec->first_link = rec->last_link = rec->prev_link = rec->next_link = 0;
    rec->lev = parent != 0 ? (uint8_t)(p.lev + 1) : 0;
    rec->rdcount = rec->dncount = rec->vocount = rec->vovalue = 0;
    rec->text_fptr = rec->txtbyte = 0;
    rec->txtline = 0;
    rec->file[0] = rec->exfile[0] = '\0';
    rec->filebyte = rec->exfilebyte = 0;
    // The back links are known now and go out with the record's first write,
    // before any record links to it: whatever moment the request dies at, the
    // links that exist agree with each other.
    rec->prev_fptr = head->last_fptr;
    rec->prev_link = parent != 0 ? p.last_link : 0;

    // Claim the slot before linking it.
    if (head->free_fptr != 0) head->free_fptr = (int32_t)next_free;
    else head->slots += 1;
    MR_SaveRec(lfd, head, rec, at);
    head->count += 1;
    if (head->count == head->slots) head->free_fptr = 0;

    if (parent != 0) {
        MR_LoadRec(lfd, head, &p, parent);
        if (p.last_link != 0) {
            MR_LoadRec(lfd, head, &w, p.last_link);
            w.next_link = (int32_t)at;
            MR_SaveRec(lfd, head, &w, w.fptr);
        }
        if (p.first_link == 0) p.first_link = (int32_t)at;
        p.last_link = (int32_t)at;
        MR_SaveRec(lfd, head, &p, parent);
    }
    if (head->last_fptr != 0) {
        MR_LoadRec(lfd, head, &w, head->last_fptr);
        w.next_fptr = (int32_t)at;
        MR_SaveRec(lfd, head, &w, w.fptr);
    }
    if (head->count == 1) head->first_fptr = (int32_t)at;
    head->last_fptr = (int32_t)at;
    // The header write makes the post part of the board. A request that dies
    // before it leaves a record whose serial is above the header's, which the
    // next insertion (or the checker's repair) rolls back; one that dies while
    // the body and attachments are copied leaves a sound post without them.
    MR_SaveHead(lfd, head);

    if (text) TX_TxtAppend(tfd, lfd, board, rec, text, (long)strlen(text));
    if (file) MR_CopyFile(0, board, rec, file);
    if (exfile) MR_CopyFile(1, board, rec, exfile);
    MR_SaveRec(lfd, head, rec, at);

    LDX_InsertRec(xfd, lh, lfd, board, head, rec);
    lock_leave(MR_LOCKED, lfd, 3201);

    // The mail goes out after the post is stored and the lock released.
    if (parent != 0 && (p.flags & MR_FLAG_refmail) && p.email[0] != '\0')
        MR_SendMail(p.email, board, rec, text, file, exfile);
}

void MR_UpdateRec(int lfd, int tfd, _stIDRec* board, _stMRHead* head, long fptr, _stMRRec* rec,
                  const char* text, const char* file, const char* exfile) {
    if (!MR_FPtrCheck(lfd, head, fptr) || !slot_at(head, fptr))
        MHTMLIB_MSG(3490, true, nullptr, 0, nullptr);
    rec->fptr = (int32_t)fptr;
    lock_enter(MR_LOCKED, lfd, 3491);
    MR_LoadHead(lfd, head);

    _stMRRec w;
    MR_LoadRec(lfd, head, &w, fptr);
    if (w.serial == 0 || w.serial != rec->serial)
        MHTMLIB_MSG(MR_MSG_UPD_GONE, true,
                    "수정할 자료가 이미 삭제되었거나 다른 자료로 바뀌었습니다.", 0, nullptr);

    // The caller's content fields over the stored structure (see the header).
    memcpy(w.id, rec->id, sizeof w.id);
    memcpy(w.name, rec->name, sizeof w.name);
    memcpy(w.pass, rec->pass, sizeof w.pass);
    memcpy(w.home, rec->home, sizeof w.home);
    memcpy(w.email, rec->email, sizeof w.email);
    memcpy(w.title, rec->title, sizeof w.title);
    memcpy(w.ip, rec->ip, sizeof w.ip);
    w.flags = rec->flags;
    if (strncmp(w.file, rec->file, sizeof w.file) == 0) w.filebyte = rec->filebyte;
    if (strncmp(w.exfile, rec->exfile, sizeof w.exfile) == 0) w.exfilebyte = rec->exfilebyte;

    if (text) {
        TX_TxtUpdate(tfd, lfd, board, &w, text, (long)strlen(text));
        head->modcount += 1;
        MR_SaveHead(lfd, head);
    }
    if (file) MR_CopyFile(0, board, &w, file);
    if (exfile) MR_CopyFile(1, board, &w, exfile);

    w.mdate = (int32_t)time(nullptr);
    MR_SaveRec(lfd, head, &w, fptr);
    lock_leave(MR_LOCKED, lfd, 3491);
    *rec = w;
}

void MR_DelRec(int lfd, _stIDRec* board, _stMRHead* head, int xfd, _stLDXHead* lh, long fptr,
               long serial) {
    lock_enter(MR_LOCKED, lfd, 3171);
    MR_LoadHead(lfd, head);
    if (!MR_FPtrCheck(lfd, head, fptr) || !slot_at(head, fptr))
        MHTMLIB_MSG(3170, true, nullptr, 0, nullptr);
    _stMRRec d, w;
    MR_LoadRec(lfd, head, &d, fptr);
    if (d.serial == 0 || (serial != 0 && d.serial != serial))
        MHTMLIB_MSG(MR_MSG_DEL_FREE, true, "삭제할 자료가 없습니다. (이미 삭제된 자료)", 0,
                    nullptr);

    // Check the neighbourhood before the first write.
    const bool has_replies = d.first_link != 0;
    if ((d.first_link == 0) != (d.last_link == 0)) damaged();
    if (d.parent_link != 0) {
        load_live(lfd, head, &w, d.parent_link);
        if (d.prev_link == 0 && w.first_link != fptr) damaged();
        if (d.next_link == 0 && w.last_link != fptr) damaged();
    } else if (d.prev_link != 0 || d.next_link != 0) {
        damaged();
    }
    if (d.prev_link != 0) {
        load_live(lfd, head, &w, d.prev_link);
        if (w.next_link != fptr || w.parent_link != d.parent_link) damaged();
    }
    if (d.next_link != 0) {
        load_live(lfd, head, &w, d.next_link);
        if (w.prev_link != fptr || w.parent_link != d.parent_link) damaged();
    }
    if (has_replies) {
        long budget = head->slots;
        check_run(lfd, head, d.first_link, d.last_link, fptr, 1, budget);
    }
    if (d.prev_fptr != 0) {
        load_live(lfd, head, &w, d.prev_fptr);
        if (w.next_fptr != fptr) damaged();
    } else if (head->first_fptr != fptr) {
        MHTMLIB_MSG(3130, true, nullptr, 0, nullptr);
    }
    if (d.next_fptr != 0) {
        load_live(lfd, head, &w, d.next_fptr);
        if (w.prev_fptr != fptr) damaged();
    } else if (head->last_fptr != fptr) {
        MHTMLIB_MSG(3150, true, nullptr, 0, nullptr);
    }

    // The replies move up into the deleted post's place.
    if (has_replies) MR_DelRecSub4LevUp(lfd, board, head, d.first_link, d.parent_link);
    if (d.parent_link != 0) {
        if (d.prev_link == 0 || d.next_link == 0) {
            patch_rec(lfd, head, d.parent_link, [&](_stMRRec& r) {
                if (d.prev_link == 0) r.first_link = has_replies ? d.first_link : d.next_link;
                if (d.next_link == 0) r.last_link = has_replies ? d.last_link : d.prev_link;
            });
        }
        if (d.next_link != 0) {
            patch_rec(lfd, head, d.next_link,
                      [&](_stMRRec& r) { r.prev_link = has_replies ? d.last_link : d.prev_link; });
            if (has_replies)
                patch_rec(lfd, head, d.last_link, [&](_stMRRec& r) { r.next_link = d.next_link; });
        }
        if (d.prev_link != 0) {
            patch_rec(lfd, head, d.prev_link,
                      [&](_stMRRec& r) { r.next_link = has_replies ? d.first_link : d.next_link; });
            if (has_replies)
                patch_rec(lfd, head, d.first_link, [&](_stMRRec& r) { r.prev_link = d.prev_link; });
        }
    }

    // Out of the insertion chain.
    if (d.prev_fptr != 0) {
        patch_rec(lfd, head, d.prev_fptr, [&](_stMRRec& r) { r.next_fptr = d.next_fptr; });
    } else {
        head->first_fptr = d.next_fptr;
    }
    if (d.next_fptr != 0) {
        patch_rec(lfd, head, d.next_fptr, [&](_stMRRec& r) { r.prev_fptr = d.prev_fptr; });
    } else {
        head->last_fptr = d.prev_fptr;
    }

    write_free_slot(lfd, fptr, head->free_fptr);
    head->count -= 1;
    head->modcount += 1;
    head->free_fptr = (int32_t)fptr;
    MR_SaveHead(lfd, head);

    // The attachments go once the post is gone from the list: a request that
    // dies before this leaves unused files, never a post whose files are gone.
    if (d.file[0] != '\0') MR_DelFile(0, board, &d);
    if (d.exfile[0] != '\0') MR_DelFile(1, board, &d);

    if (d.parent_link == 0 && has_replies) rewrite_index(lfd, board, head, xfd, lh);
    else LDX_RemoveRec(xfd, lh, &d);
    lock_leave(MR_LOCKED, lfd, 3171);
}

void MR_DelRecSub4LevUp(int lfd, _stIDRec* board, _stMRHead* head, long first, long parent) {
    (void)board;
    int lev = 0;
    if (parent != 0) {
        _stMRRec p;
        load_live(lfd, head, &p, parent);
        lev = p.lev + 1;
    }
    long budget = head->slots;
    levup_run(lfd, head, first, parent, lev, 1, budget);
}
