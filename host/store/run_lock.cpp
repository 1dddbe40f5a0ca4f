/*
 * The constructor opens the lock file and tries a non-blocking flock; the open descriptor is the
 * lock, held until the destructor closes it. The lock file stays on disk afterwards: were it
 * unlinked, one run could hold the old file while another locked a new one of the same name.
 */
#include "host/store/run_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host/util/host_info.h"

namespace host {

std::filesystem::path RunLock::lockFileOf(const std::filesystem::path& folder) {
    // A trailing slash leaves the filename empty, so the name is taken one level up:
    // "/data/Results/" and "/data/Results" both give "/data/.Results.lock", and both spellings
    // contend for one lock.
    const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
    const std::filesystem::path name = absolute.has_filename() ? absolute.filename() : absolute.parent_path().filename();
    const std::filesystem::path parent = absolute.has_filename() ? absolute.parent_path() : absolute.parent_path().parent_path();
    std::string file = ".";
    file.append(name.string()).append(".lock");
    return parent / file;
}

RunLock::RunLock(const std::filesystem::path& folder) {
    const std::filesystem::path file = lockFileOf(folder);
    // No O_TRUNC: the file may hold the line of a running holder, which the message below needs.
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw std::runtime_error("cannot create the lock file " + file.string() + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        char holder[512] = {};
        // Reads nothing when the holder has the lock but has not yet written its line; the message
        // then says "another process".
        const ssize_t n = ::pread(fd_, holder, sizeof holder - 1, 0);
        ::close(fd_);
        fd_ = -1;
        if (error != EWOULDBLOCK)
            throw std::runtime_error("cannot lock " + file.string() + ": " + std::strerror(error));
        std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : "another process";
        while (!who.empty() && (who.back() == '\n' || who.back() == '\r')) who.pop_back();
        throw FolderBusy(std::filesystem::absolute(folder).lexically_normal().string() + " is in use by another run (" +
                         who + "); wait for it to end or use another working directory");
    }
    const std::string me =
        "sealhost pid " + std::to_string(::getpid()) + " on " + hostName() + ", started " + utcTimestamp() + "\n";
    // The holder's line is for messages only: a failure to write it does not
    // weaken the lock.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, me.data(), me.size(), 0);
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

}  // namespace host
