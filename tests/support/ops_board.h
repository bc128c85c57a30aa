// A registered board in the test's working directory with its three store
// files open, changed through the record operations (add, reply, delete) as a
// request would. Several OpsBoard objects on one board stand for requests that
// loaded their copies at different times. Use inside a TempDir.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "registry/idfile.h"
#include "store/layout.h"

class OpsBoard {
public:
    // Registers the board (creating the registry when absent) unless an entry
    // of that ID exists, then opens its list, text and index files.
    explicit OpsBoard(uint8_t id_flags = 0, const char* id = "TEST");
    ~OpsBoard();
    OpsBoard(const OpsBoard&) = delete;
    OpsBoard& operator=(const OpsBoard&) = delete;

    // Adds a post (a reply to `parent` when not 0) through MR_AddRec; returns
    // its offset. `rec` gives the author fields (parent_link is set here).
    long add(const char* title, long parent = 0, const char* text = nullptr);
    long add_rec(_stMRRec rec, const char* text = nullptr, const char* file = nullptr,
                 const char* exfile = nullptr);
    void del(long fptr);
    _stMRRec load(long fptr);

    // The link index entries as stored now (the first `count` after the header).
    std::vector<long> index_entries();
    // Path of one of the board's files (kind as for MR_GenPath).
    std::string path(char kind);

    _stIDRec board;
    _stMRHead head;
    _stLDXHead lh;
    int lfd = -1, tfd = -1, xfd = -1;
};

// Writes `len` bytes at `off` of a file (to damage a store file on purpose).
void poke(const std::string& path, long off, const void* data, long len);
// Writes one 32-bit integer at `off`.
void poke32(const std::string& path, long off, int32_t value);
// Reads one 32-bit integer at `off`.
int32_t peek32(const std::string& path, long off);
// The record in slot `fno` of the list file at `path`, as stored now (all
// zero when the file or the slot is not there).
_stMRRec stored_rec(const std::string& path, long fno);

// The whole contents of a board's list, text and index files, to show that an
// operation wrote nothing.
std::string board_bytes(OpsBoard& b);
