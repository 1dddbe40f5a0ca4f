/*
 * Collects the out-of-range flags and the fluid property ranges from the record heads of the held
 * realizations, and turns them into warning texts. summarizeHeads passes over the journal once,
 * fieldWarningLists rekeys its lists by kind, and fieldWarningTexts words such a map. The last
 * step needs no journal, so lists read back from a manifest serve as well as fresh ones. The kind
 * constants tie the steps together: a list stored under another key yields no text.
 */
#include "host/results/field_warnings.h"

#include <algorithm>
#include <cmath>

#include "host/results/series_tables.h"
#include "host/store/journal.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// Names the first ten numbers and counts the rest, so a warning stays short: 12 numbers give ten
// and then "and 2 more".
std::string listOf(const std::vector<int>& numbers) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > shown) text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

}  // namespace

FieldSummary summarizeHeads(const Journal& journal) {
    FieldSummary f;
    bool first = true;
    RealizationRecord head;
    for (int n : heldRealizations(journal)) {
        journal.readHead(n, head);
        if (first) {
            // The summary starts with zeros, which would stay as the minimum of positive
            // densities, so the first head sets both ends. With no realization held the zeros
            // remain.
            f.densityMin = f.densityMax = head.co2Density;
            f.solubilityMin = f.solubilityMax = head.co2Solubility;
            first = false;
        }
        f.densityMin = std::min(f.densityMin, head.co2Density);
        f.densityMax = std::max(f.densityMax, head.co2Density);
        f.solubilityMin = std::min(f.solubilityMin, head.co2Solubility);
        f.solubilityMax = std::max(f.solubilityMax, head.co2Solubility);
        // The flags are bits of one mask, so a realization can enter several lists. The highest
        // permeability is taken from flagged heads alone and stays 0 when none is flagged.
        if (head.warnings & permeabilityAboveRockRange) {
            f.permeability.push_back(n);
            f.highestPermeability = std::max(f.highestPermeability, head.highestPermeability);
        }
        if (head.warnings & porosityAboveOne) f.porosity.push_back(n);
        if (head.warnings & basePressureAboveMinStress) f.aboveMinStress.push_back(n);
        if (head.warnings & basePressureAboveMaxPressure) f.aboveMaxPressure.push_back(n);
    }
    return f;
}

// A kind without realizations gets no key, so callers must take a missing kind as an empty list.
std::map<std::string, std::vector<int>> fieldWarningLists(const FieldSummary& f) {
    std::map<std::string, std::vector<int>> lists;
    if (!f.permeability.empty()) lists[permeabilityWarning] = f.permeability;
    if (!f.porosity.empty()) lists[porosityWarning] = f.porosity;
    if (!f.aboveMinStress.empty()) lists[minStressWarning] = f.aboveMinStress;
    if (!f.aboveMaxPressure.empty()) lists[maxPressureWarning] = f.aboveMaxPressure;
    return lists;
}

std::vector<std::string> fieldWarningTexts(const std::map<std::string, std::vector<int>>& lists,
                                           double highestPermeability, std::size_t held) {
    // Gives the lambda something to return by reference for a missing kind; a list local to it
    // would be gone once it returns.
    static const std::vector<int> none;
    const auto listed = [&](const char* kind) -> const std::vector<int>& {
        const auto it = lists.find(kind);
        return it == lists.end() ? none : it->second;
    };
    const std::vector<int>& permeability = listed(permeabilityWarning);
    const std::vector<int>& porosity = listed(porosityWarning);
    std::vector<std::string> w;
    if (!permeability.empty())
        w.push_back(std::to_string(permeability.size()) + " of " + std::to_string(held) +
                    " realizations have seal cells above 1e5 mD (highest " + formatDouble(highestPermeability) +
                    " mD), beyond the range of real rocks: realizations " + listOf(permeability) +
                    "; check the fracture parameters");
    if (!porosity.empty())
        w.push_back(std::to_string(porosity.size()) + " of " + std::to_string(held) +
                    " realizations have seal cells whose matrix and fracture porosity add up to more than 1: "
                    "realizations " + listOf(porosity));
    const auto share = [&](const std::vector<int>& list) {
        // Rounds to a tenth of a percent: 1 of 3 gives 333.3, rounded to 333, then 33.3. The
        // division needs held above 0, which holds when the lists come from the held realizations,
        // as share is called for non-empty lists alone.
        return std::to_string(list.size()) + " of " + std::to_string(held) + " realizations (" +
               formatDouble(std::round(1000.0 * static_cast<double>(list.size()) / static_cast<double>(held)) / 10) +
               " %)";
    };
    if (const std::vector<int>& above = listed(minStressWarning); !above.empty())
        w.push_back(share(above) +
                    " are outside the seal model's range: the pressure at the base of the seal rises above the "
                    "minimum horizontal stress (stress.min_horizontal) in some cells (samples.csv, "
                    "cells_above_min_stress), where the seal would fracture; their leakage is underestimated by a "
                    "model without seal fracturing: realizations " + listOf(above));
    if (const std::vector<int>& above = listed(maxPressureWarning); !above.empty())
        w.push_back(share(above) +
                    " are outside the seal model's range: the pressure at the base of the seal rises above "
                    "two_phase.max_pressure in some cells (samples.csv, cells_above_max_pressure), where the brine "
                    "pressure is clamped to it, so their leakage is underestimated: realizations " + listOf(above));
    return w;
}

}  // namespace host
