// A results folder built beside its final place and put there only when it
// is complete, as git does with its lock files: "Results" is built as
// "Results.partial/Results" and then exchanged with the old "Results" in one
// rename, so at every moment "Results" is either the earlier complete
// results or the new complete ones, never a mix.
#pragma once

#include <filesystem>
#include <string>

namespace host {

class StagedFolder {
public:
    // `target`: the folder the results end in ("Results"); `suffix` names the
    // staging root beside it (a merge stages apart from an interrupted run);
    // `stagedName` the folder built in it (default: the target's name; a run
    // builds "Results", where the plug-ins write their reports).
    explicit StagedFolder(const std::filesystem::path& target, const std::string& suffix = ".partial",
                          const std::string& stagedName = {});

    const std::filesystem::path& target() const { return target_; }
    // "Results.partial": the staging root; it also holds the journal.
    const std::filesystem::path& root() const { return root_; }
    // "Results.partial/Results": where the results are built.
    const std::filesystem::path& staged() const { return staged_; }

    bool exists() const;
    // Throws FileError when the target cannot be replaced by the staged
    // folder: a mount point (a volume of its own, as containers mount), or
    // anything but a folder.  Checked before the work, not after it.
    void checkPlacement() const;
    // Removes the staging root and everything in it, after putting back
    // earlier results a stopped publish left aside in it.
    void discard() const;
    // Creates root() and staged() (with the given subfolders of it).
    void create(const std::initializer_list<const char*>& subfolders) const;
    // Puts staged() in place of target() and removes the staging root with
    // the earlier results; with `keep`, the file of that name in the root
    // (the journal) is moved to `keptAs` first, once the results are in
    // place.  Throws FileError with the system's reason.
    void publish(const std::string& keep = {}, const std::filesystem::path& keptAs = {}) const;

private:
    std::filesystem::path target_, root_, staged_;
};

}  // namespace host
