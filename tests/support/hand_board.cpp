/*
 * Builds a board's list file by hand: each add reads the header from disk, writes the new record
 * into the next slot, and links it into the insertion chain and, for a reply, under its parent.
 * load and save go through the store's record routines against the member head. The text file and
 * the link index are never written here. read_index and index_count read a link index file
 * straight from its bytes.
 */
#include "hand_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "store/mrlist.h"

HandBoard::HandBoard(uint8_t id_flags, const char* id) {
    init_IDRec(&board, id);
    // Only the three option bits are cleared and replaced; every other flag keeps the default set
    // by init_IDRec.
    board.flags = (uint8_t)((board.flags & ~(ID_FLAG_ascend | ID_FLAG_ascref | ID_FLAG_nrl)) |
                            id_flags);
    lfd = MR_Open(&board, &head);
}

HandBoard::~HandBoard() {
    if (lfd != -1) close(lfd);
}

std::string HandBoard::path(char kind) {
    char buf[MR_PATH_MAX];
    return MR_GenPath(kind, &board, buf, nullptr);
}

void HandBoard::reload_head() { MR_LoadHead(lfd, &head); }

_stMRRec HandBoard::load(long fptr) {
    _stMRRec rec;
    MR_LoadRec(lfd, &head, &rec, fptr);
    return rec;
}

void HandBoard::save(const _stMRRec& rec) {
    _stMRRec copy = rec;
    MR_SaveRec(lfd, &head, &copy, rec.fptr);
}

long HandBoard::add(long parent) {
    // Re-reading the header first keeps a slot written through another handle from being reused.
    // With 2 slots, the new post goes at FirstRec_fptr + 2 * MR_REC_SIZE.
    reload_head();
    long fptr = FirstRec_fptr + MR_REC_SIZE * (long)head.slots;
    head.slots += 1;
    head.count += 1;
    head.serial += 1;
    _stMRRec rec;
    memset(&rec, 0, sizeof rec);
    rec.fptr = (int32_t)fptr;
    rec.serial = (uint32_t)head.serial;
    snprintf(rec.title, sizeof rec.title, "post %d", head.serial);
    if (parent != 0) {
        _stMRRec p = load(parent);
        rec.parent_link = (int32_t)parent;
        rec.lev = (uint8_t)(p.lev + 1);
        // A reply is chained after the parent's current last reply, and it becomes the parent's
        // first reply only when the parent had none.
        if (p.last_link != 0) {
            _stMRRec q = load(p.last_link);
            q.next_link = (int32_t)fptr;
            rec.prev_link = q.fptr;
            save(q);
        }
        if (p.first_link == 0) p.first_link = (int32_t)fptr;
        p.last_link = (int32_t)fptr;
        save(p);
    }
    if (head.last_fptr != 0) {
        _stMRRec last = load(head.last_fptr);
        last.next_fptr = (int32_t)fptr;
        rec.prev_fptr = last.fptr;
        save(last);
    }
    // first_fptr is set only when this is the board's only post.
    if (head.count == 1) head.first_fptr = (int32_t)fptr;
    head.last_fptr = (int32_t)fptr;
    save(rec);
    MR_SaveHead(lfd, &head);
    return fptr;
}

std::vector<long> read_index(const std::string& path) {
    std::string data = read_file(path);
    std::vector<long> out;
    long count = index_count(path);
    // Entries are read as 4-byte integers from byte 21. Reading stops at the header count or at
    // the end of the file, whichever comes first.
    for (long n = 0; n < count && 21 + 4 * n + 4 <= (long)data.size(); ++n) {
        int32_t v;
        memcpy(&v, data.data() + 21 + 4 * n, 4);
        out.push_back(v);
    }
    return out;
}

long index_count(const std::string& path) {
    std::string data = read_file(path);
    // A file shorter than 17 bytes yields -1.
    if (data.size() < 17) return -1;
    int32_t v;
    memcpy(&v, data.data() + 13, 4);
    return v;
}
