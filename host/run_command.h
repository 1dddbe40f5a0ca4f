// The run and merge commands of sealhost.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace host {

// Exit codes of the commands.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;  // a plug-in is missing, not ready or failed; files not writable
inline constexpr int exitBadInput = 2;  // bad scenario file, options or result files to merge

struct RunOptions {
    std::optional<std::filesystem::path> scenarioFile;  // none: the built-in scenario
    std::optional<std::uint64_t> seed;                  // overrides run.seed
    int jobs = 1;
    int first = 1;  // first realization (1-based) of the shard
    int count = 0;  // realizations in the shard; 0: all from `first` on
    std::filesystem::path pluginDir;
    std::FILE* progress = nullptr;  // where the progress bar goes; null: nowhere
};

// Runs a scenario in the working directory: creates Results/, Results/brine/
// and Results/input/, runs the realizations through the plug-ins, writes
// the CSVs and prints the summary on `out`; errors go to `err`.
int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err);

// Parses "FIRST:COUNT"; false when it is not two whole numbers >= 1.
bool parseShard(const std::string& text, int& first, int& count);

// Combines the time series of shards (files, or folders holding
// timeseries.csv) into `outputDir`/timeseries.csv and statistics.csv.
int mergeCommand(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& outputDir,
                 std::ostream& out, std::ostream& err);

}  // namespace host
