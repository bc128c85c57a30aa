/*
 * Builds board entries and records in memory and appends records to a list file without the record
 * operations. fixture_append links each new slot at the end of the insertion chain and, for a
 * reply, after its parent's last reply, then writes the header. StoreBoard owns the open list file
 * and appends records through fixture_append.
 */
#include "store_fixture.h"

#include <unistd.h>

#include <cstring>

#include "store/mrlist.h"
#include "util/strutil.h"

_stIDRec make_board_entry(const char* id, uint8_t flags) {
    _stIDRec board;
    init_IDRec(&board, id);
    board.flags = flags;
    return board;
}

_stMRRec make_record(const char* title, const char* name, const char* email, uint8_t flags) {
    _stMRRec rec;
    memset(&rec, 0, sizeof rec);
    copy_field(rec.title, sizeof rec.title, title);
    copy_field(rec.name, sizeof rec.name, name);
    copy_field(rec.email, sizeof rec.email, email);
    rec.flags = flags;
    return rec;
}

long fixture_append(int lfd, _stMRHead* head, _stMRRec rec, long parent_fptr) {
    MR_LoadHead(lfd, head);
    // The header is reloaded first, and the new record takes the slot after every existing one.
    // With 3 slots, it goes at FirstRec_fptr + 3 * MR_REC_SIZE.
    long off = FirstRec_fptr + (long)head->slots * MR_REC_SIZE;
    head->slots++;
    head->count++;
    head->serial++;
    rec.serial = (uint32_t)head->serial;
    rec.prev_fptr = head->last_fptr;
    rec.next_fptr = 0;
    rec.parent_link = (int32_t)parent_fptr;
    // All tree links and lev from the caller's record are overwritten, so only its texts, flags
    // and counters survive.
    rec.first_link = rec.last_link = rec.prev_link = rec.next_link = 0;
    rec.lev = 0;
    if (parent_fptr) {
        _stMRRec parent;
        MR_LoadRec(lfd, head, &parent, parent_fptr);
        rec.lev = (uint8_t)(parent.lev + 1);
        // When the parent already has replies, the last one gets next_link to the new slot.
        // Otherwise the new slot becomes the parent's first reply.
        if (parent.last_link) {
            _stMRRec last;
            MR_LoadRec(lfd, head, &last, parent.last_link);
            last.next_link = (int32_t)off;
            MR_SaveRec(lfd, head, &last, last.fptr);
            rec.prev_link = last.fptr;
        } else {
            parent.first_link = (int32_t)off;
        }
        parent.last_link = (int32_t)off;
        MR_SaveRec(lfd, head, &parent, parent_fptr);
    }
    MR_SaveRec(lfd, head, &rec, off);
    // An empty chain (last_fptr 0) makes the new record the first one as well.
    if (head->last_fptr) {
        _stMRRec prev;
        MR_LoadRec(lfd, head, &prev, head->last_fptr);
        prev.next_fptr = (int32_t)off;
        MR_SaveRec(lfd, head, &prev, prev.fptr);
    } else {
        head->first_fptr = (int32_t)off;
    }
    head->last_fptr = (int32_t)off;
    MR_SaveHead(lfd, head);
    return off;
}

StoreBoard::StoreBoard(const char* id, uint8_t flags) : board(make_board_entry(id, flags)) {
    lfd = MR_Open(&board, &head);
}

StoreBoard::~StoreBoard() {
    if (lfd >= 0) close(lfd);
}

long StoreBoard::append(const char* title, long parent_fptr) {
    return fixture_append(lfd, &head, make_record(title), parent_fptr);
}

_stMRRec StoreBoard::load(long fptr) {
    // A local header is used so reading a record leaves the member head as it was.
    _stMRHead h;
    MR_LoadHead(lfd, &h);
    _stMRRec rec;
    MR_LoadRec(lfd, &h, &rec, fptr);
    return rec;
}

void StoreBoard::reload_head() { MR_LoadHead(lfd, &head); }
