// The result files of a subset-simulation study: its levels, where each
// realization stood in them, and what the realizations of the rare event
// are made of.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/results/series_tables.h"
#include "host/results/timeseries_netcdf.h"
#include "host/run/subset_study.h"

namespace host {

// rare_event.csv: per level, its intermediate threshold (the target at the
// last), conditional probability, probability so far with its coefficient
// of variation, the chains' correlation factor and acceptance rate.
void writeRareEventLevels(const RareEventOutcome& outcome, const std::filesystem::path& file);

// The level and chain of every realization, as the last columns of
// timeseries.csv and samples.csv.
RealizationColumns levelAndChain(const RareEventOutcome& outcome);

// The same as numbers, for timeseries.nc.
RealizationPlaces levelAndChainNumbers(const RareEventOutcome& outcome);

// rare_event_realizations.csv: per realization what the other files do not
// say: its step in the chain and whether the chain moved to it.
void writeRareEventRealizations(const RareEventOutcome& outcome, const std::filesystem::path& file);

// exceedance.csv of a subset study: one row, the probability of the event
// from the levels with its lognormal 95 % interval, in the columns of a
// plain study's rows and one more, `estimate`, that says where it comes
// from.  `exceeding` counts the last level's realizations above the
// threshold, `realizations` those of every level.  `injectedTonnes` turns a
// fraction of the injected CO2 into tonnes.
void writeRareEventExceedance(const RareEventOutcome& outcome, double injectedTonnes,
                              const std::filesystem::path& file);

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
