// The result maps of a placed study: Results/maps.nc (CF-1.8 NetCDF-4,
// (time, y, x) at the report times, coordinates in the site's CRS) and
// Results/maps/<variable>.tif (the last report time as GeoTIFF), from the
// per-cell values the journal keeps for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/study/scenario.h"
#include "host/study/site_maps.h"

namespace host {

class Journal;

// The variables, in the order written: brine_mean, brine_p10, brine_p50,
// brine_p90, co2_mean, co2_p10, co2_p50, co2_p90 (t, cumulative through
// each cell by that time, over the realizations that keep their cells) and
// co2_leak_probability (1, the share of all realizations in which the cell
// leaked CO2 by that time); maps.nc also holds `active`, the grid's 0/1 mask
// over (y, x), and fills the inactive cells of every variable.
const std::vector<std::string>& siteMapVariables();

// Writes maps.nc and maps/<variable>.tif into `folder` and appends their
// names (relative to it) to `written`.  `active` is the grid's active-cell
// mask (empty: all); `reportTimes` the report times in years.  Throws
// FileError naming the file.
void writeSiteMaps(const Journal& journal, const Scenario& scenario, const std::vector<unsigned char>& active,
                   const std::vector<double>& reportTimes, const std::filesystem::path& folder,
                   std::vector<std::string>& written);

}  // namespace host
