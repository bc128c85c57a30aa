// Whole reads and writes on raw descriptors, retried across interrupted and
// partial calls.
#pragma once

// Writes `len` bytes at the current position; returns the bytes written (less
// than `len` only when the file system refuses more).
long write_some(int fd, const void* buf, long len);
// True when all `len` bytes were written at the current position.
bool write_all(int fd, const void* buf, long len);
// True when all `len` bytes were written at offset `off`.
bool pwrite_all(int fd, const void* buf, long len, long off);
// Reads up to `len` bytes at offset `off`; returns the bytes read (short at the
// end of the file).
long pread_full(int fd, void* buf, long len, long off);
// The file's size, or -1.
long file_length(int fd);

// Reads the version text of a store file (the first 10 bytes of its header, at
// offset 1, after the lead byte) into `ver`, zero-terminated.
void read_version(int fd, char ver[11]);
// True when the store file's version text is `version`.
bool has_version(int fd, const char* version);
