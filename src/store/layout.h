// Byte layouts of a board's store files: the list file (header, rank tables,
// 612-byte post records), the link index header and the text file headers.
// Integers are little-endian 32-bit; texts are zero-terminated EUC-KR in
// fixed-width fields.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _stMRHead {                 // 56 bytes at offset 1 of the list file
    char version[24];              // "MRL1.00"
    int32_t count;                 // live records
    int32_t slots;                 // slots in the file, live and free
    int32_t serial;                // last serial handed out
    int32_t modcount;
    int32_t account;               // requests that selected the board
    int32_t first_fptr;            // oldest live record
    int32_t last_fptr;             // newest live record
    int32_t free_fptr;             // first free slot
};

struct _stMRRankEntry {
    int32_t value;
    int32_t fptr;
};

struct _stMRRanks {                // 800 bytes
    _stMRRankEntry e[100];
};

struct _stMRRec {                  // 612 bytes per slot
    int32_t fptr;
    uint32_t serial;
    int32_t prev_fptr;             // insertion chain; free slot: next free slot
    int32_t next_fptr;
    int32_t parent_link;           // reply tree
    int32_t first_link;
    int32_t last_link;
    int32_t prev_link;
    int32_t next_link;
    uint8_t lev;
    uint8_t pad1[3];
    int32_t rdcount;
    int32_t dncount;
    int32_t vocount;
    int32_t vovalue;
    uint8_t flags;                 // MR_FLAG_refmail
    uint8_t pad2[3];
    int32_t mdate;
    int32_t date;
    char id[21];
    char name[31];
    char pass[21];
    char home[61];
    char email[41];
    char title[101];
    int32_t text_fptr;
    int32_t txtbyte;
    char file[93];
    uint8_t ip[4];
    uint8_t pad3[3];
    int32_t txtline;
    int32_t filebyte;
    char exfile[104];
    int32_t exfilebyte;
    uint8_t reserved[44];
};

struct _stLDXHead {                // 20 bytes at offset 1 of the link index
    char version[12];              // "MRX1.01"
    int32_t count;
    uint8_t flags;                 // LDX_FLAG_* : options the index was built for
    uint8_t pad[3];
};

struct _stMRTxtHead {              // 48 bytes at offset 1 of the text file
    char version[48];              // "MRT1.01"
};

struct _stMRTxtRHead {             // 32 bytes before every body
    char boundary[24];             // ">>--<<k68a12n14gm>>--<<"
    int32_t length;                // room for the body in place
    int32_t owner_fptr;
};
#pragma pack(pop)

static_assert(sizeof(_stMRHead) == 56, "list header layout");
static_assert(offsetof(_stMRHead, count) == 24, "list header layout");
static_assert(offsetof(_stMRHead, free_fptr) == 52, "list header layout");
static_assert(sizeof(_stMRRanks) == 800, "rank table layout");
static_assert(sizeof(_stMRRec) == 612, "record layout");
static_assert(offsetof(_stMRRec, lev) == 36, "record layout");
static_assert(offsetof(_stMRRec, rdcount) == 40, "record layout");
static_assert(offsetof(_stMRRec, flags) == 56, "record layout");
static_assert(offsetof(_stMRRec, mdate) == 60, "record layout");
static_assert(offsetof(_stMRRec, id) == 68, "record layout");
static_assert(offsetof(_stMRRec, name) == 89, "record layout");
static_assert(offsetof(_stMRRec, email) == 202, "record layout");
static_assert(offsetof(_stMRRec, title) == 243, "record layout");
static_assert(offsetof(_stMRRec, text_fptr) == 344, "record layout");
static_assert(offsetof(_stMRRec, file) == 352, "record layout");
static_assert(offsetof(_stMRRec, ip) == 445, "record layout");
static_assert(offsetof(_stMRRec, txtline) == 452, "record layout");
static_assert(offsetof(_stMRRec, exfile) == 460, "record layout");
static_assert(offsetof(_stMRRec, exfilebyte) == 564, "record layout");
static_assert(sizeof(_stLDXHead) == 20, "link index header layout");
static_assert(offsetof(_stLDXHead, count) == 12, "link index header layout");
static_assert(offsetof(_stLDXHead, flags) == 16, "link index header layout");
static_assert(sizeof(_stMRTxtHead) == 48, "text header layout");
static_assert(sizeof(_stMRTxtRHead) == 32, "text record header layout");
static_assert(offsetof(_stMRTxtRHead, length) == 24, "text record header layout");

constexpr uint8_t MR_FLAG_refmail = 0x01;

constexpr uint8_t LDX_FLAG_ascend = 0x01;
constexpr uint8_t LDX_FLAG_ascref = 0x02;
constexpr uint8_t LDX_FLAG_nrl = 0x04;

constexpr long FirstRec_fptr = 2457;   // offset of slot 1
constexpr long MR_REC_SIZE = 612;
constexpr long MR_RANKS_FPTR = 57;     // rank table k at 57 + 800 * k
constexpr long LDX_FIRST_ENTRY = 21;   // entry n at 21 + 4 * (n - 1)
constexpr long TX_FIRST_RECORD = 49;

// Deepest reply level a post may have (the page renderer keeps depths below 100).
constexpr int MR_MAX_LEV = 99;

extern const char* MLST_VERSION;   // "MRL1.00"
extern const char* MLDX_VERSION;   // "MRX1.01"
extern const char* MTXT_VERSION;   // "MRT1.01"
extern const char* BoundaryString; // ">>--<<k68a12n14gm>>--<<"
