/*
 * Turns the map files a scenario names into per-cell arrays on the square seal grid, and stops
 * with a ScenarioError when a file, its values or their scaled range do not fit. loadSiteMaps
 * drives the work: it sets the grid, reads each key's map, then the optional mask, and every read
 * can only clear cells in the one shared active array. Once that array is final, the active cells
 * are counted, the inactive ones filled and the ranges checked, so these steps cannot be moved
 * ahead of the reads. Stored values stay unscaled; the scales enter only the checks here. The
 * injector warning and the file list are drawn from the finished result.
 */
#include "host/study/site_maps.h"

#include <algorithm>
#include <cmath>

#include "host/geo/crs.h"
#include "host/geo/map_reader.h"
#include "host/geo/units.h"
#include "host/study/reservoir_states.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"
#include "pluginhost/plugin_layout.h"

namespace host {

namespace {

// "file:line: key: message", as the scenario's other refusals.
[[noreturn]] void refuse(const Scenario& s, int line, const std::string& key, const std::string& message) {
    // A line of 0 or less is left out, giving "name: key: message".
    throw ScenarioError(s.name + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + key + ": " + message);
}

// The physical range of a mapped key, as the map's values must keep it.
geo::ValueRange valueRange(P p) {
    const ParameterRule& r = rule(p);
    geo::ValueRange range;
    // Any key but the first three falls through to "porosity", so another mappable key needs its
    // own branch here or its refusals will name the wrong quantity.
    range.quantity = p == P::sealBaseDepth     ? "seal base depth (m below the surface)"
                     : p == P::thicknessMean   ? "seal thickness"
                     : p == P::permeabilityMean ? "seal permeability"
                                                : "porosity";
    range.unit = std::string(r.unit);
    range.min = r.low;
    range.max = r.high;
    range.minExclusive = r.lowOpen;
    return range;
}

// The map of `file` on the grid, and the digest of the file's contents.
geo::ResampledMap readOnGrid(const Scenario& s, const std::filesystem::path& file, const std::string& variable,
                             const geo::GridFrame& grid, const geo::ValueRange& range, int line,
                             const std::string& key, std::string& digest, bool convert = true) {
    if (const std::string what = notARegularFile(file); !what.empty()) refuse(s, line, key, file.string() + ": " + what);
    try {
        // The digest has its own try, so that a failure to read the file is reported under the
        // scenario key like the others.
        digest = sha256DigestOfFile(file);
    } catch (const std::exception& e) {
        refuse(s, line, key, file.string() + ": " + e.what());
    }
    try {
        if (!variable.empty() && geo::mapFormat(file) != geo::MapFormat::netcdf)
            refuse(s, line, key, file.string() + ": variable = \"" + variable +
                                     "\" names a NetCDF variable, and the file is not NetCDF");
        geo::Raster raster = geo::readMap(file, {}, variable);
        // Units are converted before resampling because the range's limits are in the key's own
        // unit. The mask passes convert = false, having no unit to convert to.
        if (convert) geo::convertUnits(raster, range.unit, range.quantity);
        return geo::resample(raster, grid, range);
    } catch (const geo::MapError& e) {
        refuse(s, line, key, e.what());
    } catch (const geo::CrsError& e) {
        refuse(s, line, key, file.string() + ": " + e.what());
    }
}

// The seal's top, thickness.maximum above its base at the shallowest depth
// a realization can draw, must stay below the surface in every active cell:
// the refusal names the file, the cell and its depth.
void checkSealBelowSurface(const Scenario& s, const SiteMaps& site) {
    const GridMap* depth = site.of(P::sealBaseDepth);
    if (!depth) return;
    // The shallowest draw is the map's depth times the lowest scale. A base exactly at
    // thickness.maximum is refused too: a map of 50 m at scale 1 against a maximum of 80 m fails
    // at the first active cell.
    const double scale = s[P::sealBaseDepth].lowest(), thickest = s.fixedValue(P::thicknessMaximum);
    for (int c = 0; c < cellCount; ++c) {
        if (!site.active[c] || depth->values[c] * scale > thickest) continue;
        // Cells are numbered row by row from the grid's origin corner, so cell 0 at 100 m spacing
        // and origin x 430000 is centred at x 430050.
        const int column = c % gridSide, row = c / gridSide;
        const double x = site.grid.x0 + (column + 0.5) * site.grid.cellSize, y = site.grid.y0 + (row + 0.5) * site.grid.cellSize;
        refuse(s, s.lines[static_cast<int>(P::sealBaseDepth)], "site.seal_base_depth",
               depth->file.string() + ": at cell (column " + std::to_string(column) + ", row " + std::to_string(row) +
                   ") centred at x " + formatDouble(x) + ", y " + formatDouble(y) + " the seal's base is " +
                   formatDouble(depth->values[c]) + " m deep" +
                   (scale != 1 ? " in the map, " + formatDouble(depth->values[c] * scale) + " m at the scale " +
                                     formatDouble(scale)
                               : std::string()) +
                   ", not below the " + formatDouble(thickest) +
                   " m of thickness.maximum: the seal would reach the surface (is the map depth below the surface, "
                   "in metres, positive down?)");
    }
}

// The map of key p on the grid, its no-data cells made inactive; a map
// with no data over the whole grid is refused.
void readKeyMap(const Scenario& s, P p, SiteMaps& site) {
    const int i = static_cast<int>(p);
    GridMap m;
    const geo::ResampledMap read =
        readOnGrid(s, s.maps[i], s.mapVariables[i], site.grid, valueRange(p), s.lines[i], dottedKey(p), m.digest);
    // This looks at the map's own coverage, before it is merged with the others, so that a map of
    // the wrong place is named itself rather than blamed on the combination.
    if (std::count(read.active.begin(), read.active.end(), 1) == 0)
        refuse(s, s.lines[i], dottedKey(p),
               s.maps[i].string() + ": the map has no data over any cell of the grid (site.origin and " +
                   std::to_string(gridSide) + " cells of site.cell_size): is it the map of this site?");
    m.key = p;
    m.file = s.maps[i];
    m.values = read.values;
    m.mapping = read.mapping();
    site.maps.push_back(std::move(m));
    // A cell stays active only if every map has data there; the order of the maps does not matter.
    for (int c = 0; c < cellCount; ++c) site.active[c] &= read.active[c];
}

// The active-cell mask: 1 where the seal is modelled, 0 (or no data) where
// it is not.
void readActiveMask(const Scenario& s, SiteMaps& site) {
    site.activeFile = s.activeMap;
    geo::ValueRange range;
    range.quantity = "active-cell mask";
    range.min = 0;
    range.max = 1;
    const geo::ResampledMap mask =
        readOnGrid(s, s.activeMap, "", site.grid, range, s.activeLine, "site.active", site.activeDigest, false);
    for (int c = 0; c < cellCount; ++c)
        site.active[c] &= static_cast<unsigned char>(mask.active[c] && mask.values[c] >= 0.5);
}

// The number of active cells; none is refused, naming the mask or the
// first map.
void countActiveCells(const Scenario& s, SiteMaps& site) {
    site.activeCells = static_cast<int>(std::count(site.active.begin(), site.active.end(), 1));
    if (site.activeCells != 0) return;
    const bool mask = !s.activeMap.empty();
    // Without a mask, front() is valid here: the array starts all 1, so only a map can have
    // cleared it and the list is not empty.
    refuse(s, mask ? s.activeLine : s.lines[static_cast<int>(site.maps.front().key)],
           mask ? "site.active" : dottedKey(site.maps.front().key),
           mask ? "no cell of the grid is active: the mask and the maps' no-data cells leave none"
                : "no cell of the grid is active: the maps' no-data cells together cover all of it");
}

// The map's least and greatest value over the active cells; the inactive
// cells take the mean of the active ones, so that every array the plug-ins
// read stays physical where they do not flow.
void fillInactiveCells(const SiteMaps& site, GridMap& m) {
    // The first active cell sets both low and high, so the starting zeros never enter the range.
    double sum = 0, low = 0, high = 0;
    bool first = true;
    for (int c = 0; c < cellCount; ++c)
        if (site.active[c]) {
            const double v = m.values[c];
            sum += v;
            low = first ? v : std::min(low, v);
            high = first ? v : std::max(high, v);
            first = false;
        }
    // Needs activeCells to be counted and not zero, which countActiveCells has made sure of.
    const double mean = sum / site.activeCells;
    for (int c = 0; c < cellCount; ++c)
        if (!site.active[c]) m.values[c] = mean;
    m.low = low;
    m.high = high;
}

// The range the map reaches times every scale drawn, which must stay in
// the key's range.
MappedRange scaledRange(const Scenario& s, const GridMap& m) {
    const int i = static_cast<int>(m.key);
    const Distribution& scale = s.values[i];
    MappedRange r;
    // Pairs the least value with the lowest scale and the greatest with the highest. Porosity 0.6
    // with a scale of 1 to 2 reaches 0.6 to 1.2, and is refused although the map alone passes.
    r.low = m.low * scale.lowest();
    r.high = m.high * scale.highest();
    const ParameterRule& rl = rule(m.key);
    // An open lower limit refuses the limit itself; the upper limit is always allowed.
    const bool aboveLow = rl.lowOpen ? r.low > rl.low : r.low >= rl.low;
    if (aboveLow && r.high <= rl.high) return r;
    const std::string unit = rl.unit.empty() ? std::string() : std::string(" ").append(rl.unit);
    refuse(s, s.lines[i], dottedKey(m.key),
           m.file.string() + ": its values " + formatDouble(m.low) + " to " + formatDouble(m.high) + unit +
               " times the scale " +
               formatDouble(scale.lowest()) + " to " + formatDouble(scale.highest()) + " reach " +
               formatDouble(r.low) + " to " + formatDouble(r.high) + ", outside the range " +
               (rl.lowOpen ? "(" : "[") + formatDouble(rl.low) + ", " + formatDouble(rl.high) + "]");
}

}  // namespace

const GridMap* SiteMaps::of(P key) const {
    // The pointer leads into the maps vector and holds only while that vector is not changed.
    for (const GridMap& m : maps)
        if (m.key == key) return &m;
    return nullptr;
}

std::vector<std::pair<std::filesystem::path, std::string>> SiteMaps::files() const {
    std::vector<std::pair<std::filesystem::path, std::string>> out;
    for (const GridMap& m : maps) out.emplace_back(m.file, m.digest);
    if (!activeFile.empty()) out.emplace_back(activeFile, activeDigest);
    return out;
}

geo::GridFrame gridFrame(const Scenario& s) {
    geo::GridFrame grid;
    grid.x0 = s.originX;
    grid.y0 = s.originY;
    grid.cellSize = s.fixedValue(P::cellSize);
    grid.nx = grid.ny = gridSide;
    grid.crs = s.crs;
    return grid;
}

std::string injectorCellWarning(const Scenario& s, const SiteMaps& site) {
    const double size = site.grid.cellSize;
    // Offsets are floored to a cell and clamped to the grid, so an injector on the far edge, 10000
    // m at 100 m cells, takes index 99 rather than 100. An offset of 5500 m gives 55.
    auto index = [&](double offset) { return std::clamp(static_cast<int>(std::floor(offset / size)), 0, gridSide - 1); };
    const double x = s.fixedValue(P::injectorX), y = s.fixedValue(P::injectorY);
    const int column = index(x - site.grid.x0), row = index(y - site.grid.y0);
    if (site.active[static_cast<std::size_t>(row * gridSide + column)]) return "";
    return "injector.x, injector.y: the injector at x " + formatDouble(x) + ", y " + formatDouble(y) +
           " stands in cell (column " + std::to_string(column) + ", row " + std::to_string(row) +
           "), which is inactive (a map has no data there" + (site.activeFile.empty() ? "" : " or site.active is 0") +
           "): the seal is not modelled under the well, and the leakage there is left out";
}

SiteMaps loadSiteMaps(const Scenario& s) {
    SiteMaps site;
    site.grid = gridFrame(s);
    // Starts with every cell active, since the reads below only clear cells.
    site.active.assign(static_cast<std::size_t>(cellCount), 1);
    for (int i = 0; i < parameterCount; ++i)
        if (!s.maps[i].empty()) readKeyMap(s, static_cast<P>(i), site);
    if (!s.activeMap.empty()) readActiveMask(s, site);
    countActiveCells(s, site);
    // Indexed by key number; keys without a map keep their value-initialized entry.
    std::array<MappedRange, parameterCount> ranges{};
    for (GridMap& m : site.maps) {
        // Filling comes first because it sets the low and high that scaledRange multiplies.
        fillInactiveCells(site, m);
        ranges[static_cast<int>(m.key)] = scaledRange(s, m);
    }
    checkSealBelowSurface(s, site);
    // Runs last, when each mapped key has passed its own range check and all the ranges are known
    // together.
    checkMappedScenario(s, ranges);
    return site;
}

}  // namespace host
