/*
 * Gives tests a registered board whose list, text and index files are open. Every change goes
 * through the store's record operations, as a request would make it. The free helpers read and
 * write raw bytes of those files, either to check what was stored or to damage it on purpose.
 */
#include "ops_board.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "store/ldx.h"
#include "store/mrlist.h"
#include "store/mrrecops.h"
#include "store/mrtext.h"
#include "testutil.h"
#include "util/strutil.h"

OpsBoard::OpsBoard(uint8_t id_flags, const char* id) {
    int ifd = open_IDFile();
    // An existing registry entry keeps its own flags; id_flags applies only to a board created
    // here.
    if (!find_ID(ifd, id, &board)) {
        init_IDRec(&board, id);
        board.flags = id_flags;
        add_ID(ifd, &board);
    }
    close(ifd);
    lfd = MR_Open(&board, &head);
    tfd = TX_FileOpen(lfd, &board);
    // LDX_Open receives the list header and fills lh; the index is opened after the list and text
    // files.
    xfd = LDX_Open(lfd, &board, &head, &lh);
}

OpsBoard::~OpsBoard() {
    if (xfd >= 0) close(xfd);
    if (tfd >= 0) close(tfd);
    if (lfd >= 0) close(lfd);
}

long OpsBoard::add(const char* title, long parent, const char* text) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    copy_field(r.title, sizeof r.title, title);
    copy_field(r.name, sizeof r.name, "hong");
    r.parent_link = (int32_t)parent;
    return add_rec(r, text);
}

long OpsBoard::add_rec(_stMRRec rec, const char* text, const char* file, const char* exfile) {
    // The offset returned is the one MR_AddRec left in rec.fptr.
    MR_AddRec(lfd, tfd, &xfd, &lh, &board, &head, &rec, text, file, exfile);
    return rec.fptr;
}

void OpsBoard::del(long fptr) { MR_DelRec(lfd, &board, &head, xfd, &lh, fptr); }

_stMRRec OpsBoard::load(long fptr) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    // The record is read as raw bytes. After a short read it stays all zero, with fptr 0, so a
    // missing slot is easy to spot.
    if (pread(lfd, &r, sizeof r, fptr) == (ssize_t)sizeof r) r.fptr = (int32_t)fptr;
    return r;
}

std::vector<long> OpsBoard::index_entries() {
    std::vector<long> out;
    _stLDXHead h;
    // The index header is read from byte 1, and entries from LDX_FIRST_ENTRY in 4-byte steps. A
    // short read ends the list early.
    if (pread(xfd, &h, sizeof h, 1) != (ssize_t)sizeof h) return out;
    for (long n = 0; n < h.count; ++n) {
        int32_t v;
        if (pread(xfd, &v, 4, LDX_FIRST_ENTRY + 4 * n) != 4) break;
        out.push_back(v);
    }
    return out;
}

std::string OpsBoard::path(char kind) {
    char buf[MR_PATH_MAX];
    return MR_GenPath(kind, &board, buf, nullptr);
}

void poke(const std::string& path, long off, const void* data, long len) {
    // A file that cannot be opened is left alone without any report.
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    if (pwrite(fd, data, (size_t)len, off) != len) {
    }
    close(fd);
}

void poke32(const std::string& path, long off, int32_t value) { poke(path, off, &value, 4); }

int32_t peek32(const std::string& path, long off) {
    int32_t v = 0;
    int fd = open(path.c_str(), O_RDONLY);
    // A missing file and a short read both give 0, which looks the same as a stored 0.
    if (fd < 0) return v;
    if (pread(fd, &v, 4, off) != 4) v = 0;
    close(fd);
    return v;
}

_stMRRec stored_rec(const std::string& path, long fno) {
    _stMRRec r;
    memset(&r, 0, sizeof r);
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0 && pread(fd, &r, sizeof r, MR_FNo2FPtr(fno)) != (ssize_t)sizeof r)
        memset(&r, 0, sizeof r);
    if (fd >= 0) close(fd);
    return r;
}

std::string board_bytes(OpsBoard& b) {
    // The three files are joined with '|' so two snapshots can be compared as one string.
    return read_file(b.path(2)) + "|" + read_file(b.path(3)) + "|" + read_file(b.path(4));
}
