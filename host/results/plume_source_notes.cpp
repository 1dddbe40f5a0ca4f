/*
 * Picks the lines that say where the field below the seal came from. plumeSourceNotes tests the
 * possible sources in a fixed order and returns at the first that fits: states files, analytic
 * injection, physical injection, and last the shape keys themselves. Only physical injection reads
 * the journal, through residualNote, which may add a second line with the spread of the fit's
 * residuals.
 */
#include "host/results/plume_source_notes.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "host/results/series_tables.h"
#include "host/study/plume_bias.h"
#include "host/study/study_design.h"

namespace host {

namespace {

// Whether any of plumefield's shape keys differs from the built-in's.
bool shapeKeysGiven(const Scenario& s) {
    // Compares values, not presence: a scenario that writes a shape key with its built-in value
    // still counts as built-in. One difference in the type or in any of the four parameters is
    // enough.
    const Scenario builtin = builtinScenario();
    for (P p : {P::pressureBuildup, P::pressureDecayLength, P::pressureDecayTime, P::plumeSaturation,
                P::plumeSaturationOffset, P::plumeSaturationDecayLength, P::plumeInitialRadius, P::plumeGrowthRate,
                P::plumeStartTime}) {
        const Distribution &a = s[p], &b = builtin[p];
        if (a.type != b.type || a.a != b.a || a.b != b.b || a.c != b.c || a.d != b.d) return true;
    }
    return false;
}

std::string percentRange(double low, double high) {
    char text[96];
    std::snprintf(text, sizeof text, "%.1f to %.1f %%", 100 * low, 100 * high);
    return text;
}

// The range over the held realizations of two sample columns.
std::string residualNote(const Scenario& s, const Journal& journal) {
    const std::vector<SampleColumn> columns = sampleColumns(s);
    auto index = [&](const char* name) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        // The column count stands for "not found", so a study without fitted columns gets an empty
        // note below.
        return columns.size();
    };
    const std::size_t pressure = index("fitted.pressure_residual"), radius = index("fitted.radius_residual");
    if (radius >= columns.size()) return {};
    // Starting from an inverted infinite range lets the first value set both ends.
    double lo[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    double hi[2] = {-lo[0], -lo[1]};
    std::vector<double> inputs;
    for (int n : heldRealizations(journal)) {
        journal.readInputs(n, inputs);
        // A row shorter than the column list is left out, which keeps the indexing below within
        // it.
        if (inputs.size() < columns.size()) continue;
        for (int k = 0; k < 2; ++k) {
            const double v = inputs[k == 0 ? pressure : radius];
            lo[k] = std::min(lo[k], v);
            hi[k] = std::max(hi[k], v);
        }
    }
    // The range is still inverted when no row was read, and then there is nothing to report.
    if (!(lo[0] <= hi[0])) return {};
    return "fitted shape numbers (samples.csv fitted.*): root mean square of (formula - solution) / solution, "
           "pressure " + percentRange(lo[0], hi[0]) + ", plume radius " + percentRange(lo[1], hi[1]) +
           " over the realizations";
}

}  // namespace

std::vector<std::string> plumeSourceNotes(const Scenario& s, const Journal& journal) {
    if (!s.statesFiles.empty()) return {};
    if (s.analyticInjection()) return {plumeBiasNote("analytic")};
    if (s.physicalInjection()) {
        std::vector<std::string> notes = {plumeBiasNote("fitted")};
        if (std::string residual = residualNote(s, journal); !residual.empty()) notes.push_back(residual);
        return notes;
    }
    if (!shapeKeysGiven(s)) return {plumeBiasNote("built-in")};
    return {"plume source: the shape keys as given, not compared with a reservoir simulator (the built-in ones are " +
            std::string(plumeBiases[0].verdict) + " against OPM Flow; injector.rate_mt_per_year and [reservoir] "
            "derive them from the injection)"};
}

}  // namespace host
