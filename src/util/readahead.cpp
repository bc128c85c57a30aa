// Blocks of a file kept by the process for read-only walks.
#include "util/readahead.h"

#include <unistd.h>

#include <cerrno>

ReadAhead::ReadAhead(char* store, int blocks, long grid, long span, long base)
    : store_(store),
      blocks_(blocks < 1 ? 1 : blocks > MAX_BLOCKS ? MAX_BLOCKS : blocks),
      grid_(grid),
      span_(span < grid ? grid : span),
      base_(base),
      tick_(0) {
    forget();
}

void ReadAhead::forget() {
    for (Block& b : blk_) b = Block{-1, 0, 0, 0};
}

const char* ReadAhead::get(int fd, long off, long len) {
    if (fd < 0 || len < 0 || off < base_) return nullptr;
    const long first = base_ + (off - base_) / grid_ * grid_;
    if (off + len > first + span_) return nullptr;
    int victim = 0;
    for (int i = 0; i < blocks_; ++i) {
        Block& b = blk_[i];
        if (b.fd == fd && b.first == first) {
            if (off + len > b.first + b.bytes) return nullptr;   // past the end of the file
            b.used = ++tick_;
            return store_ + (long)i * span_ + (off - first);
        }
        if (b.used < blk_[victim].used) victim = i;
    }
    Block& b = blk_[victim];
    char* buf = store_ + (long)victim * span_;
    // One read: a short one means the file ends there.
    ssize_t got;
    do {
        got = pread(fd, buf, (size_t)span_, first);
    } while (got < 0 && errno == EINTR);
    b = Block{fd, first, got > 0 ? got : 0, ++tick_};
    if (off + len > first + b.bytes) return nullptr;
    return buf + (off - first);
}
