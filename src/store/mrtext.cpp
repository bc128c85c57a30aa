// The text file "MR_TEXT.cgi": a lead byte, a 48-byte header, then text
// records (32-byte header + body) appended back to back. Bodies are replaced in
// place while they fit into the room of their record, otherwise appended anew;
// nothing is ever removed.
#include "store/mrtext.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cgi/output.h"
#include "store/mrlist.h"
#include "util/fileblock.h"
#include "util/rawio.h"
#include "util/readahead.h"
#include "util/strutil.h"

_stMRTxtHead PubTxtHead = {};
// Template for every new text record header: the boundary marker (the text of
// BoundaryString, spelled out since another file's global is not yet set while
// this one is initialised) and zeros.
_stMRTxtRHead PubTxtRHead = {">>--<<k68a12n14gm>>--<<", 0, 0};
bool IS_PutM = true;

namespace {
const char* const TX_MSG_HEADWRITE = "TXT파일의 헤더를 저장 할 수 없음";
// Written after a body when IS_PutM is set: an HTML comment, invisible on the page.
const char* const TX_BANNER = "<!-- Mirel -->";
constexpr long TX_RHEAD_SIZE = (long)sizeof(_stMRTxtRHead);

struct FreeDeleter {
    void operator()(char* p) const { free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// Blocks of the text file read ahead for body searches: bodies are appended in
// the order of their posts, so a search walking through the list finds most of
// them in a block read for a neighbour; the replies of recent threads lie
// further on, hence blocks of a stretch of some 400 KiB. A block holds 20 KiB
// read at a multiple of 16 KiB, so a body of up to 4 KiB lies whole in one
// block (longer ones are read alone). Every write of the text file through this
// file forgets them.
constexpr long AHEAD_GRID = 16 * 1024;
constexpr long AHEAD_SPAN = 20 * 1024;
constexpr int AHEAD_BLOCKS = 24;
char ahead_store[AHEAD_BLOCKS * AHEAD_SPAN];
ReadAhead ahead(ahead_store, AHEAD_BLOCKS, AHEAD_GRID, AHEAD_SPAN, TX_FIRST_RECORD);

void forget_ahead() { ahead.forget(); }

// Lines of a body: one more than its CR bytes. Counts within `len` bytes and
// stops early at a NUL, so a body that is not terminated is never overrun.
int32_t count_lines(const char* data, long len) {
    int32_t lines = 1;
    if (!data) return lines;
    for (long i = 0; i < len && data[i] != '\0'; ++i)
        if (data[i] == '\r') ++lines;
    return lines;
}

// Writes the lead byte and a fresh header into an empty file (under the text lock).
void write_fresh_head(int tfd) {
    memset(&PubTxtHead, 0, sizeof PubTxtHead);
    memcpy(PubTxtHead.version, MTXT_VERSION, strlen(MTXT_VERSION));
    char lead = 0;
    if (!pwrite_all(tfd, &lead, 1, 0) || !pwrite_all(tfd, &PubTxtHead, sizeof PubTxtHead, 1))
        MHTMLIB_MSG(0, true, TX_MSG_HEADWRITE, 0, nullptr);
}

// Brings a text file of an older layout to the current one and moves every
// body reference in the list file by the same shift. Runs under the list lock
// and then the text lock; the version is read again under the locks, so a file
// that another process upgraded meanwhile is not shifted twice.
void upgrade_text(int tfd, int lfd) {
    forget_ahead();
    lock_enter(MR_LOCKED, lfd, 3670);
    lock_enter(TX_LOCKED, tfd, 3670);
    char ver[11];
    read_version(tfd, ver);
    if (strcmp(ver, MTXT_VERSION) != 0) {
        long shift;
        if (strstr(ver, ".00")) {
            // Version 1.00 kept its header at offset 0: add the lead byte.
            if (!ins_fileblock(tfd, 0, 1)) MHTMLIB_MSG(3671, true, nullptr, 0, nullptr);
            write_fresh_head(tfd);
            shift = 1;
        } else {
            // The file predates the header: the records start at offset 0.
            if (!ins_fileblock(tfd, 0, TX_FIRST_RECORD))
                MHTMLIB_MSG(3671, true, nullptr, 0, nullptr);
            write_fresh_head(tfd);
            shift = TX_FIRST_RECORD;
        }
        // Only live posts with a body point into the text file. A zero
        // text_fptr means "no body" and stays zero (shifted, it would point at
        // another post's body); free slots stay all zero. Where the records
        // began at offset 0, the post whose body is that first record also has
        // text_fptr 0, told apart by its stored length.
        _stMRRec rec;
        for (long off = FirstRec_fptr;; off += MR_REC_SIZE) {
            if (pread_full(lfd, &rec, MR_REC_SIZE, off) != MR_REC_SIZE) break;
            if (rec.serial == 0) continue;
            bool has_body = rec.text_fptr != 0 || (shift == TX_FIRST_RECORD && rec.txtbyte > 0);
            if (!has_body) continue;
            rec.text_fptr += (int32_t)shift;
            if (!pwrite_all(lfd, &rec.text_fptr, sizeof rec.text_fptr,
                            off + (long)offsetof(_stMRRec, text_fptr)))
                MHTMLIB_MSG(3410, true, nullptr, 0, nullptr);
        }
    }
    lock_leave(TX_LOCKED, tfd, 3670);
    lock_leave(MR_LOCKED, lfd, 3670);
}

// Reads `rec`'s body into a fresh buffer of txtbyte + 8 bytes, zero-terminated.
// The body must lie inside the file; the message numbers are the caller's
// (allocation, seek, short read).
Buffer read_body(int tfd, const _stMRRec* rec, int msg_alloc, int msg_seek, int msg_read) {
    long len = rec->txtbyte;
    long size = file_length(tfd);
    if (rec->text_fptr < TX_FIRST_RECORD || size < 0 ||
        (long)rec->text_fptr + TX_RHEAD_SIZE + len > size)
        MHTMLIB_MSG(msg_read, true, nullptr, 0, nullptr);
    Buffer buf((char*)malloc((size_t)len + 8));
    if (!buf) MHTMLIB_MSG(msg_alloc, true, nullptr, 0, nullptr);
    if (lseek(tfd, rec->text_fptr + TX_RHEAD_SIZE, SEEK_SET) < 0) {
        buf.reset();
        MHTMLIB_MSG(msg_seek, true, nullptr, 0, nullptr);
    }
    if (pread_full(tfd, buf.get(), len, rec->text_fptr + TX_RHEAD_SIZE) != len) {
        buf.reset();
        MHTMLIB_MSG(msg_read, true, nullptr, 0, nullptr);
    }
    buf.get()[len] = '\0';
    return buf;
}

// Writes the first n bytes with CR LF as "<br>" and runs of spaces kept: the
// first space of a run stays a space, the following ones become TAG_space.
void put_text_br(const char* text, long n, FILE* out) {
    for (long i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') {
            fputs("<br>", out);
            ++i;
        } else if (c == ' ' && i > 0 && text[i - 1] == ' ') {
            fputs(TAG_space, out);
        } else {
            putc_unlocked(c, out);
        }
    }
}
}  // namespace

int TX_FileOpen(int lfd, _stIDRec* board) {
    forget_ahead();
    char path[MR_PATH_MAX];
    MR_GenPath(MR_PATH_TEXT, board, path, nullptr);
    int tfd = open(path, O_RDWR);
    if (tfd < 0) {
        // Created without truncation: another process may be creating it at the
        // same moment, and the header is written only under the lock.
        tfd = open(path, O_RDWR | O_CREAT, 0600);
        if (tfd < 0) return -1;
        chmod(path, 0600);
    }
    // An empty file (new, or left by an interrupted creation) gets its header.
    if (file_length(tfd) == 0) {
        lock_enter(TX_LOCKED, tfd, 3670);
        if (file_length(tfd) == 0) write_fresh_head(tfd);
        lock_leave(TX_LOCKED, tfd, 3670);
        return tfd;
    }
    if (has_version(tfd, MTXT_VERSION)) return tfd;
    upgrade_text(tfd, lfd);
    return tfd;
}

void TX_TxtAppend(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* data, long len) {
    (void)lfd;
    (void)board;
    if (tfd == -1 || !rec) MHTMLIB_MSG(3220, true, nullptr, 0, nullptr);
    if (!data || len < 0) len = 0;
    forget_ahead();
    lock_enter(TX_LOCKED, tfd, 3221);
    long at = lseek(tfd, 0, SEEK_END);
    if (at < 0) MHTMLIB_MSG(3220, true, nullptr, 0, nullptr);
    rec->text_fptr = (int32_t)at;
    PubTxtRHead.length = (int32_t)len;
    PubTxtRHead.owner_fptr = rec->fptr;
    if (write_some(tfd, (const char*)&PubTxtRHead, TX_RHEAD_SIZE) != TX_RHEAD_SIZE)
        MHTMLIB_MSG(3220, true, nullptr, 0, nullptr);
    long written = len > 0 ? write_some(tfd, data, len) : 0;
    rec->txtbyte = (int32_t)written;
    if (written != len) {
        // A short body is kept; its header tells how much was stored.
        PubTxtRHead.length = (int32_t)written;
        if (!pwrite_all(tfd, &PubTxtRHead, TX_RHEAD_SIZE, at))
            MHTMLIB_MSG(3220, true, nullptr, 0, nullptr);
    }
    rec->txtline = count_lines(data, len);
    lock_leave(TX_LOCKED, tfd, 3221);
}

void TX_TxtUpdate(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* data, long len) {
    if (!rec) MHTMLIB_MSG(3230, true, nullptr, 0, nullptr);
    if (rec->text_fptr == 0) {
        TX_TxtAppend(tfd, lfd, board, rec, data, len);
        return;
    }
    if (tfd == -1) MHTMLIB_MSG(3230, true, nullptr, 0, nullptr);
    if (!data || len < 0) len = 0;
    forget_ahead();
    lock_enter(TX_LOCKED, tfd, 3261);
    if (lseek(tfd, rec->text_fptr, SEEK_SET) < 0) MHTMLIB_MSG(3240, true, nullptr, 0, nullptr);
    _stMRTxtRHead hdr;
    if (pread_full(tfd, &hdr, TX_RHEAD_SIZE, rec->text_fptr) != TX_RHEAD_SIZE)
        MHTMLIB_MSG(3250, true, nullptr, 0, nullptr);
    // Overwrite in place only a real record header with enough room; anything
    // else (a longer body, or a reference that does not point at a record)
    // gets a new record, so no other body is ever overwritten.
    bool is_record = memcmp(hdr.boundary, PubTxtRHead.boundary, sizeof hdr.boundary) == 0;
    if (is_record && hdr.length >= len) {
        if (len > 0 && !pwrite_all(tfd, data, len, rec->text_fptr + TX_RHEAD_SIZE))
            MHTMLIB_MSG(3260, true, nullptr, 0, nullptr);
        rec->txtbyte = (int32_t)len;
    } else {
        TX_TxtAppend(tfd, lfd, board, rec, data, len);
    }
    rec->txtline = count_lines(data, len);
    lock_leave(TX_LOCKED, tfd, 3261);
}

void TX_PutText(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, int mode, int limit, FILE* out) {
    (void)lfd;
    if (!board || !rec || rec->txtbyte <= 0 || rec->serial == 0) return;
    if (tfd == -1) MHTMLIB_MSG(3460, true, nullptr, 0, nullptr);
    if (!out) out = stdout;
    Buffer buf = read_body(tfd, rec, 3450, 3470, 3480);
    long n = rec->txtbyte;
    if (limit > 0 && n >= limit) n = euckr_cut(buf.get(), limit);
    if (mode == 2) {
        put_text_br(buf.get(), n, out);
    } else {
        buf.get()[n] = '\0';
        put_FilterHTML(buf.get(), (int)n, out);
    }
    if (IS_PutM) fputs(TX_BANNER, out);
}

bool TX_TextSearch(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, const char* pattern) {
    (void)lfd;
    if (!board || !rec || rec->txtbyte <= 0 || rec->serial == 0 || !pattern) return false;
    if (tfd == -1) MHTMLIB_MSG(3720, true, nullptr, 0, nullptr);
    // Bytes compared exactly: letter case matters.
    const char* body = rec->text_fptr >= TX_FIRST_RECORD
                           ? ahead.get(tfd, (long)rec->text_fptr + TX_RHEAD_SIZE, rec->txtbyte)
                           : nullptr;
    if (body) return memmem(body, (size_t)rec->txtbyte, pattern, strlen(pattern)) != nullptr;
    Buffer buf = read_body(tfd, rec, 3710, 3730, 3740);
    return memmem(buf.get(), (size_t)rec->txtbyte, pattern, strlen(pattern)) != nullptr;
}

void TX_DiscardAhead() { forget_ahead(); }

bool TX_GetText(int tfd, int lfd, _stIDRec* board, _stMRRec* rec, _stMRTxtRHead* hdr, char* buf,
                int size) {
    (void)lfd;
    if (!board || !rec || tfd == -1 || !buf || !hdr) return false;
    if (rec->txtbyte < 0 || rec->txtbyte > size || rec->text_fptr < TX_FIRST_RECORD) return false;
    if (pread_full(tfd, hdr, TX_RHEAD_SIZE, rec->text_fptr) != TX_RHEAD_SIZE) return false;
    if (pread_full(tfd, buf, rec->txtbyte, rec->text_fptr + TX_RHEAD_SIZE) != rec->txtbyte)
        return false;
    if (rec->txtbyte < size) buf[rec->txtbyte] = '\0';
    return true;
}

void TX_LodeTxtHead(int tfd, _stMRTxtHead* head) {
    if (pread_full(tfd, head, sizeof *head, 1) != (long)sizeof *head)
        MHTMLIB_MSG(3870, true, nullptr, 0, nullptr);
}

void TX_SaveTxtHead(int tfd, _stMRTxtHead* head) {
    forget_ahead();
    lock_enter(TX_LOCKED, tfd, 3770);
    if (!pwrite_all(tfd, head, sizeof *head, 1)) MHTMLIB_MSG(3760, true, nullptr, 0, nullptr);
    lock_leave(TX_LOCKED, tfd, 3770);
}
