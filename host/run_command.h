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

#include "host/journal.h"
#include "host/progress.h"
#include "host/reservoir_states.h"
#include "host/scenario.h"

namespace host {

// Exit codes of the commands.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;   // a plug-in is missing, not ready or failed; files not writable; folder busy
inline constexpr int exitBadInput = 2;  // bad scenario file, options or result files to merge

struct MpiContext;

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
    // This process's place in an MPI job; null when it runs alone.
    const MpiContext* mpi = nullptr;
};

// A study checked and ready to run: the scenario, its reservoir states, the
// realizations of this run and the identity its journal carries.
struct PreparedStudy {
    Scenario scenario;
    std::string scenarioText;  // as run, every key: Results/scenario.toml
    std::vector<ReservoirStates> states;
    int first = 1, count = 0, jobs = 1;
    JournalIdentity identity;
};

// Checks the scenario and options completely, touching nothing; returns 0 or
// the exit code, with the message on `err`.
int prepareStudy(const RunOptions& options, PreparedStudy& study, std::ostream& err);

// Runs a scenario in the working directory into Results/ (built in
// Results.partial/ and put in place when complete), prints the summary on
// `out`; errors go to `err`.  Returns the exit code (128 + signal when
// stopped by SIGINT or SIGTERM).
int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host
