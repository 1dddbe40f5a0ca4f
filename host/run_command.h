// The run command of sealhost: a scenario's realizations through the
// plug-ins into a results folder that is whole, the run's own, and able to
// survive an interruption.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/progress.h"

namespace host {

// Exit codes of the commands.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // a plug-in is missing, not ready or failed; files not writable; folder busy
inline constexpr int exitBadInput = 2;  // bad scenario file, options or result files to merge

struct RunOptions {
    std::optional<std::filesystem::path> scenarioFile;  // none: the built-in scenario
    std::optional<std::uint64_t> seed;                  // overrides run.seed
    int jobs = 1;
    int first = 1;  // first realization (1-based) of the shard
    int count = 0;  // realizations in the shard; 0: all from `first` on
    bool resume = false;
    std::filesystem::path pluginDir;
    std::FILE* progress = nullptr;  // where progress goes; null: nowhere
    Progress::Style progressStyle = Progress::Style::none;
    std::vector<std::string> commandLine;  // as typed, for the manifest and the resume hint
    // Realizations first .. first + this - 1 keep their per-cell leakage for
    // the cell statistics (the journal grows by 160 kB for each).
    int cellRealizations = 1000;
};

// Runs a scenario in the working directory into Results/ (built in
// Results.partial/ and put in place when complete), prints the summary on
// `out`; errors go to `err`.  Returns the exit code (128 + signal when
// stopped by SIGINT or SIGTERM).
int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
