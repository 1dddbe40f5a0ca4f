// Per-cell results: the leakage map of one realization (brine_map.csv) and
// the per-cell statistics over the realizations of a run
// (cell_statistics.csv), both at the end of the run.
#pragma once

#include <filesystem>

namespace host {

class Journal;

// Cumulative brine and CO2 leaked through each cell in `realization`.
void writeBrineMap(const Journal& journal, int realization, int gridSide, double cellSize,
                   const std::filesystem::path& file);

// Per cell: P50 and P90 of the cumulative brine and CO2 over the realizations
// that keep their cells (all of a run up to the journal's cell limit), and
// the fraction of all realizations in which the cell leaked free-phase CO2.
void writeCellStatistics(const Journal& journal, int gridSide, double cellSize, const std::filesystem::path& file);

}  // namespace host
