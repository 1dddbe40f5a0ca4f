// What a study's realizations say about its inputs, written from the journal:
//   samples.csv      each realization's drawn values and field summaries;
//   sensitivity.csv  per report time, output and drawn key, the rank
//                    measures (Spearman with its 95 % interval, SRRC, PRCC),
//                    the rank regression's R^2 and the moment-independent
//                    delta with its bootstrap interval (of a Saltelli design
//                    over its A and B rows, its independent draws); with one
//                    held whole, first-order and total Sobol indices of the
//                    output and of its log10 with bootstrap 95 % intervals
//                    (the fields a factor too); per threshold, the regional
//                    sensitivity of its exceedance (Kolmogorov-Smirnov
//                    distance and p-value, shift of the median);
//   exceedance.csv   per report time and threshold, the probability that
//                    the cumulative leak exceeds it, with its Wilson 95 %
//                    interval (over the independent draws, as the
//                    statistics).
// A merge writes them the same way from the shards' records.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/results/drivers.h"
#include "host/results/series_tables.h"
#include "host/study/scenario.h"
#include "host/study/study_design.h"

namespace host {

class Journal;

// What the summary prints of them.
struct AnalysisFacts {
    struct Ranked {
        std::string input;
        double spearman, low, high;
    };
    std::vector<Ranked> co2Ranking;  // final time, by |Spearman|, strongest first
    double co2RSquared = 0;
    // Correlated keys ([correlations]) share their effect: what is said
    // beside the ranking.
    std::string sharedEffect;
    bool sobol = false;  // first-order and total indices of the final CO2
    std::vector<std::string> sobolInputs;
    std::vector<double> sobolFirst, sobolTotal;
    struct Exceeded {
        std::string quantity, criterion;
        double threshold, probability, low, high;
    };
    std::vector<Exceeded> finalExceedance;
    DriverTable co2Drivers;                          // final time
    std::vector<ExceedanceDrivers> exceedanceDrivers;  // final time, per threshold
    std::vector<int> aboveInjected;  // realizations that leaked more CO2 than was injected
    std::vector<std::string> warnings;
};

// The realizations the journal holds that are independent draws of the
// study's inputs (StudyDesign::independentDraw), ascending: all of them but
// a Saltelli design's mixed rows.  The statistics, the exceedance and the
// rank measures are over these.
std::vector<int> independentRealizations(const Journal& journal, const StudyDesign& design);

// samples.csv.  `statesNames`: the states files' names, for the states_file
// column of an ensemble; each row ends in the realization's `extra` columns.
void writeSamples(const Journal& journal, const std::vector<SampleColumn>& columns,
                  const std::vector<std::string>& statesNames, const std::filesystem::path& file,
                  const RealizationColumns& extra = {});
// Reads samples.csv back (merge): the inputs of each realization, in file
// order; throws FileError naming the file and line.
struct SampleRows {
    std::vector<std::string> header;
    std::vector<int> realizations;
    std::vector<std::vector<double>> inputs;
};
SampleRows readSamples(const std::filesystem::path& file, std::size_t inputCount);

// sensitivity.csv and exceedance.csv (the latter only with thresholds);
// `times` are the report times' step indices (0-based) and years.
AnalysisFacts writeAnalysis(const Journal& journal, const Scenario& scenario, const StudyDesign& design,
                            const std::vector<int>& reportSteps, const std::vector<double>& stepTimes,
                            const std::filesystem::path& folder, std::vector<std::string>& written);

// The warnings of `facts` for the summary and run.json, the realizations
// that leaked more CO2 than was injected among them.
std::vector<std::string> analysisWarnings(const AnalysisFacts& facts, const Scenario& scenario);

}  // namespace host
