// run.json: what a results folder holds and how it was made.  Written last,
// so a folder whose manifest says "complete" is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct Manifest {
    std::string kind = "run";  // "run" or "merge"
    bool complete = false;
    bool partial = false;      // a merge that leaves out realizations (--partial)
    std::string scenarioName;
    std::optional<std::string> scenarioFile;  // absolute; none for the built-in scenario
    std::string scenarioDigest;  // of scenario.toml as written
    // Of the study: the scenario with its input files by content (the same as
    // scenarioDigest without input files); shards of one study share it.
    std::string studyDigest;
    // Dotted names of the keys the scenario file (or --seed) set; every other
    // key kept its built-in value.  None in an older driver's manifest.
    std::optional<std::vector<std::string>> keysSet;
    // The unit of each scenario key that has one (dotted name, unit).
    std::vector<std::pair<std::string, std::string>> keyUnits;
    std::uint64_t seed = 0;
    int realizationsTotal = 0;                      // of the study (run.realizations)
    // A study that stopped at its target error: run.max_realizations, the
    // most it could have run (realizationsTotal is then what it ran); 0
    // otherwise.
    int realizationsAtMost = 0;
    // A Saltelli design: its base N and the rows of each base point (A, B
    // and one mixed row per factor); the A and B rows are the independent
    // draws the statistics are over.  0 for other designs.
    int saltelliBase = 0, saltelliRowsPerBase = 0;
    std::vector<std::pair<int, int>> ranges;        // realizations held, [first, last]
    int timeSteps = 0;
    double durationYears = 0;
    std::vector<std::string> commandLine;
    std::string driverVersion;
    std::vector<std::pair<std::string, double>> plugins;  // name, version reported
    std::string startTime, endTime, host;
    int jobs = 1, ranks = 1;
    std::vector<std::string> warnings;
    // What the summary says of the model behind the study and how far it
    // holds: which source gave the field below the seal and its bias against
    // a reservoir simulator (none for an older driver's manifest).
    std::vector<std::string> modelNotes;
    // Realizations whose fields left the range of real rocks, by kind, and
    // the highest seal permeability among them (mD; 0 when none).
    std::map<std::string, std::vector<int>> fieldWarnings;
    double highestPermeability = 0;
    // Inputs named by file and digest (reservoir states).
    std::vector<std::pair<std::string, std::string>> inputFiles;
    // Every result file beside run.json by name, with the digest of its bytes.
    std::vector<std::pair<std::string, std::string>> resultFiles;
    std::vector<std::string> shards;  // merged results: the input folders
    std::string sampling = "random";  // run.sampling
    // A study that stops at a target error: the target, what it is of, the
    // error reached and whether it was met (limit 0: no target).
    double targetLimit = 0, targetReached = 0;
    std::string targetOf;
    bool targetMet = false;
    // A subset-simulation study's estimate (levels 0: none): the event, the
    // probability with its coefficient of variation and 95 % interval, the
    // levels and realizations it took and how it ended ("reached",
    // "max_levels", "stalled").
    struct RareEventEstimate {
        std::string quantity;
        double threshold = 0, probability = 0, cov = 0, low = 0, high = 0;
        int levels = 0, realizations = 0;
        std::string end;
    } rareEvent;
    // The columns of samples.csv after "realization": name, unit.
    std::vector<std::pair<std::string, std::string>> sampleColumns;

    int held() const;
    // The study digest, or the scenario digest of a manifest that has none.
    const std::string& study() const { return studyDigest.empty() ? scenarioDigest : studyDigest; }
};

// Digests of the named files of `folder`, for Manifest::resultFiles.
std::vector<std::pair<std::string, std::string>> digestsOf(const std::filesystem::path& folder,
                                                           const std::vector<std::string>& names);
// The first file of `folder` whose bytes are not those `m` lists, as a
// message naming it and both digests; empty when all match.
std::string alteredResultFile(const Manifest& m, const std::filesystem::path& folder);

// Sorted realization numbers as [first, last] runs.
std::vector<std::pair<int, int>> rangesOf(const std::vector<int>& sortedNumbers);

// Throws FileError with the system's reason.
void writeManifest(const Manifest& m, const std::filesystem::path& file);
// Throws FileError naming the file and what is wrong with it.
Manifest readManifest(const std::filesystem::path& file);

inline constexpr const char* manifestName = "run.json";

}  // namespace host
