// A board's store in a test's temporary folder: a board entry, its opened list
// file, records built in memory and appended without the record operations.
// Use inside a TempDir (the store works with paths relative to the cwd).
#pragma once
#include <cstdint>

#include "registry/idfile.h"
#include "store/layout.h"

// A board entry with the default settings under `id` (not registered).
_stIDRec make_board_entry(const char* id = "DEFAULT", uint8_t flags = ID_FLAG_ltypesel);

// A record with the given texts; every link, counter and date is 0.
_stMRRec make_record(const char* title, const char* name = "hong", const char* email = "",
                     uint8_t flags = 0);

// Appends `rec` in a new slot at the end of the list file and links it at the
// end of the insertion chain and, when `parent_fptr` is not 0, as the last
// reply of that record (lev one deeper). Writes the header; `head` follows the
// file. Returns the new record's offset. For tests of code that reads boards;
// it leaves the text file and link index alone.
long fixture_append(int lfd, _stMRHead* head, _stMRRec rec, long parent_fptr = 0);

// A board whose directory and list file exist (created by MR_Open); closes the
// list file at the end.
struct StoreBoard {
    explicit StoreBoard(const char* id = "DEFAULT", uint8_t flags = ID_FLAG_ltypesel);
    ~StoreBoard();
    StoreBoard(const StoreBoard&) = delete;
    StoreBoard& operator=(const StoreBoard&) = delete;

    // Appends a record (see fixture_append); returns its offset.
    long append(const char* title, long parent_fptr = 0);
    // The record at `fptr` as stored now.
    _stMRRec load(long fptr);
    // Re-reads the header into `head`.
    void reload_head();

    _stIDRec board;
    _stMRHead head;
    int lfd = -1;
};
