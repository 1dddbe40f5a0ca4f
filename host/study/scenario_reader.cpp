// Reading a scenario's TOML text over a base scenario: one step per
// section, and within the parameter sections one per kind of key.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <system_error>
#include <toml++/toml.h>
#include <vector>

#include "host/geo/crs.h"
#include "host/study/reservoir_states.h"
#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"

namespace host::scenario_detail {

namespace {

// plumefield's shape numbers as keys.
constexpr P shapeKeys[] = {P::pressureBuildup,        P::pressureDecayLength,       P::pressureDecayTime,
                           P::plumeSaturation,        P::plumeSaturationOffset,     P::plumeSaturationDecayLength,
                           P::plumeInitialRadius,     P::plumeGrowthRate,           P::plumeStartTime};

bool validDate(const std::string& t) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (t.size() != 10 || t[4] != '-' || t[7] != '-' || std::sscanf(t.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The scale of a map: a positive factor, at most 100.
ParameterRule scaleRule(P p) {
    ParameterRule r = rule(p);
    r.low = 0;
    r.high = 100;
    r.lowOpen = true;
    r.unit = "";
    return r;
}

// Reads the sections of one file into a scenario; faults name the file.
class Reader {
public:
    Reader(const std::string& name, Scenario& scenario) : scenario_(scenario), faults_(name, scenario) {}

    void read(const toml::table& root, bool requireAll) {
        for (auto&& [sectionKey, sectionNode] : root) readSection(std::string(sectionKey.str()), lineOf(sectionKey), sectionNode);
        checkPlacement(faults_);
        settleInjection();
        checkCorrelations(faults_);
        checkRareEvent(faults_);
        if (requireAll) requireEveryKey();
    }

    const Faults& faults() const { return faults_; }

private:
    [[noreturn]] void fail(int line, const std::string& key, const std::string& message) const {
        faults_.fail(line, key, message);
    }
    [[noreturn]] void fail(P p, const std::string& message) const { faults_.fail(p, message); }

    void readSection(const std::string& section, int sectionLine, const toml::node& node) {
        if (section == "reservoir") return readReservoir(node, sectionLine);
        if (section == "thresholds") return readThresholds(node, sectionLine, scenario_, faults_);
        if (section == "rare_event") return readRareEvent(node, sectionLine, scenario_, faults_);
        if (section == "correlations") return readCorrelations(node, sectionLine, scenario_, faults_);
        bool known = false;
        for (int i = 0; i < parameterCount; ++i) known = known || rule(static_cast<P>(i)).section == section;
        if (!known)
            fail(sectionLine, section, node.is_table() ? "unknown section" : "unknown key (keys belong in a [section])");
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, section, "must be a table of keys, [" + section + "]");
        for (auto&& [key, value] : *table) {
            scenario_.keysSet.push_back(section + "." + std::string(key.str()));
            if (!readSettingKey(section, key.str(), value, lineOf(key))) readKey(section, key.str(), value, lineOf(key));
        }
    }

    // The keys of [run] and [site] outside the parameter table.
    bool readSettingKey(const std::string& section, std::string_view key, const toml::node& node, int line) {
        if (section == "run" && key == "percentiles") {
            readPercentiles(node, line);
            return true;
        }
        if (section == "run" && key == "start_date") {
            readStartDate(node, line);
            return true;
        }
        if (section == "site" && readOutlineKey(key, node, line)) return true;
        if (section == "run" && key == "timeseries") {
            readSeriesForm(node, line);
            return true;
        }
        return section == "site" && readPlacement(key, node, line);
    }

    void requireEveryKey() const {
        for (int i = 0; i < parameterCount; ++i)
            if (!seen_[i] && !injectionKey(static_cast<P>(i))) fail(0, dottedKey(static_cast<P>(i)), "missing");
    }

    // One key of the parameter table, a number, a distribution or a map.
    void readKey(const std::string& section, std::string_view key, const toml::node& node, int line) {
        const std::string dotted = section + "." + std::string(key);
        std::optional<P> found;
        for (int i = 0; i < parameterCount; ++i)
            if (rule(static_cast<P>(i)).section == section && rule(static_cast<P>(i)).key == key) found = static_cast<P>(i);
        if (!found) fail(line, dotted, "unknown key");
        const int i = static_cast<int>(*found);
        scenario_.lines[i] = line;
        scenario_.maps[i].clear();
        scenario_.mapVariables[i].clear();
        if (const toml::table* t = node.as_table(); t && t->contains("map"))
            scenario_[*found] = readMapValue(*found, *t, line, dotted);
        else
            scenario_[*found] = readValue(*found, rule(*found), node, line, dotted);
        seen_[i] = true;
    }

    // A rate makes the field follow from the injection ("fitted" unless
    // injector.source says otherwise); "fitted" and "analytic" need one.
    void settleInjection() {
        Scenario& s = scenario_;
        const bool rateGiven = s.lines[static_cast<int>(P::injectionRate)] > 0 || s[P::injectionRate].highest() > 0;
        const bool sourceGiven = s.lines[static_cast<int>(P::plumeSource)] > 0;
        if (rateGiven && !sourceGiven) s[P::plumeSource].a = choiceNumber(PlumeSource::fitted);
        if (s.physicalInjection() && !rateGiven)
            fail(P::plumeSource, "\"" + std::string(choiceName(s.plumeSource())) + "\" needs injector.rate_mt_per_year, the CO2 injected (Mt a year), and the [reservoir] aquifer");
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

    // The folder the scenario's file names are relative to.
    std::filesystem::path folder() const {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(faults_.name()).parent_path();
        return std::filesystem::absolute(folder.empty() ? "." : folder, ec);
    }

    // A file named in the scenario, relative to the scenario file's folder; a
    // map is read (and checked) with the study's maps, so that a scenario as
    // run parses where its maps are not (merge).
    std::filesystem::path inputFile(const std::string& text) const {
        return (folder() / std::filesystem::path(text)).lexically_normal();
    }

    // [site] crs = "EPSG:n" or WKT, origin = [x0, y0], active = { map = "file" }.
    bool readPlacement(std::string_view key, const toml::node& node, int line) {
        if (key == "crs") {
            readCrs(node, line);
            return true;
        }
        if (key == "origin") {
            readOrigin(node, line);
            return true;
        }
        if (key == "active") {
            readActive(node, line);
            return true;
        }
        return false;
    }

    void readCrs(const toml::node& node, int line) {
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
    }

    void readOrigin(const toml::node& node, int line) {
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
    }

    void readActive(const toml::node& node, int line) {
        const toml::table* t = node.as_table();
        const toml::node* file = t ? t->get("map") : nullptr;
        if (!t || t->size() != 1 || !file || !file->is_string() || file->as_string()->get().empty())
            fail(line, "site.active", "must be { map = \"file\" }, a map of 1 where the seal is modelled, 0 or no data where not");
        scenario_.activeMap = inputFile(file->as_string()->get());
        scenario_.activeLine = line;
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
        if (const toml::node* node = table.get("scale")) scale = readValue(p, scaleRule(p), *node, line, key + ".scale");
        return scale;
    }

    // [reservoir] states = "file" or ["file", ...]; the section's other keys
    // describe the aquifer (the parameter table).
    void readReservoir(const toml::node& node, int sectionLine) {
        const toml::table* table = node.as_table();
        if (!table) fail(sectionLine, "reservoir", "must be a table of keys, [reservoir]");
        for (auto&& [key, value] : *table) {
            scenario_.keysSet.push_back("reservoir." + std::string(key.str()));
            if (key.str() == "states")
                readStatesFiles(value, lineOf(key));
            else
                readKey("reservoir", key.str(), value, lineOf(key));  // the aquifer
        }
    }

    // Each states file relative to the scenario file, a regular file, which
    // is checked without opening it.
    void readStatesFiles(const toml::node& value, int line) {
        const std::string dotted = "reservoir.states";
        const std::vector<const toml::node*> items = itemsOf(value);
        const bool names = !items.empty() && std::all_of(items.begin(), items.end(), [](const toml::node* item) {
            return item->is_string() && !item->as_string()->get().empty();
        });
        if (!names) fail(line, dotted, "must be a file name or a list of file names");
        std::vector<std::filesystem::path> files;
        for (const toml::node* item : items) {
            const std::string& text = item->as_string()->get();
            const std::filesystem::path file = inputFile(text);
            if (const std::string what = notARegularFile(file); !what.empty())
                fail(line, dotted, "\"" + text + "\": " + what + " (" + file.string() + ")");
            files.push_back(file);
        }
        scenario_.statesFiles = std::move(files);
        scenario_.statesLine = line;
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
            const std::optional<double> v = numberOf(item);
            if (!v || !(*v > 0 && *v < 100) || (!fractions.empty() && *v / 100 <= fractions.back()))
                fail(line, "run.percentiles", what);
            checkPercentileLabel(*v, fractions, line);
            fractions.push_back(*v / 100);
        }
        scenario_.percentiles = fractions;
    }

    // Percentile v (in percent) has a name in the tables of its own.
    void checkPercentileLabel(double v, const std::vector<double>& before, int line) const {
        const double label = percentileLabel(v / 100);
        if (label <= 0 || label >= 100)
            fail(line, "run.percentiles",
                 formatDouble(v) + " would be named p" + formatDouble(label) +
                     " in the tables, which name percentiles to 0.0001: give percentiles from 0.0001 to 99.9999");
        if (!before.empty() && label == percentileLabel(before.back()))
            fail(line, "run.percentiles",
                 formatDouble(before.back() * 100) + " and " + formatDouble(v) + " would both be named p" +
                     formatDouble(label) + " in the tables, which name percentiles to 0.0001: give percentiles "
                     "that differ by at least that");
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

    // [site] outline_probabilities = [0.01, 0.1, 0.5] (ascending, each in
    // (0, 1), at most nine; [] for none); outline_co2_p90_tonnes = t > 0.
    bool readOutlineKey(std::string_view key, const toml::node& node, int line) {
        if (key == "outline_probabilities") {
            readOutlineProbabilities(node, line);
            return true;
        }
        if (key != "outline_co2_p90_tonnes") return false;
        const std::optional<double> v = numberOf(node);
        if (!v || !(*v > 0 && *v <= 1e18))
            fail(line, "site.outline_co2_p90_tonnes",
                 "must be a number of tonnes in (0, 1e18]: the outline of the cells whose P90 of leaked CO2 exceeds it");
        scenario_.outlineCo2P90Tonnes = *v;
        scenario_.outlineCo2P90Line = line;
        return true;
    }

    void readOutlineProbabilities(const toml::node& node, int line) {
        const toml::array* list = node.as_array();
        const char* what = "must be a list of ascending probabilities between 0 and 1, e.g. [0.01, 0.1, 0.5]";
        if (!list || list->size() > 9) fail(line, "site.outline_probabilities", what);
        std::vector<double> levels;
        for (const toml::node& item : *list) {
            const std::optional<double> v = numberOf(item);
            if (!v || !(*v > 0 && *v < 1) || (!levels.empty() && *v <= levels.back()))
                fail(line, "site.outline_probabilities", what);
            levels.push_back(*v);
        }
        scenario_.outlineProbabilities = levels;
        scenario_.outlineProbabilitiesLine = line;
    }

    // [run] timeseries = "auto", "csv", "netcdf" or "both".
    void readSeriesForm(const toml::node& node, int line) {
        const std::optional<std::string> name = node.value<std::string>();
        const std::optional<SeriesForm> form = name ? choiceNamed<SeriesForm>(*name) : std::nullopt;
        if (form) {
            scenario_.timeseries = *form;
            return;
        }
        fail(line, "run.timeseries", "must be \"auto\", \"csv\", \"netcdf\" or \"both\"");
    }

    Distribution readValue(P p, const ParameterRule& s, const toml::node& node, int line, const std::string& key) const {
        // A model or a switch may be a choice between its values.
        if (const toml::table* table = node.as_table(); table && s.kind != Kind::real && s.kind != Kind::integer) {
            if (!mayBeChosen(p))
                fail(line, key, "cannot vary between realizations (two_phase.model, permeability.fractured and "
                                "stress.dilation_model can be a choice)");
            return readLawAt(p, s, *table, line, key);
        }
        switch (s.kind) {
            case Kind::boolean:
                return readBoolean(node, line, key);
            case Kind::choice:
                return readChoice(p, node, line, key);
            case Kind::integer:
                return readInteger(s, node, line, key);
            case Kind::real:
                break;
        }
        return readReal(p, s, node, line, key);
    }

    Distribution readBoolean(const toml::node& node, int line, const std::string& key) const {
        if (!node.is_boolean()) fail(line, key, "must be true or false");
        Distribution d;
        d.a = node.as_boolean()->get() ? 1 : 0;
        return d;
    }

    Distribution readChoice(P p, const toml::node& node, int line, const std::string& key) const {
        const Choices c = choicesOf(p);
        std::string list;
        for (int i = 0; i < c.count; ++i) list += (i ? ", \"" : "\"") + std::string(c.names[i]) + "\"";
        if (!node.is_string()) fail(line, key, "must be one of " + list);
        const std::string& text = node.as_string()->get();
        const std::optional<double> stored = choiceNumberNamed(p, text);
        if (!stored) fail(line, key, "\"" + text + "\" is not one of " + list);
        Distribution d;
        d.a = *stored;
        return d;
    }

    // Compared as the exact integer: above 2^53 a double would round it onto
    // a neighbour inside the range.
    Distribution readInteger(const ParameterRule& s, const toml::node& node, int line, const std::string& key) const {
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
        Distribution d;
        d.a = static_cast<double>(v);
        return d;
    }

    Distribution readReal(P p, const ParameterRule& s, const toml::node& node, int line, const std::string& key) const {
        if (node.is_number()) {
            Distribution d;
            d.a = node.value<double>().value();
            // The injector's place is checked against the grid, which may be
            // placed in a CRS, once every key is read.
            if (p != P::injectorX && p != P::injectorY) faults_.checkRange(s, d.a, line, key);
            return d;
        }
        const toml::table* table = node.as_table();
        if (!table) fail(line, key, "must be a number" + std::string(s.mayVary ? " or a distribution" : ""));
        if (!s.mayVary) fail(line, key, "must be a number; it cannot vary between realizations");
        return readLawAt(p, s, *table, line, key);
    }

    Distribution readLawAt(P p, const ParameterRule& s, const toml::table& table, int line, const std::string& key) const {
        LawKey law = lawKey(p, s);
        law.folder = folder();
        try {
            return readLaw(table, law);
        } catch (const LawError& e) {
            fail(line, key, e.what());
        }
    }

    Scenario& scenario_;
    Faults faults_;
    std::array<bool, parameterCount> seen_{};
};

}  // namespace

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
    reader.read(root, requireAll);
    checkTogether(reader.faults(), nullptr);
    return scenario;
}

}  // namespace host::scenario_detail
