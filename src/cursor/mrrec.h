// The record cursor: the request's one view of the selected board.
#pragma once
#include "registry/idfile.h"
#include "store/layout.h"

enum {
    POS_CURR = 0, POS_FIRST = 1, POS_LAST = 2, POS_NEXT = 3, POS_PREV = 4,
    POS_PREVPG = 5, POS_NEXTPG = 6, POS_CURRPG = 7, POS_TOPPG = 7, POS_ENDPG = 8,
    POS_PAGE = 9, POS_FLINK = 10, POS_LLINK = 11, POS_RLINK = 12, POS_PLINK = 13,
    POS_NLINK = 14
};

class MRRecClass {
public:
    int fdID;
    _stIDHead IDHead;
    _stIDRec IDRec;
    int fdList;
    _stMRHead ListHead;
    _stMRRec CurRec;
    int fdText;
    int fdLIdx;
    _stLDXHead LIdxHead;
    int LPP;               // lines per page in effect, never below 1
    int FilterCode;
    const char* pFilter;
    long FNo;
    long RNo;
    int vLPP;
    long BkRNo;
    char* pBkID;
    _stMRRec BkRec;

    MRRecClass();
    ~MRRecClass();
    void Release();   // closes the files; a second call does nothing

    // Valid while a board with posts is open; otherwise clears the position
    // and the current record and answers false.
    bool check();
    void LoadIDHead();
    void set_ID(const char* id, const char* filter, int filtercode);
    void clear_Filter();
    bool FilterCheck();
    // Numbers of positions relative to the current one (POS_*); 0 when there
    // is no such post or page. Neither applies the filter or moves the cursor.
    long get_RNo(int code);
    long get_FNo(int code, int pgno);
    // get_FNo(POS_PAGE, q) for the pages q = first .. last, into
    // out[0 .. last-first]; the index entries are read a stretch at a time.
    void get_PageFNos(int first, int last, long* out);
    long get_FNoLevel0();
    long get_FPtr();
    int get_PgNo();
    int get_EndPgNo();
    void set_FNO_MRRec(long fptr);
    // Reads the list record at fptr for the cursor (in blocks while a filter
    // is set).
    void load_rec(long fptr, _stMRRec* rec);
    // Moves to a slot number. False, without moving, for a number below 1 or
    // a free slot; a number past the list file's last slot ends the request.
    bool set_FNo(long fno);
    // Moves to a display number; false, without moving, outside 1..total or
    // for an entry that cannot be read.
    bool set_RNo(long rno);
    bool set_FPtr(long fptr);
    void _LDX_Open(_stIDRec* board, _stMRHead* head);
    void _LDX_Create(_stIDRec* board, _stMRHead* head);
    void _LDX_Close();
    long _LDX_FindMRFPtr(_stIDRec* board, long fptr);
    long _LDX_FindRNo(_stIDRec* board, long rno);
    // The index entries the next LPP moves of go_PrevRec from the current
    // post will look up, read at once; the moves take them from there until
    // forget_PageEntries, a board change or a change of the index. Pages
    // without a filter only (a search reads through its own window).
    void read_PageEntries();
    void forget_PageEntries();
    void _LDX_InsertRec(_stIDRec* board, _stMRHead* head, _stMRRec* rec);
    void _LDX_RemoveRec(_stIDRec* board, _stMRRec* rec);

    bool go_LastRec();
    bool go_FirstRec();
    bool go_PrevRec();
    bool go_NextRec();
    bool go_CurrRec();
    bool go_CurrPgTop();
    bool go_PrevPgTop();
    bool go_NextPgTop();
    bool go_SomeLink(int code);
    bool go_FirstLink();
    bool go_ParentLink();
    bool go_PrevLink();
    bool go_NextLink();
    void Backup();
    // Reselects the saved board without a filter and puts back the saved
    // position and record; nothing when no backup is held.
    void Restore();
    bool Backuped();
    // Lines per page asked for by a template; kept for later selections.
    // A value below 1 gives 15 lines.
    void set_vLPP(int lpp);
};

extern MRRecClass PubMRRec;
