// A board in a fresh temporary folder whose list file is written record by
// record, linked the way new posts and replies are linked (insertion chain and
// reply tree), without touching the board's text file or link index. Lets the
// text file and link index be tested on their own.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "registry/idfile.h"
#include "store/layout.h"
#include "testutil.h"

class HandBoard {
public:
    // `id_flags`: board option bits (ID_FLAG_ascend, ID_FLAG_ascref, ID_FLAG_nrl).
    explicit HandBoard(uint8_t id_flags = 0, const char* id = "TEST");
    ~HandBoard();
    HandBoard(const HandBoard&) = delete;
    HandBoard& operator=(const HandBoard&) = delete;

    // Appends a post (a reply when `parent` is not 0) and returns its offset.
    long add(long parent = 0);
    _stMRRec load(long fptr);
    void save(const _stMRRec& rec);
    void reload_head();

    // Path of one of the board's files (kind as for MR_GenPath).
    std::string path(char kind);

    TempDir dir;
    _stIDRec board;
    _stMRHead head;
    int lfd = -1;
};

// Entries of a link index file as stored (the first `count` after the header).
std::vector<long> read_index(const std::string& path);
// The header count of a link index file.
long index_count(const std::string& path);
