// Per-cell results: the leakage map of one realization (brine_map.csv) and
// the per-cell statistics over the realizations of a run
// (cell_statistics.csv), both at the end of the run.
#pragma once

#include <filesystem>
#include <vector>

namespace host {

class Journal;

// Cumulative brine and CO2 leaked through each cell in `realization`.
// Cells whose `active` entry is 0 (a placed site's cells that are not
// modelled; empty: all active) have their values empty, as no data.
void writeBrineMap(const Journal& journal, int realization, int gridSide, double cellSize,
                   const std::filesystem::path& file, const std::vector<unsigned char>& active = {});

// Per cell: P50 and P90 of the cumulative brine and CO2 over the realizations
// that keep their cells (all of a run up to the journal's cell limit), and
// the fraction of all realizations in which the cell leaked free-phase CO2.
// Inactive cells as in writeBrineMap.
void writeCellStatistics(const Journal& journal, int gridSide, double cellSize, const std::filesystem::path& file,
                         const std::vector<unsigned char>& active = {});

}  // namespace host
