// The checks a scenario's keys must pass together once the whole file is
// read, and the messages that name the file, the line and the key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/numerics/correlation.h"
#include "host/study/hydrostatic.h"
#include "host/study/injection.h"
#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"
#include "pluginhost/plugin_layout.h"

namespace host::scenario_detail {

namespace {

// Where a check was made at a law's extremes that are not its written
// bounds, which those are.
std::string extremesNote(const Distribution& d) {
    if (!d.truncated && !d.unbounded()) return {};
    auto shown = [](double x) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", x);
        return std::string(text);
    };
    return " (the law's extremes " + shown(d.lowest()) + " and " + shown(d.highest()) +
           (d.truncated ? ", its truncation bounds)" : ", its 1e-9 and 1 - 1e-9 quantiles)");
}

std::string rangeText(const ParameterRule& s) {
    std::string text(s.lowOpen ? "(" : "[");
    text.append(formatDouble(s.low)).append(", ").append(formatDouble(s.high)).append("]");
    if (!s.unit.empty()) text.append(" ").append(s.unit);
    return text;
}

// To the kPa, for messages.
double roundedPressure(double mpa) { return std::round(mpa * 1000) / 1000; }

// The checks that tie several keys together, on the extremes of every
// distribution (its bounds, its truncation, or for an unbounded law its
// 1e-9 and 1 - 1e-9 quantiles, which its draws never pass), so that no
// realization can draw a value outside them.  Each step fails on the first
// fault it finds; the steps run in a fixed order.
class Together {
public:
    Together(const Faults& faults, const std::array<MappedRange, parameterCount>* ranges)
        : f_(faults), s_(faults.scenario()), ranges_(ranges) {}

    void check() const {
        checkStepLength();
        checkTarget();
        checkDesign();
        checkStepCount();
        checkOrderedSettings();
        checkInjectorOnGrid();
        checkOrderedLaws();
        checkPressure();
        checkTemperature();
    }

private:
    // A mapped key's value is its map's scale: its range over the grid comes
    // from the map, once read; until then it is NaN, which makes every
    // comparison false, so that the checks that need it wait for
    // checkMappedScenario.
    double mappedRange(P p, bool high) const {
        if (!ranges_) return std::numeric_limits<double>::quiet_NaN();
        const MappedRange& r = (*ranges_)[static_cast<int>(p)];
        return high ? r.high : r.low;
    }
    double lo(P p) const { return s_.mapped(p) ? mappedRange(p, false) : s_[p].lowest(); }
    double hi(P p) const { return s_.mapped(p) ? mappedRange(p, true) : s_[p].highest(); }
    double fixed(P p) const { return s_.fixedValue(p); }

    void checkStepLength() const {
        if (fixed(P::timeStep) > fixed(P::duration)) f_.fail(P::timeStep, "longer than run.duration");
    }

    void checkStepCount() const {
        if (fixed(P::duration) / fixed(P::timeStep) > 1e6) f_.fail(P::timeStep, "gives more than 1000000 time steps");
    }

    // The study runs in blocks of run.realizations until the target is met:
    // only designs that extend do.
    void checkTarget() const {
        if (!(fixed(P::targetRelativeError) > 0)) return;
        const Sampling sampling = s_.sampling();
        if (sampling == Sampling::latinHypercube || sampling == Sampling::saltelli)
            f_.fail(P::targetRelativeError, std::string("a target needs a design that extends (\"random\" or \"sobol\"), not \"") +
                                                std::string(choiceName(sampling)) + "\"");
        if (fixed(P::maxRealizations) < fixed(P::realizations))
            f_.fail(P::maxRealizations, "below run.realizations, the size of the blocks the study runs in until "
                                        "run.target_relative_error is met");
        if (s_.target() == Target::exceedance && s_.thresholds.co2Tonnes.empty() && s_.thresholds.co2Fractions.empty())
            f_.fail(P::target, "\"exceedance\" needs a CO2 threshold ([thresholds] co2_tonnes or co2_fraction)");
    }

    // A design other than "random" places the draws of the uncertain keys.
    void checkDesign() const {
        if (s_.sampling() == Sampling::random) return;
        int drawn = 0;
        for (const Distribution& d : s_.values) drawn += d.varies() ? 1 : 0;
        if (drawn == 0)
            f_.fail(P::sampling, "\"" + std::string(choiceName(s_.sampling())) +
                                     "\" designs the draws of uncertain keys, but every key is fixed: "
                                     "give one a distribution, or use \"random\"");
        if (s_.sampling() == Sampling::saltelli) checkSaltelli(drawn);
    }

    // A Saltelli design of base N runs N (k + 3) realizations: the matrices A
    // and B and one for each of the k keys and the fields.  Its Sobol indices
    // compare base points: one is none to compare.
    void checkSaltelli(int drawn) const {
        if (!s_.correlations.empty())
            f_.fail(P::sampling, "a Saltelli design's Sobol indices assume independent keys, and [correlations] makes "
                                 "some of them dependent: use \"random\", \"latin-hypercube\" or \"sobol\", or "
                                 "leave out the correlations");
        if (fixed(P::realizations) < 2)
            f_.fail(P::realizations, "a Saltelli design needs a base of at least 2 (its Sobol indices compare the "
                                     "base points), not 1");
        if (fixed(P::realizations) * (drawn + 3) > 1e7)
            f_.fail(P::realizations, "a Saltelli design of base " + formatDouble(fixed(P::realizations)) + " with " +
                                         std::to_string(drawn) + " drawn keys runs " +
                                         formatDouble(fixed(P::realizations) * (drawn + 3)) +
                                         " realizations, more than 10000000");
    }

    // Settings that must come in order: the seal's bounds below the surface,
    // the residual saturations, the pressure range of the two-phase tables.
    void checkOrderedSettings() const {
        if (fixed(P::thicknessMinimum) > fixed(P::thicknessMaximum)) f_.fail(P::thicknessMinimum, "above thickness.maximum");
        if (fixed(P::thicknessMaximum) >= lo(P::sealBaseDepth))
            f_.fail(P::thicknessMaximum, "the seal would reach the surface: not below site.seal_base_depth");
        if (hi(P::residualBrineSaturation) + hi(P::residualCo2Saturation) >= 1)
            f_.fail(P::residualCo2Saturation, "the two residual saturations must sum to less than 1");
        if (fixed(P::minPressure) >= fixed(P::maxPressure)) f_.fail(P::minPressure, "not below two_phase.max_pressure");
    }

    // The injector within the grid: from its lower-left corner, at the
    // origin of a placed grid (coordinates of the site's CRS) or at 0.
    void checkInjectorOnGrid() const {
        const double extent = gridSide * fixed(P::cellSize);
        const std::string outsideGrid = "outside the grid of " + std::to_string(gridSide) + " cells of site.cell_size";
        if (s_.placed()) {
            const double x = fixed(P::injectorX) - s_.originX, y = fixed(P::injectorY) - s_.originY;
            const std::string grid = outsideGrid + " from site.origin [" + formatDouble(s_.originX) + ", " +
                                     formatDouble(s_.originY) + "]";
            if (!(x >= 0 && x <= extent)) f_.fail(P::injectorX, grid);
            if (!(y >= 0 && y <= extent)) f_.fail(P::injectorY, grid);
            return;
        }
        for (P p : {P::injectorX, P::injectorY})
            f_.checkRange(rule(p), fixed(p), s_.lines[static_cast<int>(p)], dottedKey(p));
        if (fixed(P::injectorX) > extent) f_.fail(P::injectorX, outsideGrid);
        if (fixed(P::injectorY) > extent) f_.fail(P::injectorY, outsideGrid);
    }

    // Laws that must not overlap in the wrong order, at their extremes.
    void checkOrderedLaws() const {
        if (hi(P::plumeSaturation) + hi(P::plumeSaturationOffset) > 1)
            f_.fail(P::plumeSaturationOffset, "plume saturation plus offset exceeds 1");
        if (hi(P::densityMin) > lo(P::densityMode)) f_.fail(P::densityMode, "below fractures.density_min");
        if (hi(P::densityMode) > lo(P::densityMax)) f_.fail(P::densityMax, "below fractures.density_mode");
        if (hi(P::minHorizontalStress) > lo(P::maxHorizontalStress))
            f_.fail(P::minHorizontalStress, "above stress.max_horizontal");
    }

    // The fluid-property tables end at 60 MPa.  The key at fault is the
    // build-up unless the hydrostatic pressure alone is too high, or the
    // depth is the one of the two the file set.
    void checkPressure() const {
        const double hydrostatic = hydrostaticPressure(hi(P::brineDensity), hi(P::sealBaseDepth));
        if (s_.physicalInjection()) checkInjectionPressure(hydrostatic);
        const double basePressure = hydrostatic + (s_.physicalInjection() ? 0.0 : hi(P::pressureBuildup));
        if (!(basePressure > 60)) return;
        const bool depthAlone = hydrostatic > 60 || (s_.lines[static_cast<int>(P::pressureBuildup)] == 0 &&
                                                     s_.lines[static_cast<int>(P::sealBaseDepth)] > 0);
        const std::string reaches = "pressure at the base of the seal can reach " +
                                    formatDouble(roundedPressure(basePressure)) + " MPa, beyond the 60 MPa of "
                                    "the property tables: ";
        const std::string hydrostaticText = formatDouble(roundedPressure(hydrostatic)) + " MPa hydrostatic at ";
        if (depthAlone)
            f_.fail(P::sealBaseDepth, reaches + hydrostaticText + formatDouble(hi(P::sealBaseDepth)) + " m plus " +
                                          formatDouble(hi(P::pressureBuildup)) + " MPa of injector.pressure_buildup");
        f_.fail(P::pressureBuildup, reaches + "a build-up of " + formatDouble(hi(P::pressureBuildup)) + " MPa over " +
                                        hydrostaticText + "site.seal_base_depth " + formatDouble(hi(P::sealBaseDepth)) +
                                        " m");
    }

    // The analytic build-up half a cell from the injector at the end, with
    // the values that raise it most, must keep the pressure within the
    // property tables' 60 MPa.
    void checkInjectionPressure(double hydrostatic) const {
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
        const double buildup = solution.overpressure(0.5 * fixed(P::cellSize), fixed(P::duration));
        if (hydrostatic + buildup > 60)
            f_.fail(P::injectionRate, "the analytic build-up at the injector reaches " +
                                          formatDouble(roundedPressure(buildup)) + " MPa over " +
                                          formatDouble(roundedPressure(hydrostatic)) +
                                          " MPa hydrostatic, beyond the 60 MPa of the property tables (the highest "
                                          "rate into the least permeable, thinnest aquifer of the scenario)");
    }

    // The fluid-property tables cover 10 to 180 degC.
    void checkTemperature() const {
        const double coldest = lo(P::surfaceTemperature) +
                               lo(P::geothermalGradient) * (lo(P::sealBaseDepth) - fixed(P::thicknessMaximum));
        const double hottest = hi(P::surfaceTemperature) + hi(P::geothermalGradient) * hi(P::sealBaseDepth);
        if (coldest < 10)
            f_.fail(P::surfaceTemperature, "the seal would be colder than the 10 degC of the property tables (" +
                                               formatDouble(coldest) + " degC)");
        if (hottest > 180)
            f_.fail(P::geothermalGradient, "the seal would be hotter than the 180 degC of the property tables (" +
                                               formatDouble(hottest) + " degC)");
    }

    const Faults& f_;
    const Scenario& s_;
    const std::array<MappedRange, parameterCount>* ranges_;
};

// Whether time t ends one of the run's steps.
bool endsStep(const Scenario& s, double t) {
    for (int k = 1; k <= stepCount(s); ++k)
        if (std::fabs(stepTime(s, k) - t) < 1e-9 * std::max(1.0, t)) return true;
    return false;
}

}  // namespace

void Faults::fail(int line, const std::string& key, const std::string& message) const {
    std::string text = name_;
    if (line > 0) text += ":" + std::to_string(line);
    text += ": " + key;
    if (line == 0) text += " (built-in value)";
    throw ScenarioError(text + ": " + message);
}

void Faults::fail(P p, const std::string& message) const {
    fail(scenario_.lines[static_cast<int>(p)], dottedKey(p), message + extremesNote(scenario_[p]));
}

void Faults::checkRange(const ParameterRule& s, double v, int line, const std::string& key) const {
    const bool aboveLow = s.lowOpen ? v > s.low : v >= s.low;
    if (!aboveLow || !(v <= s.high)) fail(line, key, formatDouble(v) + " is outside its range " + rangeText(s));
}

// A map needs the grid placed; the placement needs both keys.
void checkPlacement(const Faults& f) {
    const Scenario& s = f.scenario();
    const char* unplaced = "a map needs the grid placed: site.crs and site.origin (its lower-left corner)";
    for (int i = 0; i < parameterCount; ++i)
        if (!s.maps[i].empty() && !s.placed()) f.fail(s.lines[i], dottedKey(static_cast<P>(i)), unplaced);
    if (!s.activeMap.empty() && !s.placed()) f.fail(s.activeLine, "site.active", unplaced);
    for (const auto& [line, key] : {std::pair{s.outlineProbabilitiesLine, "site.outline_probabilities"},
                                    std::pair{s.outlineCo2P90Line, "site.outline_co2_p90_tonnes"}})
        if (line != 0 && !s.placed())
            f.fail(line, key, "outlines need the grid placed: site.crs and site.origin (its lower-left corner)");
    if (s.placed() && s.originLine == 0)
        f.fail(s.crsLine, "site.crs", "needs site.origin = [x0, y0], the grid's lower-left corner in the CRS");
    if (!s.placed() && s.originLine != 0)
        f.fail(s.originLine, "site.origin", "needs site.crs, the coordinate reference system of the origin");
}

// Correlated keys must be drawn, and the correlations must be those of some
// joint law: their normal correlations positive definite.
void checkCorrelations(const Faults& f) {
    const Scenario& s = f.scenario();
    if (s.correlations.empty()) return;
    for (const RankCorrelation& c : s.correlations)
        for (P p : {c.first, c.second})
            if (!s[p].varies())
                f.fail(c.line, "correlations.\"" + dottedKey(c.first) + ", " + dottedKey(c.second) + "\"",
                       dottedKey(p) + " is fixed (" + formatDouble(s.fixedValue(p)) +
                           "): only keys drawn from a distribution can be correlated");
    const CorrelationMatrix m = correlationMatrix(s.correlations);
    const double smallest = smallestEigenvalue(m.normal);
    if (smallest > 1e-10) return;
    std::string keys;
    for (std::size_t i = 0; i < m.keys.size(); ++i) keys += (i ? ", " : "") + dottedKey(m.keys[i]);
    f.fail(s.correlationsLine, "correlations",
           "these rank correlations belong to no joint law: the matrix of their normal correlations "
           "2 sin(pi r / 6) over " + keys + " is not positive definite (smallest eigenvalue " +
               formatDouble(std::round(smallest * 1e6) / 1e6) + "); weaken the correlations that contradict "
               "each other");
}

// The study a [rare_event] section asks for, and the section a subset study
// needs.
void checkRareEvent(const Faults& f) {
    const Scenario& s = f.scenario();
    const RareEvent& r = s.rareEvent;
    const bool subset = s.sampling() == Sampling::subset;
    if (r.given && !subset)
        f.fail(r.line, "rare_event", "is read by a subset-simulation study only: set run.sampling = \"subset\"");
    if (!subset) return;
    if (!r.given)
        f.fail(P::sampling, "\"subset\" estimates the probability of the event of a [rare_event] section, which is missing");
    if (!(r.threshold > 0)) f.fail(r.line, "rare_event.threshold", "missing: the value whose exceedance is rare");
    if (r.timeYears > s.fixedValue(P::duration))
        f.fail(r.line, "rare_event.time_years",
               "after the end of the run (run.duration " + formatDouble(s.fixedValue(P::duration)) + " years)");
    if (r.timeYears > 0 && !endsStep(s, r.timeYears))
        f.fail(r.line, "rare_event.time_years",
               "falls between time steps: give the end of one (run.time_step " + formatDouble(s.fixedValue(P::timeStep)) +
                   " years)");
    if (r.quantity == RareEvent::Quantity::co2Fraction) {
        if (s.thresholds.injectedCo2Tonnes == 0)
            f.fail(r.line, "rare_event.quantity",
                   "\"co2_fraction\" needs thresholds.injected_co2_tonnes, the mass it is a fraction of");
        if (r.threshold > 1) f.fail(r.line, "rare_event.threshold", "a fraction of the injected CO2 is at most 1");
    }
    if (s.fixedValue(P::targetRelativeError) > 0)
        f.fail(P::targetRelativeError, "a subset-simulation study runs its levels to the threshold and states its own "
                                       "coefficient of variation: leave run.target_relative_error at 0");
}

void checkTogether(const Faults& faults, const std::array<MappedRange, parameterCount>* ranges) {
    Together(faults, ranges).check();
}

}  // namespace host::scenario_detail

namespace host {

void checkMappedScenario(const Scenario& scenario, const std::array<MappedRange, parameterCount>& ranges) {
    scenario_detail::checkTogether(scenario_detail::Faults(scenario.name, scenario), &ranges);
}

}  // namespace host
