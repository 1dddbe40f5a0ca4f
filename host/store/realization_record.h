// What one finished realization leaves: its series over the time steps, the
// per-cell leakage the maps need, and the values the summary reports.
#pragma once

#include <cstdint>
#include <vector>

namespace host {

// Realized fields outside the range of real rocks (bits of `warnings`).
enum FieldWarning : std::uint32_t {
    permeabilityAboveRockRange = 1u << 0,  // a cell above 1e5 mD (100 darcy)
    porosityAboveOne = 1u << 1,            // matrix plus fracture porosity of a cell above 1
    // Outside the seal model's range: the pressure at the base of the seal
    // above the minimum horizontal stress in a cell at some step (the seal
    // would fracture, which the model does not represent), or above
    // two_phase.max_pressure (where the flow library clamps the brine
    // pressure, so the flow is that of a lower pressure).
    basePressureAboveMinStress = 1u << 2,
    basePressureAboveMaxPressure = 1u << 3,
};
inline constexpr double highestRockPermeability = 1e5;  // mD

struct RealizationRecord {
    int realization = 0;
    std::uint32_t warnings = 0;
    double co2Density = 0;           // kg/m3 at the reservoir's state
    double co2Solubility = 0;        // mol/kg
    double highestPermeability = 0;  // mD, over the cells (matrix plus fractures)
    // Per step: flows summed over the cells (t/yr, upward positive) and their
    // integral over the steps (t).
    std::vector<double> brineFlow, co2Flow, cumulativeBrine, cumulativeCo2;
    // Per cell, leaked by the end of the run (t); empty when the realization
    // is not one of those the cell maps keep.
    std::vector<double> cellBrine, cellCo2;
    // One bit per cell: the cell leaked free-phase CO2 (cumulative CO2 > 0).
    std::vector<std::uint8_t> co2Leaks;
    // What the realization was made of, as samples.csv lists it: the values
    // of the study's drawn keys, then its field summaries.
    std::vector<double> inputs;
    // Of a placed study (JournalIdentity::mapTimes report times), for the
    // result maps: a CO2-leak bitmap per report time (every realization),
    // and, of those that keep their cells, the cumulative brine and CO2 of
    // each cell at each report time (t, time-major), empty otherwise.
    std::vector<std::uint8_t> mapLeaks;
    std::vector<float> mapBrine, mapCo2;

    bool keepsCells() const { return !cellBrine.empty(); }
};

}  // namespace host
