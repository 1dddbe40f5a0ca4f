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
    std::string scenarioDigest;
    std::uint64_t seed = 0;
    int realizationsTotal = 0;                      // of the study (run.realizations)
    std::vector<std::pair<int, int>> ranges;        // realizations held, [first, last]
    int timeSteps = 0;
    double durationYears = 0;
    std::vector<std::string> commandLine;
    std::string driverVersion;
    std::vector<std::pair<std::string, double>> plugins;  // name, version reported
    std::string startTime, endTime, host;
    int jobs = 1, ranks = 1;
    std::vector<std::string> warnings;
    // Realizations whose fields left the range of real rocks, by kind.
    std::map<std::string, std::vector<int>> fieldWarnings;
    // Inputs named by file and digest (reservoir states).
    std::vector<std::pair<std::string, std::string>> inputFiles;
    std::vector<std::string> shards;  // merged results: the input folders

    int held() const;
};

// Sorted realization numbers as [first, last] runs.
std::vector<std::pair<int, int>> rangesOf(const std::vector<int>& sortedNumbers);

// Throws ResultsError with the system's reason.
void writeManifest(const Manifest& m, const std::filesystem::path& file);
// Throws ResultsError naming the file and what is wrong with it.
Manifest readManifest(const std::filesystem::path& file);

inline constexpr const char* manifestName = "run.json";

}  // namespace host
