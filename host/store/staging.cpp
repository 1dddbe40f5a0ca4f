/*
 * Builds a results folder inside a staging root beside its target and swaps it in by renames.
 * create makes the folders, publish exchanges the staged one with the target, or moves the old
 * results aside first where no exchange is possible, and discard clears the root. publish and
 * discard must agree on the name ending in .earlier, by which discard puts back results that a
 * half-done publish set aside.
 */
#include "host/store/staging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/store/file_error.h"
#include "host/store/output_file.h"

namespace host {

namespace {

// Exchanges two paths atomically (Linux renameat2 RENAME_EXCHANGE); false
// where the kernel or file system cannot.
bool exchange(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(SYS_renameat2)
    constexpr unsigned renameExchange = 2;  // RENAME_EXCHANGE
    // Any failure gives false, not only a missing feature; both paths are then as they were, and
    // publish turns to plain renames.
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), renameExchange) == 0;
#else
    (void)a;
    (void)b;
    return false;
#endif
}

void renameOrFail(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw FileError("cannot move " + from.string() + " to " + to.string() + ": " + std::strerror(errno));
}

}  // namespace

StagedFolder::StagedFolder(const std::filesystem::path& target, const std::string& suffix,
                           const std::string& stagedName)
    : target_(std::filesystem::absolute(target).lexically_normal()) {
    // A trailing slash leaves an empty file name: /data/Results/ becomes /data/Results, and the
    // root /data/Results.partial.
    if (!target_.has_filename()) target_ = target_.parent_path();
    root_ = target_.parent_path() / (target_.filename().string() + suffix);
    staged_ = root_ / (stagedName.empty() ? target_.filename() : std::filesystem::path(stagedName));
}

void StagedFolder::checkPlacement() const {
    struct stat here {}, parent {};
    if (::lstat(target_.c_str(), &here) != 0) return;  // not there yet: made by the rename
    // lstat does not follow links, so a symbolic link to a folder is refused here as well.
    if (!S_ISDIR(here.st_mode))
        throw FileError(target_.string() + " exists and is not a folder: the results cannot take its place");
    // A device other than the parent's marks a mount; the same inode marks the file system root,
    // whose parent is itself.
    if (::stat(target_.parent_path().c_str(), &parent) == 0 &&
        (here.st_dev != parent.st_dev || here.st_ino == parent.st_ino))
        throw FileError(target_.string() +
                        " is a mount point (a volume of its own): a run builds its results beside the folder "
                        "and swaps them in whole, which a mount point does not allow; write them into a folder "
                        "inside it, e.g. --output " + (target_ / "results").string());
}

bool StagedFolder::exists() const {
    std::error_code ec;
    return std::filesystem::exists(root_, ec);
}

void StagedFolder::discard() const {
    std::error_code ec;
    // A publish without an atomic exchange that stopped between its two
    // renames left the earlier results aside: they go back first.
    const std::filesystem::path aside = root_ / (target_.filename().string() + ".earlier");
    if (!std::filesystem::exists(std::filesystem::symlink_status(target_, ec)) &&
        std::filesystem::is_directory(std::filesystem::symlink_status(aside, ec)))
        renameOrFail(aside, target_);
    // Removing an absent root is no error, so discard may be called when nothing was staged.
    std::filesystem::remove_all(root_, ec);
    if (ec) throw FileError("cannot remove " + root_.string() + ": " + ec.message());
}

void StagedFolder::create(const std::initializer_list<const char*>& subfolders) const {
    std::error_code ec;
    std::filesystem::create_directories(staged_, ec);
    // The first failure stays in ec and stops further folders from being made; folders already
    // there are no error.
    for (const char* sub : subfolders)
        if (!ec) std::filesystem::create_directories(staged_ / sub, ec);
    if (ec) throw FileError("cannot create " + staged_.string() + ": " + ec.message());
}

void StagedFolder::publish(const std::string& keep, const std::filesystem::path& keptAs) const {
    std::error_code ec;
    const bool hadTarget = std::filesystem::exists(std::filesystem::symlink_status(target_, ec));
    if (hadTarget) {
        // After an exchange the earlier results lie at staged_, inside the root, and are deleted
        // with it at the end.
        if (!exchange(staged_, target_)) {
            // No atomic exchange here: move the old results aside first.  A
            // crash in between leaves the new results in the staging root and
            // no half of either in place.
            const std::filesystem::path aside = root_ / (target_.filename().string() + ".earlier");
            renameOrFail(target_, aside);
            renameOrFail(staged_, target_);
        }
    } else {
        renameOrFail(staged_, target_);
    }
    // Asks for the swap to reach the disk before the earlier results are deleted below.
    syncFolder(target_.parent_path());
    if (!keep.empty()) {
        // Must come before the root is removed, since the file lies in it; the rename also needs
        // keptAs on the same file system.
        renameOrFail(root_ / keep, keptAs);
        syncFolder(keptAs.parent_path());
    }
    std::filesystem::remove_all(root_, ec);
    if (ec) throw FileError("the results are in place, but " + root_.string() + " could not be removed: " + ec.message());
}

}  // namespace host
