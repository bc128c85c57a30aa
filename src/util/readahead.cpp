// Blocks of a file kept by the process for read-only walks.
#include "util/readahead.h"

#include <unistd.h>

#include <cerrno>

ReadAhead::ReadAhead(char* store, int blocks, long grid, long span, long base)
    : store_(store),
      blocks_(blocks < 1 ? 1 : blocks > MAX_BLOCKS ? MAX_BLOCKS : blocks),
      grid_(grid),
      span_(span < grid ? grid : span),
      base_(base) {
    forget();
}

void ReadAhead::forget() {
    for (Block& b : blk_) b = Block{-1, 0, 0};
}

const char* ReadAhead::get(int fd, long off, long len) {
    if (fd < 0 || len < 0 || off < base_) return nullptr;
    const long step = (off - base_) / grid_;
    const long first = base_ + step * grid_;
    if (off + len > first + span_) return nullptr;
    // Direct-mapped: neighbouring blocks go to neighbouring places, so a walk
    // through a stretch of up to `blocks` blocks keeps all of them.
    const int at = (int)(step % blocks_);
    Block& b = blk_[at];
    char* buf = store_ + (long)at * span_;
    if (b.fd == fd && b.first == first) {
        if (off + len > b.first + b.bytes) return nullptr;   // past the end of the file
        return buf + (off - first);
    }
    // One read: a short one means the file ends there.
    ssize_t got;
    do {
        got = pread(fd, buf, (size_t)span_, first);
    } while (got < 0 && errno == EINTR);
    b = Block{fd, first, got > 0 ? (long)got : 0};
    if (off + len > first + b.bytes) return nullptr;
    return buf + (off - first);
}
