// The result files of a subset-simulation study: its levels, where each
// realization stood in them, and what the realizations of the rare event
// are made of.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/run/subset_study.h"

namespace host {

// rare_event.csv: per level, its intermediate threshold (the target at the
// last), conditional probability, probability so far with its coefficient
// of variation, the chains' correlation factor and acceptance rate.
void writeRareEventLevels(const RareEventOutcome& outcome, const std::filesystem::path& file);

// rare_event_realizations.csv: per realization its level, chain, step in the
// chain, whether the chain moved to it, and the quantity's value.
void writeRareEventRealizations(const RareEventOutcome& outcome, const std::filesystem::path& file);

// exceedance_curve.csv: P(Y > y) from the levels.  Level i's states
// (conditioned on exceeding b_{i-1}), k-th largest value v, give
// P(Y > v) = P_{i-1} k / N for v in (b_{i-1}, b_i] (every v above b_{i-1} at
// the last level), P_{-1} = 1, b_{-1} = -infinity.
void writeExceedanceCurve(const RareEventOutcome& outcome, const std::filesystem::path& file);

// What the realizations of the event are made of, per drawn key: among the
// final level's realizations above the target, the shift of the key's median
// in its prior's quantiles (median of F(x) minus 0.5) and the
// Kolmogorov-Smirnov distance of F(x) from the uniform (F the key's prior
// distribution function), ranked by that distance.
struct KeyShift {
    std::string key;
    double medianShift = 0, ks = 0;
    std::size_t realizations = 0;
};
std::vector<KeyShift> rareEventDrivers(const RareEventOutcome& outcome, const std::vector<std::string>& keys);
// rare_event_drivers.csv: those rows, ranked.
void writeRareEventDrivers(const std::vector<KeyShift>& shifts, const std::filesystem::path& file);

}  // namespace host
