// What drives a study's leakage, from the realizations held: the rank
// measures, the moment-independent delta, the variance-based indices of the
// raw quantity and of its log10 (of a whole Saltelli design), which of them
// to trust for the output and why, and the regional sensitivity of each
// threshold's exceedance.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/numerics/given_data.h"
#include "host/numerics/sensitivity.h"

namespace host {

// log10 of a leaked mass takes this floor (tonnes, one kilogram) for a
// realization that leaked nothing.
inline constexpr double log10FloorTonnes = 1e-3;

// Above this share of the variance held by the largest 1 % of the
// realizations the raw variance-based indices describe those few
// realizations, not the study.
inline constexpr double tailDominance = 0.25;

// One drawn key (or the fields factor) and its measures for one output; NaN
// where a measure does not apply.
struct DriverRow {
    std::string input;
    Correlation spearman{};
    IndexEstimate delta{}, first{}, total{}, logFirst{}, logTotal{};
};

// The input name in sensitivity.csv of the delta of a reference input
// without effect (a random permutation of the realizations): the level a key
// that does not act shows at the study's size.
inline constexpr const char* noEffectReference = "reference_without_effect";

// The measure the summary ranks by.
enum class LeadingMeasure { none, spearman, delta, total };

struct DriverTable {
    std::vector<DriverRow> rows;     // sorted by the leading measure, strongest first
    LeadingMeasure leading = LeadingMeasure::none;
    std::string reason;              // why that measure leads
    double rSquared = 0;
    std::size_t independent = 0;     // realizations of independent draws (delta, ranks)
    std::size_t base = 0;            // Saltelli base N, 0 without variance-based indices
    double topShare = 0;             // of the variance, held by the largest 1 %
    bool noneLeaked = false;         // the output is 0 in every realization
    IndexEstimate noEffect{};        // delta of the reference input without effect
    // Indices whose interval is wider than the index, or a set of totals
    // whose lower bounds sum beyond 1: what they are and about how many
    // realizations (of a Saltelli design: the base) would resolve them.
    std::vector<std::string> unresolved;
    // Keys whose delta interval reaches the delta of the input without effect.
    std::vector<std::string> indistinct;
};

// The share of the sum of squared deviations from the mean held by the
// largest 1 % of `values` (at least one); NaN for fewer than 2 or a
// constant set.
double topPercentVarianceShare(const std::vector<double>& values);

// log10 of each value, floored at log10FloorTonnes.
std::vector<double> log10Floored(const std::vector<double>& values);

// Chooses the leading measure, sorts `t.rows` by it and lists the unresolved
// indices; `quantity` names the output ("CO2").
void rankDrivers(DriverTable& t, const std::string& quantity);

// The regional sensitivity of one threshold at the final time.
struct ExceedanceDrivers {
    std::string quantity, criterion;  // "co2", "co2_tonnes 1000"
    double tonnes = 0;
    std::size_t above = 0, below = 0;
    std::vector<std::pair<std::string, RegionalSensitivity>> keys;  // by KS distance, strongest first
};

}  // namespace host
