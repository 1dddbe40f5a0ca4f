#include "host/study/scenario.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>
#include <toml++/toml.h>
#include <vector>

#include "host/geo/crs.h"
#include "host/numerics/correlation.h"
#include "host/study/law_reader.h"
#include "host/study/injection.h"
#include "host/study/reservoir_states.h"
#include "host/util/double_text.h"
#include "pluginhost/plugin_layout.h"

namespace host {

namespace {

constexpr std::array<ParameterRule, parameterCount> rules = {{
#define SEALHOST_SPEC(name, section, key, kind, low, high, lowOpen, mayVary, unit) \
    {section, key, Kind::kind, low, high, lowOpen, mayVary, unit},
    SEALHOST_PARAMETERS(SEALHOST_SPEC)
#undef SEALHOST_SPEC
}};

constexpr std::array<std::string_view, 4> relPermModelNames = {"purcell", "brooks-corey",
                                                               "van-genuchten", "let"};
constexpr std::array<std::string_view, 3> dilationModelNames = {"none", "shear", "exponential"};
constexpr std::array<std::string_view, 5> samplingNames = {"random", "latin-hypercube", "sobol", "saltelli", "subset"};
constexpr std::array<std::string_view, 3> quantityNames = {"co2_tonnes", "brine_tonnes", "co2_fraction"};
constexpr std::array<std::string_view, 2> targetNames = {"mean", "exceedance"};
constexpr std::array<std::string_view, 3> plumeSourceNames = {"shape", "fitted", "analytic"};
constexpr std::array<std::string_view, 4> seriesFormNames = {"auto", "csv", "netcdf", "both"};

// Choice names and the number of the first one.
struct Choices {
    const std::string_view* names;
    int count;
    int first;
};

// plumefield's shape numbers as keys.
constexpr P shapeKeys[] = {P::pressureBuildup,        P::pressureDecayLength,       P::pressureDecayTime,
                           P::plumeSaturation,        P::plumeSaturationOffset,     P::plumeSaturationDecayLength,
                           P::plumeInitialRadius,     P::plumeGrowthRate,           P::plumeStartTime};

bool isInjectionKey(P p) {
    switch (p) {
#define SEALHOST_INJECTION_CASE(name, ...) case P::name:
        SEALHOST_INJECTION_PARAMETERS(SEALHOST_INJECTION_CASE)
#undef SEALHOST_INJECTION_CASE
        return true;
        default:
            return false;
    }
}

// The aquifer when the scenario leaves it out: the example site's
// (examples/opm: 200 mD, 100 m, porosity 0.2, the rock's 4.5e-5 per bar,
// residual brine 0.2); no rate, the shape keys.
Scenario withInjectionDefaults() {
    Scenario s;
    s[P::aquiferPermeability].a = 200;
    s[P::aquiferThickness].a = 100;
    s[P::aquiferPorosity].a = 0.2;
    s[P::aquiferCompressibility].a = 4.5e-4;
    s[P::aquiferResidualBrine].a = 0.2;
    return s;
}

Choices choicesOf(P p) {
    if (p == P::relPermModel) return {relPermModelNames.data(), 4, 1};
    if (p == P::sampling) return {samplingNames.data(), 5, 0};
    if (p == P::target) return {targetNames.data(), 2, 0};
    if (p == P::plumeSource) return {plumeSourceNames.data(), 3, 0};
    return {dilationModelNames.data(), 3, 0};
}

std::string rangeText(const ParameterRule& s) {
    std::string text(s.lowOpen ? "(" : "[");
    text.append(formatDouble(s.low)).append(", ").append(formatDouble(s.high)).append("]");
    if (!s.unit.empty()) text.append(" ").append(s.unit);
    return text;
}

// What a key's law may be: its range, and its names when it takes one.
LawKey lawKey(P p, const ParameterRule& s) {
    LawKey k;
    k.low = s.low;
    k.high = s.high;
    k.lowOpen = s.lowOpen;
    k.unit = s.unit;
    if (s.kind == Kind::boolean) k.boolean = true;
    if (s.kind == Kind::choice) {
        const Choices c = choicesOf(p);
        k.names.assign(c.names, c.names + c.count);
        k.firstName = c.first;
    }
    return k;
}

// Collects the file name and builds "file:line: key: message" texts.
class Reader {
public:
    Reader(std::string name, Scenario& scenario) : name_(std::move(name)), scenario_(scenario) {}

    [[noreturn]] void fail(int line, const std::string& key, const std::string& message) const {
        std::string text = name_;
        if (line > 0) text += ":" + std::to_string(line);
        text += ": " + key;
        if (line == 0) text += " (built-in value)";
        throw ScenarioError(text + ": " + message);
    }
    [[noreturn]] void fail(P p, const std::string& message) const {
        fail(scenario_.lines[static_cast<int>(p)], dottedKey(p), message + extremesNote(scenario_[p]));
    }

    // Where a check was made at a law's extremes that are not its written
    // bounds, which those are.
    static std::string extremesNote(const Distribution& d) {
        if (!d.truncated && !d.unbounded()) return {};
        auto shown = [](double x) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", x);
            return std::string(text);
        };
        return " (the law's extremes " + shown(d.lowest()) + " and " + shown(d.highest()) +
               (d.truncated ? ", its truncation bounds)" : ", its 1e-9 and 1 - 1e-9 quantiles)");
    }

    void readTable(const toml::table& root, bool requireAll) {
        std::array<bool, parameterCount> seen{};
        for (auto&& [sectionKey, sectionNode] : root) {
            const std::string section(sectionKey.str());
            const int sectionLine = static_cast<int>(sectionKey.source().begin.line);
            if (section == "reservoir") {
                readReservoir(sectionNode, sectionLine, seen);
                continue;
            }
            if (section == "thresholds") {
                readThresholds(sectionNode, sectionLine);
                continue;
            }
            if (section == "rare_event") {
                readRareEvent(sectionNode, sectionLine);
                continue;
            }
            if (section == "correlations") {
                readCorrelations(sectionNode, sectionLine);
                continue;
            }
            bool known = false;
            for (const ParameterRule& s : rules) known = known || s.section == section;
            if (!known)
                fail(sectionLine, section,
                     sectionNode.is_table() ? "unknown section" : "unknown key (keys belong in a [section])");
            const toml::table* table = sectionNode.as_table();
            if (!table) fail(sectionLine, section, "must be a table of keys, [" + section + "]");
            for (auto&& [key, node] : *table) {
                const int line = static_cast<int>(key.source().begin.line);
                const std::string dotted = section + "." + std::string(key.str());
                scenario_.keysSet.push_back(dotted);
                if (section == "run" && key.str() == "percentiles") {
                    readPercentiles(node, line);
                    continue;
                }
                if (section == "run" && key.str() == "start_date") {
                    readStartDate(node, line);
                    continue;
                }
                if (section == "site" && readOutlineKey(key.str(), node, line)) continue;
                if (section == "run" && key.str() == "timeseries") {
                    readSeriesForm(node, line);
                    continue;
                }
                if (section == "site" && readPlacement(key.str(), node, line)) continue;
                readKey(section, key.str(), node, line, seen);
            }
        }
        checkPlacement();
        settleInjection();
        checkCorrelations();
        checkRareEvent();
        if (requireAll)
            for (int i = 0; i < parameterCount; ++i)
                if (!seen[i] && !isInjectionKey(static_cast<P>(i))) fail(0, dottedKey(static_cast<P>(i)), "missing");
    }

    // One key of the parameter table, a number, a distribution or a map.
    void readKey(const std::string& section, std::string_view key, const toml::node& node, int line,
                 std::array<bool, parameterCount>& seen) {
        const std::string dotted = section + "." + std::string(key);
        std::optional<P> found;
        for (int i = 0; i < parameterCount; ++i)
            if (rules[i].section == section && rules[i].key == key) found = static_cast<P>(i);
        if (!found) fail(line, dotted, "unknown key");
        scenario_.lines[static_cast<int>(*found)] = line;
        scenario_.maps[static_cast<int>(*found)].clear();
        scenario_.mapVariables[static_cast<int>(*found)].clear();
        if (const toml::table* t = node.as_table(); t && t->contains("map"))
            scenario_[*found] = readMapValue(*found, *t, line, dotted);
        else
            scenario_[*found] = readValue(*found, rule(*found), node, line, dotted);
        seen[static_cast<int>(*found)] = true;
    }

    // A rate makes the field follow from the injection ("fitted" unless
    // injector.source says otherwise); "fitted" and "analytic" need one.
    void settleInjection() {
        Scenario& s = scenario_;
        const bool rateGiven = s.lines[static_cast<int>(P::injectionRate)] > 0 || s[P::injectionRate].highest() > 0;
        const bool sourceGiven = s.lines[static_cast<int>(P::plumeSource)] > 0;
        if (rateGiven && !sourceGiven) s[P::plumeSource].a = 1;
        if (s.physicalInjection() && !rateGiven)
            fail(P::plumeSource, std::string("\"") + std::string(choiceName(P::plumeSource, static_cast<int>(s.fixedValue(P::plumeSource)))) +
                                     "\" needs injector.rate_mt_per_year, the CO2 injected (Mt a year), and the [reservoir] aquifer");
        if (!s.physicalInjection() && rateGiven && sourceGiven)
            fail(P::injectionRate, "is not used with injector.source = \"shape\" (the shape keys give the field): "
                                   "leave it out, or use \"fitted\" or \"analytic\"");
        // The shape keys then give nothing: none is drawn, so that none
        // takes a column of the samples or a place in the ranking.
        if (s.physicalInjection())
            for (P p : shapeKeys) {
                Distribution fixed;
                fixed.a = s[p].lowest();
                s[p] = fixed;
            }
    }

    // Checks that tie several keys together, on the extremes of every
    // distribution (its bounds, its truncation, or for an unbounded law its
    // 1e-9 and 1 - 1e-9 quantiles, which its draws never pass), so that no
    // realization can draw a value outside them.
    void checkTogether() const {
        const Scenario& s = scenario_;
        // A mapped key's value is its map's scale: its range over the grid
        // comes from the map, once read; until then it is NaN, which makes
        // every comparison below false, so that the checks that need it wait
        // for checkMappedScenario.
        auto mappedRange = [&](P p, bool high) {
            if (!ranges_) return std::numeric_limits<double>::quiet_NaN();
            const MappedRange& r = (*ranges_)[static_cast<int>(p)];
            return high ? r.high : r.low;
        };
        auto lo = [&](P p) { return s.mapped(p) ? mappedRange(p, false) : s[p].lowest(); };
        auto hi = [&](P p) { return s.mapped(p) ? mappedRange(p, true) : s[p].highest(); };
        if (s.fixedValue(P::timeStep) > s.fixedValue(P::duration))
            fail(P::timeStep, "longer than run.duration");
        if (s.fixedValue(P::targetRelativeError) > 0) {
            // The study runs in blocks of run.realizations until the target
            // is met: only designs that extend do.
            const int sampling = static_cast<int>(s.fixedValue(P::sampling));
            if (sampling == 1 || sampling == 3)
                fail(P::targetRelativeError, std::string("a target needs a design that extends (\"random\" or \"sobol\"), not \"") +
                                                 std::string(choiceName(P::sampling, sampling)) + "\"");
            if (s.fixedValue(P::maxRealizations) < s.fixedValue(P::realizations))
                fail(P::maxRealizations, "below run.realizations, the size of the blocks the study runs in until "
                                         "run.target_relative_error is met");
            if (s.fixedValue(P::target) == 1 && s.thresholds.co2Tonnes.empty() && s.thresholds.co2Fractions.empty())
                fail(P::target, "\"exceedance\" needs a CO2 threshold ([thresholds] co2_tonnes or co2_fraction)");
        }
        if (s.fixedValue(P::sampling) != 0) {
            int drawn = 0;
            for (const Distribution& d : s.values) drawn += d.varies() ? 1 : 0;
            const std::string name(choiceName(P::sampling, static_cast<int>(s.fixedValue(P::sampling))));
            if (drawn == 0)
                fail(P::sampling, "\"" + name + "\" designs the draws of uncertain keys, but every key is fixed: "
                                  "give one a distribution, or use \"random\"");
            if (name == "saltelli" && !s.correlations.empty())
                fail(P::sampling, "a Saltelli design's Sobol indices assume independent keys, and [correlations] makes "
                                  "some of them dependent: use \"random\", \"latin-hypercube\" or \"sobol\", or "
                                  "leave out the correlations");
            // A Saltelli design of base N runs N (k + 3) realizations: the
            // matrices A and B and one for each of the k keys and the fields.
            // Its Sobol indices compare base points: one is none to compare.
            if (name == "saltelli" && s.fixedValue(P::realizations) < 2)
                fail(P::realizations, "a Saltelli design needs a base of at least 2 (its Sobol indices compare the "
                                      "base points), not 1");
            if (name == "saltelli" && s.fixedValue(P::realizations) * (drawn + 3) > 1e7)
                fail(P::realizations, "a Saltelli design of base " + formatDouble(s.fixedValue(P::realizations)) +
                                          " with " + std::to_string(drawn) + " drawn keys runs " +
                                          formatDouble(s.fixedValue(P::realizations) * (drawn + 3)) +
                                          " realizations, more than 10000000");
        }
        if (s.fixedValue(P::duration) / s.fixedValue(P::timeStep) > 1e6)
            fail(P::timeStep, "gives more than 1000000 time steps");
        if (s.fixedValue(P::thicknessMinimum) > s.fixedValue(P::thicknessMaximum))
            fail(P::thicknessMinimum, "above thickness.maximum");
        if (s.fixedValue(P::thicknessMaximum) >= lo(P::sealBaseDepth))
            fail(P::thicknessMaximum, "the seal would reach the surface: not below site.seal_base_depth");
        if (hi(P::residualBrineSaturation) + hi(P::residualCo2Saturation) >= 1)
            fail(P::residualCo2Saturation, "the two residual saturations must sum to less than 1");
        if (s.fixedValue(P::minPressure) >= s.fixedValue(P::maxPressure))
            fail(P::minPressure, "not below two_phase.max_pressure");
        const double extent = gridSide * s.fixedValue(P::cellSize);
        if (s.placed()) {
            // Coordinates of the site's CRS, from the grid's lower-left corner.
            const double x = s.fixedValue(P::injectorX) - s.originX, y = s.fixedValue(P::injectorY) - s.originY;
            const std::string grid = "outside the grid of 100 cells of site.cell_size from site.origin [" +
                                     formatDouble(s.originX) + ", " + formatDouble(s.originY) + "]";
            if (!(x >= 0 && x <= extent)) fail(P::injectorX, grid);
            if (!(y >= 0 && y <= extent)) fail(P::injectorY, grid);
        } else {
            for (P p : {P::injectorX, P::injectorY}) checkRange(rule(p), s.fixedValue(p), s.lines[static_cast<int>(p)], dottedKey(p));
            if (s.fixedValue(P::injectorX) > extent) fail(P::injectorX, "outside the grid of 100 cells of site.cell_size");
            if (s.fixedValue(P::injectorY) > extent) fail(P::injectorY, "outside the grid of 100 cells of site.cell_size");
        }
        if (hi(P::plumeSaturation) + hi(P::plumeSaturationOffset) > 1)
            fail(P::plumeSaturationOffset, "plume saturation plus offset exceeds 1");
        if (hi(P::densityMin) > lo(P::densityMode)) fail(P::densityMode, "below fractures.density_min");
        if (hi(P::densityMode) > lo(P::densityMax)) fail(P::densityMax, "below fractures.density_mode");
        if (hi(P::minHorizontalStress) > lo(P::maxHorizontalStress))
            fail(P::minHorizontalStress, "above stress.max_horizontal");
        // The fluid-property tables end at 60 MPa and cover 10 to 180 degC.
        // The key at fault is the build-up unless the hydrostatic pressure
        // alone is too high, or the depth is the one of the two the file set.
        const double hydrostatic = hydrostaticPressure(hi(P::brineDensity), hi(P::sealBaseDepth));
        if (s.physicalInjection()) checkInjectionPressure(hydrostatic, lo, hi);
        const double basePressure = hydrostatic + (s.physicalInjection() ? 0.0 : hi(P::pressureBuildup));
        if (basePressure > 60) {
            const bool depthAlone = hydrostatic > 60 || (s.lines[static_cast<int>(P::pressureBuildup)] == 0 &&
                                                         s.lines[static_cast<int>(P::sealBaseDepth)] > 0);
            const std::string reaches = "pressure at the base of the seal can reach " +
                                        formatDouble(roundedPressure(basePressure)) + " MPa, beyond the 60 MPa of "
                                        "the property tables: ";
            const std::string hydrostaticText = formatDouble(roundedPressure(hydrostatic)) + " MPa hydrostatic at ";
            if (depthAlone)
                fail(P::sealBaseDepth, reaches + hydrostaticText + formatDouble(hi(P::sealBaseDepth)) + " m plus " +
                                           formatDouble(hi(P::pressureBuildup)) + " MPa of injector.pressure_buildup");
            fail(P::pressureBuildup, reaches + "a build-up of " + formatDouble(hi(P::pressureBuildup)) + " MPa over " +
                                         hydrostaticText + "site.seal_base_depth " +
                                         formatDouble(hi(P::sealBaseDepth)) + " m");
        }
        const double coldest = lo(P::surfaceTemperature) +
                               lo(P::geothermalGradient) * (lo(P::sealBaseDepth) - s.fixedValue(P::thicknessMaximum));
        const double hottest = hi(P::surfaceTemperature) + hi(P::geothermalGradient) * hi(P::sealBaseDepth);
        if (coldest < 10)
            fail(P::surfaceTemperature, "the seal would be colder than the 10 degC of the property tables (" +
                                            formatDouble(coldest) + " degC)");
        if (hottest > 180)
            fail(P::geothermalGradient, "the seal would be hotter than the 180 degC of the property tables (" +
                                            formatDouble(hottest) + " degC)");
    }

    // The analytic build-up half a cell from the injector at the end, with
    // the values that raise it most, must keep the pressure within the
    // property tables' 60 MPa.
    template <class Low, class High>
    void checkInjectionPressure(double hydrostatic, const Low& lo, const High& hi) const {
        const Scenario& s = scenario_;
        InjectionInputs in;
        in.rateMtPerYear = hi(P::injectionRate);
        in.permeabilityMd = lo(P::aquiferPermeability);
        in.thicknessM = lo(P::aquiferThickness);
        in.porosity = lo(P::aquiferPorosity);
        in.compressibilityPerMPa = lo(P::aquiferCompressibility);
        in.residualBrine = hi(P::aquiferResidualBrine);
        if (!(in.rateMtPerYear > 0 && in.residualBrine < 1)) return;  // mapped ranges not yet known
        const double temperature = lo(P::surfaceTemperature) + lo(P::geothermalGradient) * lo(P::sealBaseDepth);
        const InjectionSolution solution(aquiferAt(in, std::min(hydrostatic, 60.0), temperature, hi(P::salinity)));
        const double buildup = solution.overpressure(0.5 * s.fixedValue(P::cellSize), s.fixedValue(P::duration));
        if (hydrostatic + buildup > 60)
            fail(P::injectionRate, "the analytic build-up at the injector reaches " + formatDouble(roundedPressure(buildup)) +
                                       " MPa over " + formatDouble(roundedPressure(hydrostatic)) +
                                       " MPa hydrostatic, beyond the 60 MPa of the property tables (the highest rate "
                                       "into the least permeable, thinnest aquifer of the scenario)");
    }

    static double hydrostaticPressure(double density, double depth) {
        return 0.101325 + density * 9.80665 * depth * 1e-6;
    }
    // To the kPa, for messages.
    static double roundedPressure(double mpa) { return std::round(mpa * 1000) / 1000; }

    void useRanges(const std::array<MappedRange, parameterCount>* ranges) { ranges_ = ranges; }

private:
    // A map file named in the scenario, relative to the scenario file's
    // folder; read (and checked) with the study's maps, so that a scenario
    // as run parses where its maps are not (merge).
    std::filesystem::path inputFile(const std::string& text) const {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(name_).parent_path();
        const std::filesystem::path base = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
        return (base / std::filesystem::path(text)).lexically_normal();
    }

    // [site] crs = "EPSG:n" or WKT, origin = [x0, y0], active = { map = "file" }.
    bool readPlacement(std::string_view key, const toml::node& node, int line) {
        if (key == "crs") {
            if (!node.is_string() || node.as_string()->get().empty())
                fail(line, "site.crs", "must be a coordinate reference system, e.g. \"EPSG:32631\" or a WKT string");
            try {
                const geo::Crs crs = geo::normaliseCrs(node.as_string()->get());
                if (!crs.projected)
                    fail(line, "site.crs", "must be a projected CRS in metres (the grid's cells are site.cell_size m "
                                           "squares), not " + geo::describeCrs(node.as_string()->get()));
            } catch (const geo::CrsError& e) {
                fail(line, "site.crs", e.what());
            }
            scenario_.crs = node.as_string()->get();
            scenario_.crsLine = line;
            return true;
        }
        if (key == "origin") {
            const toml::array* xy = node.as_array();
            std::optional<double> x, y;
            if (xy && xy->size() == 2 && xy->get(0)->is_number() && xy->get(1)->is_number()) {
                x = xy->get(0)->value<double>();
                y = xy->get(1)->value<double>();
            }
            if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y))
                fail(line, "site.origin", "must be [x0, y0], the grid's lower-left corner in site.crs");
            scenario_.originX = *x;
            scenario_.originY = *y;
            scenario_.originLine = line;
            return true;
        }
        if (key == "active") {
            const toml::table* t = node.as_table();
            const toml::node* file = t ? t->get("map") : nullptr;
            if (!t || t->size() != 1 || !file || !file->is_string() || file->as_string()->get().empty())
                fail(line, "site.active", "must be { map = \"file\" }, a map of 1 where the seal is modelled, 0 or no data where not");
            scenario_.activeMap = inputFile(file->as_string()->get());
            scenario_.activeLine = line;
            return true;
        }
        return false;
    }

    // { map = "file" } or { map = "file", scale = number or distribution }.
    Distribution readMapValue(P p, const toml::table& table, int line, const std::string& key) {
        if (!mayBeMapped(p))
            fail(line, key, "cannot be a map (site.seal_base_depth, thickness.mean, permeability.mean and "
                            "permeability.porosity can)");
        const toml::node* file = table.get("map");
        if (!file->is_string() || file->as_string()->get().empty()) fail(line, key, "map must be a file name");
        for (auto&& [k, v] : table)
            if (k.str() != "map" && k.str() != "scale" && k.str() != "variable")
                fail(line, key, "unknown key \"" + std::string(k.str()) + "\" of a map value (map, scale, variable)");
        scenario_.maps[static_cast<int>(p)] = inputFile(file->as_string()->get());
        if (const toml::node* variable = table.get("variable")) {
            if (!variable->is_string() || variable->as_string()->get().empty())
                fail(line, key, "variable must name the NetCDF variable to read, e.g. variable = \"thickness\"");
            scenario_.mapVariables[static_cast<int>(p)] = variable->as_string()->get();
        }
        Distribution scale;
        scale.a = 1;
        if (const toml::node* node = table.get("scale"))
            scale = readValue(p, scaleRule(p), *node, line, key + ".scale");
        return scale;
    }

    // The scale of a map: a positive factor, at most 100.
    static ParameterRule scaleRule(P p) {
        ParameterRule r = rule(p);
        r.low = 0;
        r.high = 100;
        r.lowOpen = true;
        r.unit = "";
        return r;
    }

    // A map needs the grid placed; the placement needs both keys.
    void checkPlacement() const {
        const Scenario& s = scenario_;
        for (int i = 0; i < parameterCount; ++i)
            if (!s.maps[i].empty() && !s.placed())
                fail(s.lines[i], dottedKey(static_cast<P>(i)),
                     "a map needs the grid placed: site.crs and site.origin (its lower-left corner)");
        if (!s.activeMap.empty() && !s.placed())
            fail(s.activeLine, "site.active", "a map needs the grid placed: site.crs and site.origin (its lower-left corner)");
        for (const auto& [line, key] : {std::pair{s.outlineProbabilitiesLine, "site.outline_probabilities"},
                                        std::pair{s.outlineCo2P90Line, "site.outline_co2_p90_tonnes"}})
            if (line != 0 && !s.placed())
                fail(line, key, "outlines need the grid placed: site.crs and site.origin (its lower-left corner)");
        if (s.placed() && s.originLine == 0)
            fail(s.crsLine, "site.crs", "needs site.origin = [x0, y0], the grid's lower-left corner in the CRS");
        if (!s.placed() && s.originLine != 0)
            fail(s.originLine, "site.origin", "needs site.crs, the coordinate reference system of the origin");
    }

    // [reservoir] states = "file" or ["file", ...], relative to the scenario
    // file; every file must be a regular file, which is checked without
    // opening it.  The section's other keys describe the aquifer (the
    // parameter table).
    void readReservoir(const toml::node& node, int sectionLine, std::array<bool, parameterCount>& seen) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "reservoir", "must be a table of keys, [reservoir]");
        for (auto&& [key, value] : *table) {
            const int line = static_cast<int>(key.source().begin.line);
            const std::string dotted = "reservoir." + std::string(key.str());
            scenario_.keysSet.push_back(dotted);
            if (key.str() != "states") {
                readKey("reservoir", key.str(), value, line, seen);  // the aquifer
                continue;
            }
            std::vector<const toml::node*> items;
            if (const toml::array* list = value.as_array()) {
                for (const toml::node& item : *list) items.push_back(&item);
            } else {
                items.push_back(&value);
            }
            const bool names = !items.empty() && std::all_of(items.begin(), items.end(), [](const toml::node* item) {
                return item->is_string() && !item->as_string()->get().empty();
            });
            if (!names) fail(line, dotted, "must be a file name or a list of file names");
            std::error_code ec;
            const std::filesystem::path folder = std::filesystem::path(name_).parent_path();
            const std::filesystem::path base = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
            std::vector<std::filesystem::path> files;
            for (const toml::node* item : items) {
                const std::string& text = item->as_string()->get();
                const std::filesystem::path file = (base / std::filesystem::path(text)).lexically_normal();
                if (const std::string what = notARegularFile(file); !what.empty())
                    fail(line, dotted, "\"" + text + "\": " + what + " (" + file.string() + ")");
                files.push_back(file);
            }
            scenario_.statesFiles = std::move(files);
            scenario_.statesLine = line;
        }
    }

    // [correlations] "section.key, section.key" = r, r in (-1, 1).
    void readCorrelations(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "correlations", "must be a table of \"key, key\" = rank correlation");
        scenario_.correlationsLine = sectionLine;
        scenario_.correlations.clear();
        for (auto&& [pair, value] : *table) {
            const int line = static_cast<int>(pair.source().begin.line);
            const std::string text(pair.str());
            const std::string where = "correlations.\"" + text + "\"";
            const auto comma = text.find(',');
            auto trimmed = [](std::string t) {
                const auto first = t.find_first_not_of(" \t"), last = t.find_last_not_of(" \t");
                return first == std::string::npos ? std::string() : t.substr(first, last - first + 1);
            };
            if (comma == std::string::npos)
                fail(line, where, "name two keys, \"section.key, section.key\"");
            const std::string a = trimmed(text.substr(0, comma)), b = trimmed(text.substr(comma + 1));
            const std::optional<P> first = keyNamed(a), second = keyNamed(b);
            if (!first) fail(line, where, "\"" + a + "\" is not a key");
            if (!second) fail(line, where, "\"" + b + "\" is not a key");
            if (*first == *second) fail(line, where, "a key is not correlated with itself");
            const std::optional<double> r = value.is_number() ? value.value<double>() : std::nullopt;
            if (!r || !(*r > -1 && *r < 1))
                fail(line, where, "must be a rank correlation between -1 and 1 (both excluded)");
            for (const RankCorrelation& c : scenario_.correlations)
                if ((c.first == *first && c.second == *second) || (c.first == *second && c.second == *first))
                    fail(line, where, "the pair is given twice");
            scenario_.correlations.push_back({*first, *second, *r, line});
        }
    }

    // Correlated keys must be drawn, and the correlations must be those of
    // some joint law: their normal correlations positive definite.
    void checkCorrelations() const {
        const Scenario& s = scenario_;
        if (s.correlations.empty()) return;
        for (const RankCorrelation& c : s.correlations)
            for (P p : {c.first, c.second})
                if (!s[p].varies())
                    fail(c.line, "correlations.\"" + dottedKey(c.first) + ", " + dottedKey(c.second) + "\"",
                         dottedKey(p) + " is fixed (" + formatDouble(s.fixedValue(p)) +
                             "): only keys drawn from a distribution can be correlated");
        const CorrelationMatrix m = correlationMatrix(s.correlations);
        const double smallest = smallestEigenvalue(m.normal);
        if (!(smallest > 1e-10)) {
            std::string keys;
            for (std::size_t i = 0; i < m.keys.size(); ++i) keys += (i ? ", " : "") + dottedKey(m.keys[i]);
            fail(s.correlationsLine, "correlations",
                 "these rank correlations belong to no joint law: the matrix of their normal correlations "
                 "2 sin(pi r / 6) over " + keys + " is not positive definite (smallest eigenvalue " +
                     formatDouble(std::round(smallest * 1e6) / 1e6) + "); weaken the correlations that contradict "
                     "each other");
        }
    }

    // [run] percentiles = [10, 50, 90]: ascending, each in (0, 100), at most
    // nine of them, each with a column name of its own that is neither p0
    // nor p100 (percentileLabel: four decimals).
    void readPercentiles(const toml::node& node, int line) {
        const toml::array* list = node.as_array();
        const char* what = "must be a list of ascending percentiles between 0 and 100, e.g. [10, 50, 90]";
        if (!list || list->empty() || list->size() > 9) fail(line, "run.percentiles", what);
        std::vector<double> fractions;
        for (const toml::node& item : *list) {
            const std::optional<double> v = item.is_number() ? item.value<double>() : std::nullopt;
            if (!v || !(*v > 0 && *v < 100) || (!fractions.empty() && *v / 100 <= fractions.back()))
                fail(line, "run.percentiles", what);
            const double label = percentileLabel(*v / 100);
            if (label <= 0 || label >= 100)
                fail(line, "run.percentiles",
                     formatDouble(*v) + " would be named p" + formatDouble(label) +
                         " in the tables, which name percentiles to 0.0001: give percentiles from 0.0001 to 99.9999");
            if (!fractions.empty() && label == percentileLabel(fractions.back()))
                fail(line, "run.percentiles",
                     formatDouble(fractions.back() * 100) + " and " + formatDouble(*v) + " would both be named p" +
                         formatDouble(label) + " in the tables, which name percentiles to 0.0001: give percentiles "
                         "that differ by at least that");
            fractions.push_back(*v / 100);
        }
        scenario_.percentiles = fractions;
    }

    // [run] start_date = "YYYY-MM-DD", a date of the proleptic Gregorian
    // calendar from year 1 to 9999.
    void readStartDate(const toml::node& node, int line) {
        const char* what = "must be a date \"YYYY-MM-DD\" (e.g. \"2025-01-01\"), the day injection starts";
        std::string text;
        if (const toml::date* d = node.as_date() ? &node.as_date()->get() : nullptr) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d->year, d->month, d->day);
            text = buf;
        } else if (node.is_string()) {
            text = node.as_string()->get();
        } else {
            fail(line, "run.start_date", what);
        }
        if (!validDate(text)) fail(line, "run.start_date", std::string(what) + ", not \"" + text + "\"");
        scenario_.startDate = text;
        scenario_.startDateLine = line;
    }

    static bool validDate(const std::string& t) {
        int y = 0, m = 0, d = 0;
        char tail = 0;
        if (t.size() != 10 || t[4] != '-' || t[7] != '-' || std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
            return false;
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
    }

    // [site] outline_probabilities = [0.01, 0.1, 0.5] (ascending, each in
    // (0, 1), at most nine; [] for none); outline_co2_p90_tonnes = t > 0.
    bool readOutlineKey(std::string_view key, const toml::node& node, int line) {
        if (key == "outline_probabilities") {
            const toml::array* list = node.as_array();
            const char* what = "must be a list of ascending probabilities between 0 and 1, e.g. [0.01, 0.1, 0.5]";
            if (!list || list->size() > 9) fail(line, "site.outline_probabilities", what);
            std::vector<double> levels;
            for (const toml::node& item : *list) {
                const std::optional<double> v = item.is_number() ? item.value<double>() : std::nullopt;
                if (!v || !(*v > 0 && *v < 1) || (!levels.empty() && *v <= levels.back()))
                    fail(line, "site.outline_probabilities", what);
                levels.push_back(*v);
            }
            scenario_.outlineProbabilities = levels;
            scenario_.outlineProbabilitiesLine = line;
            return true;
        }
        if (key == "outline_co2_p90_tonnes") {
            const std::optional<double> v = node.is_number() ? node.value<double>() : std::nullopt;
            if (!v || !(*v > 0 && *v <= 1e18))
                fail(line, "site.outline_co2_p90_tonnes",
                     "must be a number of tonnes in (0, 1e18]: the outline of the cells whose P90 of leaked CO2 exceeds it");
            scenario_.outlineCo2P90Tonnes = *v;
            scenario_.outlineCo2P90Line = line;
            return true;
        }
        return false;
    }

    // [run] timeseries = "auto", "csv", "netcdf" or "both".
    void readSeriesForm(const toml::node& node, int line) {
        const std::optional<std::string> name = node.value<std::string>();
        for (std::size_t i = 0; name && i < seriesFormNames.size(); ++i)
            if (*name == seriesFormNames[i]) {
                scenario_.timeseries = static_cast<SeriesForm>(i);
                return;
            }
        fail(line, "run.timeseries", "must be \"auto\", \"csv\", \"netcdf\" or \"both\"");
    }

    // [thresholds] co2_tonnes, brine_tonnes = a positive number or a list of
    // them; injected_co2_tonnes = a positive number; co2_fraction = fractions
    // in (0, 1] of the injected CO2 (which it needs).
    void readThresholds(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "thresholds", "must be a table of keys, [thresholds]");
        Thresholds& t = scenario_.thresholds;
        int fractionLine = 0;
        for (auto&& [key, value] : *table) {
            const int line = static_cast<int>(key.source().begin.line);
            const std::string name(key.str());
            const std::string dotted = "thresholds." + name;
            scenario_.keysSet.push_back(dotted);
            auto numbers = [&](double high, const char* what) {
                std::vector<const toml::node*> items;
                if (const toml::array* list = value.as_array())
                    for (const toml::node& item : *list) items.push_back(&item);
                else
                    items.push_back(&value);
                std::vector<double> v;
                for (const toml::node* item : items) {
                    const std::optional<double> x = item->is_number() ? item->value<double>() : std::nullopt;
                    if (!x || !(*x > 0) || *x > high) fail(line, dotted, std::string("must be ") + what);
                    v.push_back(*x);
                }
                if (v.empty()) fail(line, dotted, std::string("must be ") + what);
                // A threshold listed twice would give two identical rows of
                // exceedance.csv.
                for (std::size_t i = 1; i < v.size(); ++i)
                    if (std::find(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(i), v[i]) !=
                        v.begin() + static_cast<std::ptrdiff_t>(i))
                        fail(line, dotted, formatDouble(v[i]) + " is listed twice");
                return v;
            };
            if (name == "co2_tonnes") {
                t.co2Tonnes = numbers(1e18, "a positive number of tonnes or a list of them");
            } else if (name == "brine_tonnes") {
                t.brineTonnes = numbers(1e18, "a positive number of tonnes or a list of them");
            } else if (name == "co2_fraction") {
                t.co2Fractions = numbers(1, "a fraction in (0, 1] of the injected CO2 or a list of them");
                fractionLine = line;
            } else if (name == "injected_co2_tonnes") {
                if (value.is_array()) fail(line, dotted, "must be one positive number of tonnes");
                t.injectedCo2Tonnes = numbers(1e18, "one positive number of tonnes").front();
            } else {
                fail(line, dotted, "unknown key (co2_tonnes, brine_tonnes, co2_fraction, injected_co2_tonnes)");
            }
        }
        if (!t.co2Fractions.empty() && t.injectedCo2Tonnes == 0)
            fail(fractionLine, "thresholds.co2_fraction", "needs thresholds.injected_co2_tonnes, the mass it is a fraction of");
    }

    // [rare_event] quantity = "co2_tonnes" | "brine_tonnes" | "co2_fraction",
    // time_years, threshold, realizations_per_level, level_probability,
    // max_levels.
    void readRareEvent(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "rare_event", "must be a table of keys, [rare_event]");
        RareEvent& r = scenario_.rareEvent;
        r.given = true;
        r.line = sectionLine;
        for (auto&& [key, value] : *table) {
            const int line = static_cast<int>(key.source().begin.line);
            const std::string name(key.str());
            const std::string dotted = "rare_event." + name;
            scenario_.keysSet.push_back(dotted);
            auto number = [&](double low, double high, bool lowOpen, const char* what) {
                const std::optional<double> x = value.is_number() ? value.value<double>() : std::nullopt;
                if (!x || !(lowOpen ? *x > low : *x >= low) || !(*x <= high)) fail(line, dotted, std::string("must be ") + what);
                return *x;
            };
            auto whole = [&](double low, double high, const char* what) {
                if (!value.is_integer()) fail(line, dotted, std::string("must be ") + what);
                return static_cast<int>(number(low, high, false, what));
            };
            if (name == "quantity") {
                const std::string list = "\"co2_tonnes\", \"brine_tonnes\" or \"co2_fraction\"";
                if (!value.is_string()) fail(line, dotted, "must be " + list);
                const std::string& text = value.as_string()->get();
                std::size_t i = 0;
                while (i < quantityNames.size() && quantityNames[i] != text) ++i;
                if (i == quantityNames.size()) fail(line, dotted, "\"" + text + "\" is not " + list);
                r.quantity = static_cast<RareEvent::Quantity>(i);
            } else if (name == "time_years") {
                r.timeYears = number(0, 10000, true, "a time in years after the start, in (0, run.duration]");
            } else if (name == "threshold") {
                r.threshold = number(0, 1e18, true, "a positive number (tonnes, or a fraction of the injected CO2)");
            } else if (name == "realizations_per_level") {
                r.perLevel = whole(10, 1e6, "a whole number from 10 to 1000000");
            } else if (name == "level_probability") {
                r.levelProbability = number(0, 0.5, true, "a probability in (0, 0.5]");
            } else if (name == "max_levels") {
                r.maxLevels = whole(1, 50, "a whole number from 1 to 50");
            } else {
                fail(line, dotted,
                     "unknown key (quantity, time_years, threshold, realizations_per_level, level_probability, "
                     "max_levels)");
            }
        }
    }

    // The study a [rare_event] section asks for, and the section a subset
    // study needs.
    void checkRareEvent() const {
        const Scenario& s = scenario_;
        const RareEvent& r = s.rareEvent;
        const bool subset = s.fixedValue(P::sampling) == 4;
        if (r.given && !subset)
            fail(r.line, "rare_event", "is read by a subset-simulation study only: set run.sampling = \"subset\"");
        if (!subset) return;
        if (!r.given) fail(P::sampling, "\"subset\" estimates the probability of the event of a [rare_event] section, which is missing");
        if (!(r.threshold > 0)) fail(r.line, "rare_event.threshold", "missing: the value whose exceedance is rare");
        if (r.timeYears > s.fixedValue(P::duration))
            fail(r.line, "rare_event.time_years", "after the end of the run (run.duration " + formatDouble(s.fixedValue(P::duration)) + " years)");
        if (r.timeYears > 0) {
            bool onStep = false;
            for (int k = 1; k <= stepCount(s) && !onStep; ++k) onStep = std::fabs(stepTime(s, k) - r.timeYears) < 1e-9 * std::max(1.0, r.timeYears);
            if (!onStep) fail(r.line, "rare_event.time_years", "falls between time steps: give the end of one (run.time_step " + formatDouble(s.fixedValue(P::timeStep)) + " years)");
        }
        if (r.quantity == RareEvent::Quantity::co2Fraction) {
            if (s.thresholds.injectedCo2Tonnes == 0)
                fail(r.line, "rare_event.quantity", "\"co2_fraction\" needs thresholds.injected_co2_tonnes, the mass it is a fraction of");
            if (r.threshold > 1) fail(r.line, "rare_event.threshold", "a fraction of the injected CO2 is at most 1");
        }
        if (s.fixedValue(P::targetRelativeError) > 0)
            fail(P::targetRelativeError, "a subset-simulation study runs its levels to the threshold and states its own coefficient of variation: leave run.target_relative_error at 0");
    }

    Distribution readValue(P p, const ParameterRule& s, const toml::node& node, int line, const std::string& key) const {
        Distribution d;
        // A model or a switch may be a choice between its values.
        if (const toml::table* table = node.as_table(); table && s.kind != Kind::real && s.kind != Kind::integer) {
            if (!mayBeChosen(p))
                fail(line, key, "cannot vary between realizations (two_phase.model, permeability.fractured and "
                                "stress.dilation_model can be a choice)");
            return readLawAt(p, s, *table, line, key);
        }
        switch (s.kind) {
            case Kind::boolean:
                if (!node.is_boolean()) fail(line, key, "must be true or false");
                d.a = node.as_boolean()->get() ? 1 : 0;
                return d;
            case Kind::choice: {
                const Choices c = choicesOf(p);
                std::string list;
                for (int i = 0; i < c.count; ++i) list += (i ? ", \"" : "\"") + std::string(c.names[i]) + "\"";
                if (!node.is_string()) fail(line, key, "must be one of " + list);
                const std::string& text = node.as_string()->get();
                for (int i = 0; i < c.count; ++i)
                    if (c.names[i] == text) {
                        d.a = c.first + i;
                        return d;
                    }
                fail(line, key, "\"" + text + "\" is not one of " + list);
            }
            case Kind::integer: {
                // Compared as the exact integer: above 2^53 a double would
                // round it onto a neighbour inside the range.
                if (!node.is_integer()) fail(line, key, "must be a whole number");
                const std::int64_t v = node.as_integer()->get();
                const auto low = static_cast<std::int64_t>(s.low), high = static_cast<std::int64_t>(s.high);
                if (v < low || v > high) {
                    std::string message = std::to_string(v);
                    message.append(" is outside its range [").append(std::to_string(low)).append(", ");
                    message.append(std::to_string(high)).append("]");
                    if (!s.unit.empty()) message.append(" ").append(s.unit);
                    fail(line, key, message);
                }
                d.a = static_cast<double>(v);
                return d;
            }
            case Kind::real:
                break;
        }
        if (node.is_number()) {
            d.a = node.value<double>().value();
            // The injector's place is checked against the grid, which may be
            // placed in a CRS, once every key is read.
            if (p != P::injectorX && p != P::injectorY) checkRange(s, d.a, line, key);
            return d;
        }
        const toml::table* table = node.as_table();
        if (!table) fail(line, key, "must be a number" + std::string(s.mayVary ? " or a distribution" : ""));
        if (!s.mayVary) fail(line, key, "must be a number; it cannot vary between realizations");
        return readLawAt(p, s, *table, line, key);
    }

    Distribution readLawAt(P p, const ParameterRule& s, const toml::table& table, int line, const std::string& key) const {
        LawKey law = lawKey(p, s);
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(name_).parent_path();
        law.folder = std::filesystem::absolute(folder.empty() ? "." : folder, ec);
        try {
            return readLaw(table, law);
        } catch (const LawError& e) {
            fail(line, key, e.what());
        }
    }

    void checkRange(const ParameterRule& s, double v, int line, const std::string& key) const {
        const bool aboveLow = s.lowOpen ? v > s.low : v >= s.low;
        if (!aboveLow || !(v <= s.high))
            fail(line, key, formatDouble(v) + " is outside its range " + rangeText(s));
    }

    std::string name_;
    Scenario& scenario_;
    const std::array<MappedRange, parameterCount>* ranges_ = nullptr;
};

Scenario parseInto(Scenario scenario, std::string_view text, const std::string& name, bool requireAll) {
    scenario.name = name;
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        std::ostringstream message;
        message << name << ":" << e.source().begin.line << ": " << e.description();
        throw ScenarioError(message.str());
    }
    Reader reader(name, scenario);
    reader.readTable(root, requireAll);
    reader.checkTogether();
    return scenario;
}

}  // namespace

const ParameterRule& rule(P p) { return rules[static_cast<int>(p)]; }

bool injectionKey(P p) { return isInjectionKey(p); }

bool mayBeMapped(P p) {
    return p == P::sealBaseDepth || p == P::thicknessMean || p == P::permeabilityMean || p == P::porosity;
}

CorrelationMatrix correlationMatrix(const std::vector<RankCorrelation>& correlations) {
    CorrelationMatrix m{{}, SymmetricMatrix(0), SymmetricMatrix(0)};
    auto place = [&](P p) {
        for (std::size_t i = 0; i < m.keys.size(); ++i)
            if (m.keys[i] == p) return i;
        m.keys.push_back(p);
        return m.keys.size() - 1;
    };
    for (const RankCorrelation& c : correlations) {
        place(c.first);
        place(c.second);
    }
    m.normal = SymmetricMatrix(m.keys.size());
    m.rank = SymmetricMatrix(m.keys.size());
    for (const RankCorrelation& c : correlations) {
        m.normal.set(place(c.first), place(c.second), normalCorrelationOfRank(c.rank));
        m.rank.set(place(c.first), place(c.second), c.rank);
    }
    return m;
}

bool mayBeChosen(P p) { return p == P::relPermModel || p == P::fractured || p == P::dilationModel; }

bool Scenario::anyMap() const {
    if (!activeMap.empty()) return true;
    for (const std::filesystem::path& m : maps)
        if (!m.empty()) return true;
    return false;
}

void checkMappedScenario(const Scenario& scenario, const std::array<MappedRange, parameterCount>& ranges) {
    Scenario copy = scenario;
    Reader reader(scenario.name, copy);
    reader.useRanges(&ranges);
    reader.checkTogether();
}

std::string dottedKey(P p) { return std::string(rule(p).section) + "." + std::string(rule(p).key); }

ValueNames valueNames(P p) {
    ValueNames v;
    if (rule(p).kind == Kind::boolean) v.names = {"false", "true"};
    if (rule(p).kind == Kind::choice) {
        const Choices c = choicesOf(p);
        v.names.assign(c.names, c.names + c.count);
        v.first = c.first;
    }
    return v;
}

std::optional<P> keyNamed(std::string_view dotted) {
    for (int i = 0; i < parameterCount; ++i)
        if (dottedKey(static_cast<P>(i)) == dotted) return static_cast<P>(i);
    return std::nullopt;
}

std::string_view choiceName(P p, int value) {
    const Choices c = choicesOf(p);
    const int i = value - c.first;
    return i >= 0 && i < c.count ? c.names[i] : std::string_view("?");
}

Scenario builtinScenario() {
    static const Scenario builtin = [] {
        Scenario s = parseInto(withInjectionDefaults(), builtinScenarioText(), "built-in scenario", true);
        s.keysSet.clear();  // the built-in scenario sets no key: each has its built-in value
        return s;
    }();
    return builtin;
}

Scenario parseScenario(std::string_view text, const std::string& name) {
    Scenario base = builtinScenario();
    base.lines.fill(0);
    return parseInto(base, text, name, false);
}

Scenario loadScenario(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    // Far above any scenario a person writes; a larger file is a mistake (a
    // data file given in its place), and reading it whole would only eat memory.
    constexpr std::uintmax_t largest = 16 * 1024 * 1024;
    const auto refuse = [&](const std::string& reason) {
        return ScenarioError(file.string() + ": cannot use it as a scenario file: " + reason);
    };

    // The type and size come first, so that a folder, a device or a named
    // pipe is never opened: reading /dev/zero or a FIFO would not end.
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (ec) throw refuse(ec.message());
    switch (status.type()) {
        case fs::file_type::regular:
            break;
        case fs::file_type::directory:
            throw refuse("it is a folder, not a file");
        case fs::file_type::character:
        case fs::file_type::block:
            throw refuse("it is a device, not a regular file");
        case fs::file_type::fifo:
            throw refuse("it is a named pipe (FIFO), not a regular file");
        case fs::file_type::socket:
            throw refuse("it is a socket, not a regular file");
        default:
            throw refuse("it is not a regular file");
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) throw refuse(ec.message());
    if (size > largest)
        throw refuse("it is " + std::to_string(size) + " bytes, larger than the 16 MiB a scenario file may have");

    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw refuse(std::error_code(errno, std::generic_category()).message());
    // Read to the end but never more than one byte past the limit, in case
    // the file grew since its size was taken.
    std::string text;
    text.reserve(static_cast<std::size_t>(size));
    char chunk[65536];
    while (text.size() <= largest && stream.read(chunk, sizeof chunk).gcount() > 0) {
        const std::size_t room = static_cast<std::size_t>(largest + 1 - text.size());
        text.append(chunk, std::min(static_cast<std::size_t>(stream.gcount()), room));
    }
    if (stream.bad()) throw refuse(std::error_code(errno, std::generic_category()).message());
    if (text.size() > largest) throw refuse("it grew past the 16 MiB a scenario file may have while it was read");
    return parseScenario(text, file.string());
}

namespace {

// A fixed value as the scenario file writes it.
std::string fixedText(P p, double v) {
    switch (rule(p).kind) {
        case Kind::boolean:
            return v != 0 ? "true" : "false";
        case Kind::choice:
            return '"' + std::string(choiceName(p, static_cast<int>(v))) + '"';
        case Kind::integer:
            return std::to_string(static_cast<long long>(v));
        case Kind::real:
            break;
    }
    return formatDouble(v);
}
void writeKey(std::ostream& out, const Scenario& scenario, P p);
void writeThresholds(std::ostream& out, const Thresholds& t);

void writePercentiles(std::ostream& out, const std::vector<double>& fractions) {
    out << "percentiles = [";
    for (std::size_t i = 0; i < fractions.size(); ++i)
        out << (i ? ", " : "") << formatDouble(std::round(fractions[i] * 1e6) / 1e4);
    out << "]\n";
}

}  // namespace

std::string_view quantityName(RareEvent::Quantity q) { return quantityNames[static_cast<std::size_t>(q)]; }

std::string formatScenario(const Scenario& scenario) {
    std::ostringstream out;
    out << "# Scenario as run by sealhost; `sealhost run` on this file repeats the run.\n";
    std::string_view section;
    // The injection keys are written only where the field follows from
    // the injection: the rate and source at the end of [injector], the
    // aquifer in [reservoir].
    const bool injection = scenario.physicalInjection();
    for (int i = 0; i < parameterCount; ++i) {
        const P p = static_cast<P>(i);
        const ParameterRule& s = rule(p);
        if (isInjectionKey(p)) continue;
        if (s.section != section) {
            if (section == "run") {
                writePercentiles(out, scenario.percentiles);
                if (scenario.startDateLine != 0 || scenario.placed())
                    out << "start_date = " << toml::value<std::string>(scenario.startDate) << "\n";
                if (scenario.timeseries != SeriesForm::automatic)
                    out << "timeseries = \"" << seriesFormNames[static_cast<std::size_t>(scenario.timeseries)] << "\"\n";
            }
            if (section == "injector" && injection)
                for (P k : {P::injectionRate, P::plumeSource}) writeKey(out, scenario, k);
            out << (section.empty() ? "\n[" : "\n[") << s.section << "]\n";
            section = s.section;
        }
        if (s.section == "site" && s.key == "cell_size" && scenario.placed()) {
            out << "crs = " << toml::value<std::string>(scenario.crs) << "\norigin = [" << formatDouble(scenario.originX)
                << ", " << formatDouble(scenario.originY) << "]\n";
            if (!scenario.activeMap.empty())
                out << "active = { map = " << toml::value<std::string>(scenario.activeMap.string()) << " }\n";
            out << "outline_probabilities = [";
            for (std::size_t k = 0; k < scenario.outlineProbabilities.size(); ++k)
                out << (k ? ", " : "") << formatDouble(scenario.outlineProbabilities[k]);
            out << "]\n";
            if (scenario.outlineCo2P90Tonnes > 0)
                out << "outline_co2_p90_tonnes = " << formatDouble(scenario.outlineCo2P90Tonnes) << "\n";
        }
        writeKey(out, scenario, p);
    }
    if (!scenario.statesFiles.empty() || injection) out << "\n[reservoir]\n";
    if (injection)
        for (P k : {P::aquiferPermeability, P::aquiferThickness, P::aquiferPorosity, P::aquiferCompressibility,
                    P::aquiferResidualBrine})
            writeKey(out, scenario, k);
    if (!scenario.statesFiles.empty()) {
        toml::array files;
        for (const std::filesystem::path& file : scenario.statesFiles) files.push_back(file.string());
        out << "states = " << files << "\n";
    }
    writeThresholds(out, scenario.thresholds);
    if (const RareEvent& r = scenario.rareEvent; r.given) {
        out << "\n[rare_event]\nquantity = \"" << quantityName(r.quantity) << "\"\n";
        if (r.timeYears > 0) out << "time_years = " << formatDouble(r.timeYears) << "\n";
        out << "threshold = " << formatDouble(r.threshold) << "\nrealizations_per_level = " << r.perLevel
            << "\nlevel_probability = " << formatDouble(r.levelProbability) << "\nmax_levels = " << r.maxLevels << "\n";
    }
    if (!scenario.correlations.empty()) {
        out << "\n[correlations]\n";
        for (const RankCorrelation& c : scenario.correlations)
            out << '"' << dottedKey(c.first) << ", " << dottedKey(c.second) << "\" = " << formatDouble(c.rank) << "\n";
    }
    return out.str();
}

namespace {

void writeKey(std::ostream& out, const Scenario& scenario, P p) {
    const ParameterRule& s = rule(p);
    const Distribution& d = scenario[p];
    const int i = static_cast<int>(p);
    {
        out << s.key << " = ";
        if (scenario.mapped(p)) {
            out << "{ map = " << toml::value<std::string>(scenario.maps[i].string());
            if (!scenario.mapVariables[i].empty())
                out << ", variable = " << toml::value<std::string>(scenario.mapVariables[i]);
            out << ", scale = ";
        }
        out << (d.varies() ? formatLaw(d, lawKey(p, s)) : fixedText(p, d.a));
        if (scenario.mapped(p)) out << " }";
        out << "\n";
    }
}

void writeThresholds(std::ostream& out, const Thresholds& t) {
    if (t.any() || t.injectedCo2Tonnes > 0) {
        auto list = [&](const char* key, const std::vector<double>& v) {
            if (v.empty()) return;
            out << key << " = [";
            for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << formatDouble(v[i]);
            out << "]\n";
        };
        out << "\n[thresholds]\n";
        list("co2_tonnes", t.co2Tonnes);
        list("brine_tonnes", t.brineTonnes);
        if (t.injectedCo2Tonnes > 0) out << "injected_co2_tonnes = " << formatDouble(t.injectedCo2Tonnes) << "\n";
        list("co2_fraction", t.co2Fractions);
    }
}

}  // namespace

int stepCount(const Scenario& scenario) {
    const double n = std::ceil(scenario.fixedValue(P::duration) / scenario.fixedValue(P::timeStep) - 1e-9);
    return n < 1 ? 1 : static_cast<int>(n);
}

double stepTime(const Scenario& scenario, int step) {
    if (step >= stepCount(scenario)) return scenario.fixedValue(P::duration);
    return step * scenario.fixedValue(P::timeStep);
}

std::vector<int> reportSteps(const Scenario& s) {
    const int steps = stepCount(s);
    const double interval = s.fixedValue(P::reportInterval);
    std::vector<int> keep;
    for (int k = 1; k <= steps; ++k) {
        const double t = stepTime(s, k);
        if (k == steps || std::fabs(t / interval - std::round(t / interval)) < 1e-9) keep.push_back(k - 1);
    }
    return keep;
}

}  // namespace host
