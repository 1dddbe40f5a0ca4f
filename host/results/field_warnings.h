// Realizations whose fields leave the range of real rocks (seal cells above
// 1e5 mD, matrix and fracture porosity above 1) or the seal model's range
// (seal-base pressure above the minimum horizontal stress or above
// two_phase.max_pressure), gathered from the heads of
// the journal's records, and the warnings a study prints and keeps in
// run.json about them.  A merge recomputes the warnings from its shards'
// lists.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace host {

class Journal;

inline constexpr const char* permeabilityWarning = "permeability_above_1e5_mD";
inline constexpr const char* porosityWarning = "porosity_above_1";
inline constexpr const char* minStressWarning = "base_pressure_above_min_horizontal_stress";
inline constexpr const char* maxPressureWarning = "base_pressure_above_max_pressure";

// The fluid properties a study drew, and its realizations out of range.
struct FieldSummary {
    std::vector<int> permeability, porosity;
    std::vector<int> aboveMinStress, aboveMaxPressure;  // outside the seal model's range
    double highestPermeability = 0;
    double densityMin = 0, densityMax = 0, solubilityMin = 0, solubilityMax = 0;
};

FieldSummary summarizeHeads(const Journal& journal);

// The lists of realizations by kind, as run.json keeps them.
std::map<std::string, std::vector<int>> fieldWarningLists(const FieldSummary& f);

// The warning texts of `lists` over `held` realizations.
std::vector<std::string> fieldWarningTexts(const std::map<std::string, std::vector<int>>& lists,
                                           double highestPermeability, std::size_t held);

}  // namespace host
