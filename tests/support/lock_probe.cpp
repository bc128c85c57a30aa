/*
 * Tells whether this process holds a lock on one file while it waits on another. A forked child
 * locks the first byte of held_path and reports over a pipe that it is ready. It then polls the
 * lead byte of watched_path until the parent signals that its action is finished. The parent runs
 * the action only after the child says 'r'. It then signals 'd', reads the child's result and
 * reaps the child.
 */
#include "lock_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>

bool watched_locked_during(const std::string& held_path, const std::string& watched_path,
                           const std::function<void()>& action) {
    int to_parent[2], to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(to_parent[0]);
        close(to_child[1]);
        int held = open(held_path.c_str(), O_RDWR);
        int watched = open(watched_path.c_str(), O_RDWR);
        // lockf acts from the current file offset, hence the seek to 0 before locking and testing
        // one byte.
        char ready = (held >= 0 && watched >= 0 && lseek(held, 0, SEEK_SET) == 0 &&
                      lockf(held, F_LOCK, 1) == 0)
                         ? 'r'
                         : 'x';
        if (write(to_parent[1], &ready, 1) != 1) _exit(1);
        char seen = '0';
        for (;;) {
            // F_TEST fails only when another process holds the byte. Once a lock is seen, the
            // result stays '1' while the child keeps polling in 5 ms steps.
            if (seen == '0' && watched >= 0 && lseek(watched, 0, SEEK_SET) == 0 &&
                lockf(watched, F_TEST, 1) != 0)
                seen = '1';
            struct pollfd p = {to_child[0], POLLIN, 0};
            if (poll(&p, 1, 5) > 0) break;  // the parent's action is over
        }
        if (write(to_parent[1], &seen, 1) != 1) _exit(1);
        _exit(0);
    }
    close(to_parent[1]);
    close(to_child[0]);
    char ready = 0, seen = 0;
    bool ok = read(to_parent[0], &ready, 1) == 1 && ready == 'r';
    std::exception_ptr failure;
    if (ok) {
        try {
            action();
        } catch (...) {
            // The exception is held until the child has been told to stop and has been reaped, so
            // a throwing action does not leave the child waiting forever.
            failure = std::current_exception();  // finish with the child first
        }
    }
    char done = 'd';
    if (write(to_child[1], &done, 1) != 1) ok = false;
    if (read(to_parent[0], &seen, 1) != 1) ok = false;
    close(to_parent[0]);
    close(to_child[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (failure) std::rethrow_exception(failure);
    return ok && seen == '1';
}
