// A few blocks of a file read ahead and kept by the process, for read-only
// walks that touch many small pieces of one file (records of a page or a
// search, bodies of a search). Each block starts at `base` plus a multiple of
// `grid` and holds `span` bytes (span >= grid); a piece is served when it lies
// whole in the block of its first byte (always, for pieces of at most
// span - grid + 1 bytes, or for records of a size that divides grid). Block k
// of the grid is kept in place k modulo the number of blocks, so a walk through
// a stretch of the file of up to that many blocks reads each block once. The
// blocks are a snapshot: whoever writes the file, or closes a descriptor, calls
// forget().
#pragma once

class ReadAhead {
public:
    static constexpr int MAX_BLOCKS = 32;

    // `store` holds blocks * span bytes and outlives the object.
    ReadAhead(char* store, int blocks, long grid, long span, long base);

    // The `len` bytes at `off` of `fd`; nullptr when the piece is too long for
    // a block, starts before `base` or is not all in the file.
    const char* get(int fd, long off, long len);
    void forget();

private:
    struct Block {
        int fd;
        long first;
        long bytes;
    };
    char* store_;
    int blocks_;
    long grid_;
    long span_;
    long base_;
    Block blk_[MAX_BLOCKS];
};
