// Observes the order in which code takes file locks: a child process holds the
// lock on one file while this process runs an action that needs it, and
// watches whether this process meanwhile holds the lock on another file.
#pragma once
#include <functional>
#include <string>

// Runs `action` while a child process holds the lead-byte lock of `held_path`.
// Returns true when the child saw the lead byte of `watched_path` locked (by
// this process) while the action ran. The action should give up waiting for
// the held lock (set LockFile_WaitMs short).
bool watched_locked_during(const std::string& held_path, const std::string& watched_path,
                           const std::function<void()>& action);
