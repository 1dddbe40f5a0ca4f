// What a run is asked to do: the scenario, the slice of its realizations,
// the threads, and where progress goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/run/progress.h"

namespace host {

struct MpiContext;

struct RunOptions {
    std::optional<std::filesystem::path> scenarioFile;  // none: the built-in scenario
    std::optional<std::uint64_t> seed;                  // overrides run.seed
    int jobs = 1;
    int first = 1;  // first realization (1-based) of the shard
    int count = 0;  // realizations in the shard; 0: all from `first` on
    std::filesystem::path output = "Results";  // the results folder
    bool resume = false;
    bool fresh = false;  // discard an interrupted run of the folder instead of refusing to
    std::filesystem::path pluginDir;
    std::FILE* progress = nullptr;  // where progress goes; null: nowhere
    Progress::Style progressStyle = Progress::Style::none;
    std::vector<std::string> commandLine;  // as typed, for the manifest and the resume hint
    // Realizations first .. first + this - 1 keep their per-cell leakage for
    // the cell statistics (the journal grows by 160 kB for each).
    int cellRealizations = 1000;
    // The same for a placed study, whose cell-keeping realizations also keep
    // each cell's cumulative leakage at every report time for the result
    // maps (float32: 80 kB per report time each, 1 MB at 11 of them).
    int placedCellRealizations = 200;
    // And no more of them than keep this much of per-cell values at the
    // report times in the journal (a yearly study of 100 years keeps 8 MB
    // each: 50 realizations), so that the journal stays under about 500 MB.
    std::uint64_t placedCellBytes = 400ull << 20;
    // This process's place in an MPI job; null when it runs alone.
    const MpiContext* mpi = nullptr;
};

}  // namespace host
