// The registry file "MR_ID.cgi": site settings, the root account and one
// fixed-size entry per board.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _stIDHead {                 // 380 bytes at offset 1
    char version[12];              // "MRI1.00"
    int32_t uplimit;               // upload limit in KiB, 0 = none
    uint8_t reserved1[100];
    int32_t id_count;
    int32_t nrlimit;               // days a post counts as new
    char rootname[31];
    char rootpass[21];
    char roothome[61];
    char rootmail[41];
    uint8_t reserved2[102];
};

struct _stIDRec {                  // 852 bytes per board
    int32_t deflpp;
    uint8_t reserved1[8];
    uint8_t flags;                 // ID_FLAG_* bits
    uint8_t reserved2[3];
    char id[21];
    char idname[51];
    char adname[31];
    char adpass[21];
    char adhome[61];
    char ademail[41];
    char mainhtml[101];
    char viewhtml[101];
    char edithtml[101];
    char passhtml[101];
    uint8_t reserved3[101];
    char relpath[101];
    int32_t fptr;                  // this entry's offset, refreshed on load/save
};
#pragma pack(pop)

static_assert(sizeof(_stIDHead) == 380, "registry header layout");
static_assert(offsetof(_stIDHead, uplimit) == 12, "registry header layout");
static_assert(offsetof(_stIDHead, id_count) == 116, "registry header layout");
static_assert(offsetof(_stIDHead, rootname) == 124, "registry header layout");
static_assert(offsetof(_stIDHead, rootmail) == 237, "registry header layout");
static_assert(sizeof(_stIDRec) == 852, "registry entry layout");
static_assert(offsetof(_stIDRec, flags) == 12, "registry entry layout");
static_assert(offsetof(_stIDRec, id) == 16, "registry entry layout");
static_assert(offsetof(_stIDRec, mainhtml) == 242, "registry entry layout");
static_assert(offsetof(_stIDRec, relpath) == 747, "registry entry layout");
static_assert(offsetof(_stIDRec, fptr) == 848, "registry entry layout");

// Board option bits of _stIDRec::flags.
constexpr uint8_t ID_FLAG_allowsel = 0x01;
constexpr uint8_t ID_FLAG_ltypesel = 0x02;
constexpr uint8_t ID_FLAG_urpath = 0x04;
constexpr uint8_t ID_FLAG_prpo = 0x08;
constexpr uint8_t ID_FLAG_ascend = 0x10;
constexpr uint8_t ID_FLAG_ascref = 0x20;
constexpr uint8_t ID_FLAG_nrl = 0x40;

constexpr long ID_FIRST_ENTRY = 381;   // offset of entry 0
constexpr long ID_ENTRY_SIZE = 852;

extern const char* ID_FNAME;       // "MR_ID.cgi"
extern const char* MIDS_VERSION;   // "MRI1.00"
extern const char* DEF_ID;
extern const char* DEF_IDName;
extern const char* DEF_AdName;
extern const char* DEF_AdPass;
extern const char* DEF_MAIN_HTML;
extern const char* DEF_VIEW_HTML;
extern const char* DEF_EDIT_HTML;
extern const char* DEF_PASS_HTML;
extern const char* DEF_RELPATH;

// Fills `rec` with the settings of a new board (the default board's template
// names, relpath, deflpp and flags) under the given ID.
void init_IDRec(_stIDRec* rec, const char* id);

int open_IDFile();
void load_IDHead(int fd, _stIDHead* head);
void save_IDHead(int fd, _stIDHead* head);
bool find_ID(int fd, const char* id, _stIDRec* out);
void load_ID(int fd, const char* id, _stIDRec* out);
// Entry 0; a registry without entries raises 1430.
void load_FirstID(int fd, _stIDRec* out);
// The entry at `fptr`, which must be the offset of a counted entry (else 1410).
void load_IDbyFPtr(int fd, long fptr, _stIDRec* out);
// Rewrites a board's entry with `rec`. `fptr` is where the caller loaded the
// entry, `loaded_id` the ID it was loaded under (null: `rec->id`; a caller that
// changes the board's ID passes the old one). Inside the registry lock the
// entry at `fptr` is used only while it still holds `loaded_id`; otherwise
// (another board was removed meanwhile and the entries moved down) the entry is
// found again by `loaded_id`. A board that no longer exists raises 1430, so
// another board's entry is never overwritten. An ID that another board holds
// is refused with 1451 (nothing written). `rec->fptr` receives the offset.
void update_ID(int fd, long fptr, _stIDRec* rec, const char* loaded_id = nullptr);
void add_ID(int fd, _stIDRec* rec);
// Removes the entry of `id`, found inside the registry lock.
void del_ID(int fd, const char* id);
long _load_IDRec_curpos(int fd, _stIDRec* out);
void _save_IDRec_curpos(int fd, _stIDRec* rec);
