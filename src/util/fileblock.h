// Advisory whole-file locks on a file's lead byte, the counted lock sections
// built on them, in-place insertion and removal of byte ranges, file copy and
// existence test. All work on raw descriptors.
#pragma once
#include <csignal>

// How deeply this process is nested inside lock sections of each file kind.
// Read by the termination-signal handler, hence sig_atomic_t.
extern volatile sig_atomic_t MR_LOCKED;  // the board's list file
extern volatile sig_atomic_t ID_LOCKED;  // the registry file
extern volatile sig_atomic_t TX_LOCKED;  // the board's text file
extern volatile sig_atomic_t LX_LOCKED;  // the board's link index

// How long LockFile waits for a lock that another process holds (milliseconds),
// polling with short sleeps. The default is a few seconds; tests shorten it.
extern int LockFile_WaitMs;

bool LockFile(int fd);
bool UnLockFile(int fd);
bool ins_fileblock(int fd, long off, long len);
bool del_fileblock(int fd, long off, long len);
int filecopy(const char* src, const char* dst, int mode);
bool is_exist(const char* path);

// A counted lock section on one file kind: the first entry locks `fd`, nested
// entries only count; the last leave unlocks. A lock or unlock that fails raises
// message `msgno` (which ends the request).
void lock_enter(volatile sig_atomic_t& counter, int fd, int msgno);
void lock_leave(volatile sig_atomic_t& counter, int fd, int msgno);
