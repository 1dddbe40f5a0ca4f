// A scenario written back as a complete TOML file, every key, which reads
// back as the same scenario.
#include <cmath>
#include <ostream>
#include <sstream>
#include <toml++/toml.h>

#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"

namespace host {

namespace {

using scenario_detail::lawKey;

// A fixed value as the scenario file writes it.
std::string fixedText(P p, double v) {
    // The kind decides the notation so that the reader takes the value back: readBoolean wants a
    // bare true or false, readChoice a quoted name, readInteger a number without a decimal point.
    // All of them are held as doubles.
    switch (rule(p).kind) {
        case Kind::boolean:
            return v != 0 ? "true" : "false";
        case Kind::choice:
            return '"' + std::string(scenario_detail::choiceName(p, v)) + '"';
        case Kind::integer:
            // Without the cast std::to_string would write 12 as "12.000000", which TOML reads as a
            // float and readInteger refuses.
            return std::to_string(static_cast<long long>(v));
        case Kind::real:
            break;
    }
    return formatDouble(v);
}

// key = value, a number, a law or a map with its scale.
void writeKey(std::ostream& out, const Scenario& scenario, P p) {
    const ParameterRule& s = rule(p);
    const Distribution& d = scenario[p];
    const int i = static_cast<int>(p);
    out << s.key << " = ";
    if (scenario.mapped(p)) {
        // Streaming a toml::value quotes and escapes the text, so backslashes in a path survive.
        // The reader stored the path already joined to the scenario's folder.
        out << "{ map = " << toml::value<std::string>(scenario.maps[i].string());
        if (!scenario.mapVariables[i].empty()) out << ", variable = " << toml::value<std::string>(scenario.mapVariables[i]);
        out << ", scale = ";
    }
    // For a mapped key the distribution is the scale, not the value: a map read without a scale
    // holds 1, and that 1 is written out.
    out << (d.varies() ? formatLaw(d, lawKey(p, s)) : fixedText(p, d.a));
    if (scenario.mapped(p)) out << " }";
    out << "\n";
}

void writeNumbers(std::ostream& out, const char* key, const std::vector<double>& v) {
    out << key << " = [";
    for (std::size_t i = 0; i < v.size(); ++i) out << (i ? ", " : "") << formatDouble(v[i]);
    out << "]\n";
}

// [run]'s keys outside the parameter table.
void writeRunSettings(std::ostream& out, const Scenario& scenario) {
    out << "percentiles = [";
    // The factor 1e6 / 1e4 turns a fraction into a percentage rounded to four decimals: 0.975
    // gives 975000, then 97.5. Rounding before the division drops binary noise, so 0.07 comes out
    // as 7 and not 7.000000000000001.
    for (std::size_t i = 0; i < scenario.percentiles.size(); ++i)
        out << (i ? ", " : "") << formatDouble(std::round(scenario.percentiles[i] * 1e6) / 1e4);
    out << "]\n";
    if (scenario.startDateLine != 0 || scenario.placed())
        out << "start_date = " << toml::value<std::string>(scenario.startDate) << "\n";
    // The automatic form is left out; a file without the key keeps the form of the scenario it is
    // read over.
    if (scenario.timeseries != SeriesForm::automatic)
        out << "timeseries = \"" << choiceName(scenario.timeseries) << "\"\n";
}

// [site]'s placement of the grid and its outlines, where it is placed.
void writePlacement(std::ostream& out, const Scenario& scenario) {
    out << "crs = " << toml::value<std::string>(scenario.crs) << "\norigin = [" << formatDouble(scenario.originX) << ", "
        << formatDouble(scenario.originY) << "]\n";
    if (!scenario.activeMap.empty())
        out << "active = { map = " << toml::value<std::string>(scenario.activeMap.string()) << " }\n";
    writeNumbers(out, "outline_probabilities", scenario.outlineProbabilities);
    if (scenario.outlineCo2P90Tonnes > 0)
        out << "outline_co2_p90_tonnes = " << formatDouble(scenario.outlineCo2P90Tonnes) << "\n";
}

// The sections of the parameter table in its order.  The injection keys are
// written only where the field follows from the injection: the rate and
// source at the end of [injector], the aquifer in [reservoir].
void writeParameters(std::ostream& out, const Scenario& scenario) {
    std::string_view section;
    // Keys of one section must be adjacent in the table, since a return to an earlier section
    // would write its header twice, which TOML refuses.
    for (int i = 0; i < parameterCount; ++i) {
        const P p = static_cast<P>(i);
        const ParameterRule& s = rule(p);
        // Skipped before the section test, so that an injection key cannot open a section of its
        // own.
        if (injectionKey(p)) continue;
        if (s.section != section) {
            // TOML gives a key to the last header above it, so what [run] and [injector] still owe
            // is written before the next header. This needs another section after each of them in
            // the table, as nothing is added once the loop ends.
            if (section == "run") writeRunSettings(out, scenario);
            if (section == "injector" && scenario.physicalInjection())
                for (P k : {P::injectionRate, P::plumeSource}) writeKey(out, scenario, k);
            out << "\n[" << s.section << "]\n";
            section = s.section;
        }
        if (s.section == "site" && s.key == "cell_size" && scenario.placed()) writePlacement(out, scenario);
        writeKey(out, scenario, p);
    }
}

void writeReservoir(std::ostream& out, const Scenario& scenario) {
    const bool injection = scenario.physicalInjection();
    // One header serves both the aquifer keys and the states, because TOML allows a table to be
    // defined only once.
    if (!scenario.statesFiles.empty() || injection) out << "\n[reservoir]\n";
    if (injection)
        for (P k : {P::aquiferPermeability, P::aquiferThickness, P::aquiferPorosity, P::aquiferCompressibility,
                    P::aquiferResidualBrine})
            writeKey(out, scenario, k);
    if (!scenario.statesFiles.empty()) {
        // Written as a list even for a single file, which itemsOf reads just the same.
        toml::array files;
        for (const std::filesystem::path& file : scenario.statesFiles) files.push_back(file.string());
        out << "states = " << files << "\n";
    }
}

void writeThresholds(std::ostream& out, const Thresholds& t) {
    // The injected mass is tested apart from any(), so that a section holding nothing else is
    // still written.
    if (!t.any() && !(t.injectedCo2Tonnes > 0)) return;
    out << "\n[thresholds]\n";
    if (!t.co2Tonnes.empty()) writeNumbers(out, "co2_tonnes", t.co2Tonnes);
    if (!t.brineTonnes.empty()) writeNumbers(out, "brine_tonnes", t.brineTonnes);
    if (t.injectedCo2Tonnes > 0) out << "injected_co2_tonnes = " << formatDouble(t.injectedCo2Tonnes) << "\n";
    if (!t.co2Fractions.empty()) writeNumbers(out, "co2_fraction", t.co2Fractions);
}

void writeRareEvent(std::ostream& out, const RareEvent& r) {
    if (!r.given) return;
    out << "\n[rare_event]\nquantity = \"" << quantityName(r.quantity) << "\"\n";
    if (r.timeYears > 0) out << "time_years = " << formatDouble(r.timeYears) << "\n";
    out << "threshold = " << formatDouble(r.threshold) << "\nrealizations_per_level = " << r.perLevel
        << "\nlevel_probability = " << formatDouble(r.levelProbability) << "\nmax_levels = " << r.maxLevels << "\n";
}

void writeCorrelations(std::ostream& out, const std::vector<RankCorrelation>& correlations) {
    if (correlations.empty()) return;
    out << "\n[correlations]\n";
    // The pair is quoted as one key: bare, the comma would be invalid and the dots would make
    // nested tables.
    for (const RankCorrelation& c : correlations)
        out << '"' << dottedKey(c.first) << ", " << dottedKey(c.second) << "\" = " << formatDouble(c.rank) << "\n";
}

}  // namespace

// writeParameters passes over the injection keys, so the aquifer is left to writeReservoir. Each
// later writer opens its own section or writes nothing.
std::string formatScenario(const Scenario& scenario) {
    std::ostringstream out;
    out << "# Scenario as run by sealhost; `sealhost run` on this file repeats the run.\n";
    writeParameters(out, scenario);
    writeReservoir(out, scenario);
    writeThresholds(out, scenario.thresholds);
    writeRareEvent(out, scenario.rareEvent);
    writeCorrelations(out, scenario.correlations);
    return out.str();
}

}  // namespace host
