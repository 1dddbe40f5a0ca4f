// The summary a run prints: the study, the reservoir's CO2 properties, the
// leakage statistics at the report times, their Monte Carlo error, warnings
// and where the time went.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "host/results/series_tables.h"
#include "host/results/study_analysis.h"
#include "host/study/plugin_times.h"
#include "host/study/scenario.h"
#include "host/study/study_design.h"

namespace host {

struct SummaryFacts {
    int firstRealization = 0, lastRealization = 0;
    std::size_t held = 0;
    bool targetMet = false;  // a study that stopped at its target error
    int jobs = 1, ranks = 1;
    double densityMin = 0, densityMax = 0, solubilityMin = 0, solubilityMax = 0;
    std::vector<StatisticsRow> rows;  // at the report times, the last one last
    std::vector<double> percentiles = defaultPercentiles;  // of the rows, 0..1
    std::vector<std::string> warnings;
    std::vector<std::string> notes;   // inputs named in the summary (reservoir states)
    double wallSeconds = 0;
    RunTimes times;
    AnalysisFacts analysis;
};

// Relative standard error above which the summary warns about the mean.
inline constexpr double meanErrorLimit = 0.10;

void printSummary(std::ostream& out, const Scenario& s, const SummaryFacts& f);

// Warnings for a mean (at the last time) whose relative standard error is
// above the limit, with about how many realizations would bring it under
// (of a Saltelli design, how many A and B rows, and the base that gives
// them).
std::vector<std::string> meanErrorWarnings(const StatisticsRow& last, Sampling sampling = Sampling::random);

// "realizations 1-200 of 200", or for a study that stopped at its target
// "realizations 1-1500, stopped at its target after 1500 (at most 20000)".
std::string realizationsText(const Scenario& s, const SummaryFacts& f);

}  // namespace host
