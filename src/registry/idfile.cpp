// The registry file "MR_ID.cgi": creation, upgrade of the previous layout,
// header and entry I/O, and the search, addition, update and removal of boards.
#include "registry/idfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cgi/output.h"
#include "util/fileblock.h"
#include "util/rawio.h"
#include "util/strutil.h"

const char* ID_FNAME = "MR_ID.cgi";
const char* MIDS_VERSION = "MRI1.00";
const char* DEF_ID = "DEFAULT";
const char* DEF_IDName = "기본게시판";
const char* DEF_AdName = "admin";
const char* DEF_AdPass = "tulip";
const char* DEF_MAIN_HTML = "mr_main.html";
const char* DEF_VIEW_HTML = "mr_view.html";
const char* DEF_EDIT_HTML = "mr_edit.html";
const char* DEF_PASS_HTML = "mr_pass.html";
const char* DEF_RELPATH = "./";

namespace {
constexpr int DEF_LPP = 15;
constexpr int DEF_NRLIMIT = 3;
// The previous layout lacked the lead byte and the first 116 bytes of the header.
constexpr long OLD_LAYOUT_GAP = 117;

void fail(int no, const char* text = nullptr) { MHTMLIB_MSG(no, true, text, 0, nullptr); }

// Reads `len` bytes at `off`; true only when all arrived.
bool read_at(int fd, void* buf, long len, long off) { return pread_full(fd, buf, len, off) == len; }

// An ID field compared with a request's ID, ignoring letter case; the field is
// read only within its width even when a damaged file left it unterminated.
bool same_id(const _stIDRec& e, const char* id) {
    return strncasecmp(e.id, id, sizeof e.id) == 0;
}

// Offset of the entry of `id` among the counted entries, or -1. Reads without
// taking a lock; callers that change the file call it inside the lock section.
// Entries are read a block at a time; the entry found is copied to `found`
// when given. An entry that cannot be read before the match fails.
long locate_ID(int fd, const _stIDHead& head, const char* id, _stIDRec* found = nullptr) {
    constexpr long BLOCK = 16;
    _stIDRec block[BLOCK];
    for (long i = 0; i < head.id_count; i += BLOCK) {
        const long n = head.id_count - i < BLOCK ? head.id_count - i : BLOCK;
        const long off = ID_FIRST_ENTRY + i * ID_ENTRY_SIZE;
        const long got = pread_full(fd, block, n * ID_ENTRY_SIZE, off) / ID_ENTRY_SIZE;
        for (long j = 0; j < got; ++j) {
            if (same_id(block[j], id)) {
                if (found) *found = block[j];
                return off + j * ID_ENTRY_SIZE;
            }
        }
        if (got < n) fail(1540);
    }
    return -1;
}

// True when `fptr` is the offset of one of the counted entries.
bool is_entry_offset(const _stIDHead& head, long fptr) {
    if (fptr < ID_FIRST_ENTRY) return false;
    long k = fptr - ID_FIRST_ENTRY;
    return k % ID_ENTRY_SIZE == 0 && k / ID_ENTRY_SIZE < head.id_count;
}

// Writes a fresh registry (header with the site defaults and the default
// board) into an empty file. Runs inside the registry lock section.
void init_registry(int fd) {
    _stIDHead head;
    memset(&head, 0, sizeof head);
    copy_field(head.version, sizeof head.version, MIDS_VERSION);
    head.nrlimit = DEF_NRLIMIT;
    copy_field(head.rootname, sizeof head.rootname, "root");
    copy_field(head.rootpass, sizeof head.rootpass, "kelp");
    char lead = 0;
    if (!pwrite_all(fd, &lead, 1, 0)) fail(1080);
    save_IDHead(fd, &head);

    _stIDRec rec;
    init_IDRec(&rec, DEF_ID);
    copy_field(rec.idname, sizeof rec.idname, DEF_IDName);
    copy_field(rec.adname, sizeof rec.adname, DEF_AdName);
    copy_field(rec.adpass, sizeof rec.adpass, DEF_AdPass);
    add_ID(fd, &rec);
}

// Converts a registry of the previous layout in place: 117 bytes are inserted
// in front, so the old header lands at header offset 116 (id_count first) and
// the entries at 381. Runs inside the registry lock section.
void upgrade_registry(int fd) {
    if (!ins_fileblock(fd, 0, OLD_LAYOUT_GAP)) fail(1081);
    char zero[OLD_LAYOUT_GAP];
    memset(zero, 0, sizeof zero);
    if (!pwrite_all(fd, zero, OLD_LAYOUT_GAP, 0)) fail(1081);
    if (!pwrite_all(fd, MIDS_VERSION, (long)strlen(MIDS_VERSION), 1)) fail(1081);
}
}  // namespace

void init_IDRec(_stIDRec* rec, const char* id) {
    memset(rec, 0, sizeof *rec);
    rec->deflpp = DEF_LPP;
    rec->flags = ID_FLAG_ltypesel;
    copy_field(rec->id, sizeof rec->id, id);
    copy_field(rec->mainhtml, sizeof rec->mainhtml, DEF_MAIN_HTML);
    copy_field(rec->viewhtml, sizeof rec->viewhtml, DEF_VIEW_HTML);
    copy_field(rec->edithtml, sizeof rec->edithtml, DEF_EDIT_HTML);
    copy_field(rec->passhtml, sizeof rec->passhtml, DEF_PASS_HTML);
    copy_field(rec->relpath, sizeof rec->relpath, DEF_RELPATH);
}

int open_IDFile() {
    int fd = open(ID_FNAME, O_RDWR);
    if (fd < 0) {
        // O_EXCL tells this process whether it made the file; when two first
        // requests race, the loser simply opens what the winner created.
        fd = open(ID_FNAME, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            chmod(ID_FNAME, 0600);
        } else if (errno == EEXIST) {
            fd = open(ID_FNAME, O_RDWR);
        }
        if (fd < 0) fail(1080);
    }
    if (has_version(fd, MIDS_VERSION)) return fd;

    // Empty (new, or another process is still filling it) or of the previous
    // layout. Decide inside the lock, after the other process has finished.
    lock_enter(ID_LOCKED, fd, 1081);
    if (!has_version(fd, MIDS_VERSION)) {
        struct stat st;
        if (fstat(fd, &st) != 0) fail(1081);
        if (st.st_size == 0)
            init_registry(fd);
        else
            upgrade_registry(fd);
    }
    lock_leave(ID_LOCKED, fd, 1081);
    return fd;
}

void load_IDHead(int fd, _stIDHead* head) {
    if (fd == -1 || !head) fail(1550);
    if (pread_full(fd, head, sizeof *head, 1) != (long)sizeof *head) fail(1560);
}

void save_IDHead(int fd, _stIDHead* head) {
    if (fd == -1 || !head) fail(1570);
    lock_enter(ID_LOCKED, fd, 1581);
    if (!pwrite_all(fd, head, sizeof *head, 1)) fail(1580);
    lock_leave(ID_LOCKED, fd, 1581);
}

bool find_ID(int fd, const char* id, _stIDRec* out) {
    if (fd == -1) fail(1520);
    if (!id) return false;
    _stIDHead head;
    load_IDHead(fd, &head);
    long off = locate_ID(fd, head, id, out);
    if (off < 0) return false;
    if (out) out->fptr = (int32_t)off;
    return true;
}

void load_ID(int fd, const char* id, _stIDRec* out) {
    if (!find_ID(fd, id, out)) fail(1430);
}

void load_FirstID(int fd, _stIDRec* out) {
    if (fd == -1 || !out) fail(1630);
    _stIDHead head;
    load_IDHead(fd, &head);
    // With no entry counted, the bytes at 381 are a removed board's.
    if (head.id_count < 1) fail(1430);
    if (lseek(fd, ID_FIRST_ENTRY, SEEK_SET) != ID_FIRST_ENTRY) fail(1640);
    _load_IDRec_curpos(fd, out);
}

void load_IDbyFPtr(int fd, long fptr, _stIDRec* out) {
    if (fd == -1 || !out || fptr <= 380) fail(1410);
    _stIDHead head;
    load_IDHead(fd, &head);
    if (!is_entry_offset(head, fptr)) fail(1410);
    if (lseek(fd, fptr, SEEK_SET) != fptr) fail(1420);
    _load_IDRec_curpos(fd, out);
}

void update_ID(int fd, long fptr, _stIDRec* rec, const char* loaded_id) {
    if (fd == -1 || !rec || fptr <= 380) fail(1440);
    char key[sizeof rec->id];
    copy_field(key, sizeof key, loaded_id ? loaded_id : rec->id);

    lock_enter(ID_LOCKED, fd, 1621);
    _stIDHead head;
    load_IDHead(fd, &head);
    long target = -1;
    if (is_entry_offset(head, fptr)) {
        _stIDRec cur;
        if (!read_at(fd, &cur, ID_ENTRY_SIZE, fptr)) fail(1540);
        if (same_id(cur, key)) target = fptr;
    }
    // A deletion since the caller's load moved the entries down: find the
    // board again by the ID it was loaded under.
    if (target < 0) target = locate_ID(fd, head, key);
    if (target < 0) fail(1430);
    // A new ID may have been registered by another request since the caller
    // checked it: two entries of one ID would share a board directory, and the
    // later one could never be selected.
    long holder = locate_ID(fd, head, rec->id);
    if (holder >= 0 && holder != target)
        fail(1451, "변경하려는 ID와 같은 ID가 이미 등록되어 있습니다.");
    if (lseek(fd, target, SEEK_SET) != target) fail(1450);
    _save_IDRec_curpos(fd, rec);
    lock_leave(ID_LOCKED, fd, 1621);
}

void add_ID(int fd, _stIDRec* rec) {
    if (fd == -1 || !rec) fail(1511);
    lock_enter(ID_LOCKED, fd, 1511);
    _stIDHead head;
    load_IDHead(fd, &head);
    if (locate_ID(fd, head, rec->id) >= 0)
        fail(1510, "추가하려는 ID와 같은 ID가 이미 등록되어 있습니다.");
    long off = ID_FIRST_ENTRY + (long)head.id_count * ID_ENTRY_SIZE;
    if (lseek(fd, off, SEEK_SET) != off) fail(1511);
    _save_IDRec_curpos(fd, rec);
    head.id_count++;
    save_IDHead(fd, &head);
    lock_leave(ID_LOCKED, fd, 1511);
}

void del_ID(int fd, const char* id) {
    if (fd == -1) fail(1460);
    if (!id) fail(1470);
    lock_enter(ID_LOCKED, fd, 1481);
    _stIDHead head;
    load_IDHead(fd, &head);
    long off = locate_ID(fd, head, id);
    if (off < 0) fail(1470);
    if (!del_fileblock(fd, off, ID_ENTRY_SIZE)) fail(1480);
    load_IDHead(fd, &head);
    head.id_count--;
    save_IDHead(fd, &head);
    lock_leave(ID_LOCKED, fd, 1481);
}

long _load_IDRec_curpos(int fd, _stIDRec* out) {
    if (fd == -1 || !out) fail(1590);
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || read(fd, out, ID_ENTRY_SIZE) != ID_ENTRY_SIZE) fail(1600);
    out->fptr = (int32_t)pos;
    return (long)pos + ID_ENTRY_SIZE;
}

void _save_IDRec_curpos(int fd, _stIDRec* rec) {
    if (fd == -1 || !rec) fail(1610);
    off_t pos = lseek(fd, 0, SEEK_CUR);
    if (pos < 0) fail(1620);
    rec->fptr = (int32_t)pos;
    lock_enter(ID_LOCKED, fd, 1621);
    if (!pwrite_all(fd, rec, ID_ENTRY_SIZE, pos)) fail(1620);
    lseek(fd, pos + ID_ENTRY_SIZE, SEEK_SET);
    lock_leave(ID_LOCKED, fd, 1621);
}
