// The lock that gives one run (or merge) a results folder to itself.
//
// An exclusive flock on a lock file beside the folder ("Results" ->
// ".Results.lock"): the operating system drops it when its holder ends,
// however it ends, so a killed run never leaves the folder locked.  The
// file holds a line about its holder (process, host, start time) for the
// message another driver prints.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace host {

// The folder is held by another run; the message names it.
class FolderBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RunLock {
public:
    // Takes the lock at once or throws FolderBusy (or std::runtime_error with
    // the operating system's reason when the lock file cannot be made).
    explicit RunLock(const std::filesystem::path& folder);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    static std::filesystem::path lockFileOf(const std::filesystem::path& folder);

private:
    int fd_ = -1;
};

}  // namespace host
