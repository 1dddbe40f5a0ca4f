// The maps of a placed site, read once per study and carried onto the seal
// grid: the keys whose value is a map (seal base depth, thickness and
// permeability means, porosity) and the active-cell mask.  Shared read-only
// by every thread of the run.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/geo/resample.h"
#include "host/study/scenario.h"

namespace host {

// One map on the grid.
struct GridMap {
    P key{};                          // the key it is the value of
    std::filesystem::path file;
    std::string digest;               // of the file's contents, "sha256:..."
    std::vector<double> values;       // per cell; inactive cells hold the mean of the active ones
    double low = 0, high = 0;         // over the active cells, unscaled
    std::string mapping;              // "bilinear" / "area-weighted" per axis
};

struct SiteMaps {
    geo::GridFrame grid;                    // the seal grid in the site's CRS
    std::vector<GridMap> maps;              // in the scenario's order of keys
    std::filesystem::path activeFile;       // [site] active, if given
    std::string activeDigest;
    std::vector<unsigned char> active;      // per cell: 0 where a map has no data
    int activeCells = 0;

    // The map of `key`, or nullptr.
    const GridMap* of(P key) const;
    // Every map file read with its digest, in the order above (active last).
    std::vector<std::pair<std::filesystem::path, std::string>> files() const;
};

// The seal grid of a placed scenario in its CRS.
geo::GridFrame gridFrame(const Scenario& scenario);

// Reads and resamples every map of `scenario` (a placed one), and checks
// the scenario again with the mapped keys' ranges over the grid.  Throws
// ScenarioError naming the key and the file and what is wrong with it.
SiteMaps loadSiteMaps(const Scenario& scenario);

// A warning (without a "warning: " prefix) when the injector stands in an
// inactive cell, where the seal is not modelled, naming the cell; "" when
// its cell is active.
std::string injectorCellWarning(const Scenario& scenario, const SiteMaps& site);

}  // namespace host
