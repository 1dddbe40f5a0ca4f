// Reading a scenario's TOML text over a base scenario: one step per
// section, and within the parameter sections one per kind of key (the keys
// of [run] and [site] outside the parameter table in scenario_settings.cpp).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <system_error>
#include <toml++/toml.h>
#include <vector>

#include "host/study/reservoir_states.h"
#include "host/study/scenario_internal.h"
#include "host/util/double_text.h"

namespace host::scenario_detail {

namespace {

// plumefield's shape numbers as keys.
constexpr P shapeKeys[] = {P::pressureBuildup,        P::pressureDecayLength,       P::pressureDecayTime,
                           P::plumeSaturation,        P::plumeSaturationOffset,     P::plumeSaturationDecayLength,
                           P::plumeInitialRadius,     P::plumeGrowthRate,           P::plumeStartTime};

// The scale of a map: a positive factor, at most 100.
ParameterRule scaleRule(P p) {
    // Starts from the key's own rule, so that its kind and whether it may vary carry over to the
    // scale; only the range and unit differ. A scale of 100 passes, while 0 does not, since the
    // low end is open.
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
    // Both members refer to the caller's scenario, so a fault raised halfway sees the lines and
    // laws read so far. The scenario must outlive the reader.
    Reader(const std::string& name, Scenario& scenario) : scenario_(scenario), faults_(name, scenario) {}

    // The sections may come in any order, as the checks between keys wait until all are read.
    // settleInjection runs before checkCorrelations, which therefore sees the shape keys already
    // fixed where the field follows from the injection. Missing keys come last, so a mistake in a
    // key that was given is reported first.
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
        // These four are taken out before the lookup in the parameter table: three have readers of
        // their own, and [reservoir] mixes table keys with the states files.
        if (section == "reservoir") return readReservoir(node, sectionLine);
        if (section == "thresholds") return readThresholds(node, sectionLine, scenario_, faults_);
        if (section == "rare_event") return readRareEvent(node, sectionLine, scenario_, faults_);
        if (section == "correlations") return readCorrelations(node, sectionLine, scenario_, faults_);
        bool known = false;
        // A section is known if at least one key of the parameter table belongs to it. A key
        // written above the first header also arrives here as a "section", but its node is no
        // table, which picks the second message.
        for (int i = 0; i < parameterCount; ++i) known = known || rule(static_cast<P>(i)).section == section;
        if (!known)
            fail(sectionLine, section, node.is_table() ? "unknown section" : "unknown key (keys belong in a [section])");
        const toml::table* table = node.as_table();
        // Reached when a known section name is used as a plain key, such as site = 3.
        if (!table) fail(sectionLine, section, "must be a table of keys, [" + section + "]");
        for (auto&& [key, value] : *table) {
            scenario_.keysSet.push_back(section + "." + std::string(key.str()));
            // The settings are tried first; false means the key is not one of them, and only then
            // is it looked up in the parameter table, where an unknown name fails.
            if (!readSettingKey(section, key.str(), value, lineOf(key), scenario_, faults_)) readKey(section, key.str(), value, lineOf(key));
        }
    }

    void requireEveryKey() const {
        for (int i = 0; i < parameterCount; ++i)
            if (!seen_[i] && !injectionKey(static_cast<P>(i))) fail(0, dottedKey(static_cast<P>(i)), "missing");
    }

    // One key of the parameter table, a number, a distribution or a map.
    void readKey(const std::string& section, std::string_view key, const toml::node& node, int line) {
        const std::string dotted = section + "." + std::string(key);
        std::optional<P> found;
        // Section and key must both match, since a key name can recur: thickness and permeability
        // each have a mean.
        for (int i = 0; i < parameterCount; ++i)
            if (rule(static_cast<P>(i)).section == section && rule(static_cast<P>(i)).key == key) found = static_cast<P>(i);
        if (!found) fail(line, dotted, "unknown key");
        const int i = static_cast<int>(*found);
        // Set before the value is read; settleInjection later takes a line above 0 as the sign
        // that the key was given.
        scenario_.lines[i] = line;
        // The base scenario may have mapped this key. Without clearing, a plain number read over
        // it would still count as the scale of the old map.
        scenario_.maps[i].clear();
        scenario_.mapVariables[i].clear();
        // Only a table holding "map" is a map value; any other table goes on to readValue, to be
        // read as a law or refused.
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
        // A rate counts as given if it has a line, even at 0, or if the scenario read over already
        // holds one above 0.
        const bool rateGiven = s.lines[static_cast<int>(P::injectionRate)] > 0 || s[P::injectionRate].highest() > 0;
        const bool sourceGiven = s.lines[static_cast<int>(P::plumeSource)] > 0;
        // With a rate alone the source becomes "fitted" and neither fault below applies. A source
        // that was given is left as it is, and the next two tests judge whether it agrees with the
        // rate.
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
                // The new distribution has only its fixed number set, so the key no longer varies.
                // The number is taken from the low end of the old law, and the law itself is
                // dropped.
                Distribution fixed;
                fixed.a = s[p].lowest();
                s[p] = fixed;
            }
    }

    // { map = "file" } or { map = "file", scale = number or distribution }.
    Distribution readMapValue(P p, const toml::table& table, int line, const std::string& key) {
        if (!mayBeMapped(p))
            fail(line, key, "cannot be a map (site.seal_base_depth, thickness.mean, permeability.mean and "
                            "permeability.porosity can)");
        // Not null here: readKey calls this only for a table that contains "map".
        const toml::node* file = table.get("map");
        if (!file->is_string() || file->as_string()->get().empty()) fail(line, key, "map must be a file name");
        // Other keys are refused rather than ignored; otherwise a misspelt "scal" would silently
        // leave the scale at 1.
        for (auto&& [k, v] : table)
            if (k.str() != "map" && k.str() != "scale" && k.str() != "variable")
                fail(line, key, "unknown key \"" + std::string(k.str()) + "\" of a map value (map, scale, variable)");
        // Only the path is settled here. Unlike a states file, a map is not looked for on disk, so
        // the scenario can be parsed where its maps are absent.
        scenario_.maps[static_cast<int>(p)] = inputFile(faults_, file->as_string()->get());
        // Optional: without it the name stays empty, as readKey has just cleared it, and writeKey
        // then writes no variable.
        if (const toml::node* variable = table.get("variable")) {
            if (!variable->is_string() || variable->as_string()->get().empty())
                fail(line, key, "variable must name the NetCDF variable to read, e.g. variable = \"thickness\"");
            scenario_.mapVariables[static_cast<int>(p)] = variable->as_string()->get();
        }
        // What is returned, and stored as the key's distribution, is the scale. It is read like
        // any other value, so it may be a number or a law, but against scaleRule: the key's own
        // range applies to the mapped values, not to a factor. Faults name it as, for example,
        // thickness.mean.scale.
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
        // Apart from "states" each key goes straight to readKey, which refuses names the table
        // does not have under "reservoir".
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
        // A single name becomes a list of one, so both forms take the same path. An empty list is
        // refused below, as all_of alone would accept it.
        const std::vector<const toml::node*> items = itemsOf(value);
        const bool names = !items.empty() && std::all_of(items.begin(), items.end(), [](const toml::node* item) {
            return item->is_string() && !item->as_string()->get().empty();
        });
        if (!names) fail(line, dotted, "must be a file name or a list of file names");
        // Gathered apart and moved in at the end, so the list replaces the base scenario's files
        // instead of adding to them.
        std::vector<std::filesystem::path> files;
        for (const toml::node* item : items) {
            const std::string& text = item->as_string()->get();
            const std::filesystem::path file = inputFile(faults_, text);
            // An empty text means no complaint. The fault shows the name as written and the full
            // path it led to, which tells a wrong folder from a wrong name.
            if (const std::string what = notARegularFile(file); !what.empty())
                fail(line, dotted, "\"" + text + "\": " + what + " (" + file.string() + ")");
            files.push_back(file);
        }
        scenario_.statesFiles = std::move(files);
        scenario_.statesLine = line;
    }

    // A table given for a boolean or choice key is a law over its values, allowed only where
    // mayBeChosen says so. A table for an integer key falls through to readInteger and is refused
    // there; one for a real key is left to readReal.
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
        // Stored as 1 or 0, the form fixedText turns back into true or false. The numbers 1 and 0
        // themselves are refused in the file.
        d.a = node.as_boolean()->get() ? 1 : 0;
        return d;
    }

    Distribution readChoice(P p, const toml::node& node, int line, const std::string& key) const {
        const Choices c = choicesOf(p);
        std::string list;
        // Built before the value is looked at, because both faults below quote it; the first name
        // gets no comma in front.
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
        // A float is refused even when it is whole, so 3.0 does not pass for 3.
        if (!node.is_integer()) fail(line, key, "must be a whole number");
        const std::int64_t v = node.as_integer()->get();
        // With a high end of 2^53 = 9007199254740992, the value 9007199254740993 is refused here;
        // as a double it would have become the bound itself and passed.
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
        // Takes integers as well as floats, so 10 and 10.0 give the same value.
        if (node.is_number()) {
            Distribution d;
            d.a = node.value<double>().value();
            // The injector's place is checked against the grid, which may be
            // placed in a CRS, once every key is read.
            if (p != P::injectorX && p != P::injectorY) faults_.checkRange(s, d.a, line, key);
            return d;
        }
        const toml::table* table = node.as_table();
        // Two separate faults: the first for a value that is neither number nor table, the second
        // for a law on a key that must stay fixed. The first offers a distribution only where the
        // key may vary.
        if (!table) fail(line, key, "must be a number" + std::string(s.mayVary ? " or a distribution" : ""));
        if (!s.mayVary) fail(line, key, "must be a number; it cannot vary between realizations");
        return readLawAt(p, s, *table, line, key);
    }

    Distribution readLawAt(P p, const ParameterRule& s, const toml::table& table, int line, const std::string& key) const {
        LawKey law = lawKey(p, s);
        // File names inside a law are relative to the scenario file, like those of maps and
        // states; lawKey knows only the key, so the folder is added here.
        law.folder = inputFolder(faults_);
        try {
            // The law reader reports only what is wrong; the catch adds the file, line and key by
            // passing the text on through fail.
            return readLaw(table, law);
        } catch (const LawError& e) {
            fail(line, key, e.what());
        }
    }

    Scenario& scenario_;
    Faults faults_;
    // Starts all false and is set by readKey alone, so a value from the base scenario does not
    // count as seen when every key is required.
    std::array<bool, parameterCount> seen_{};
};

}  // namespace

// The scenario is taken by value: a fault thrown midway leaves the caller's base scenario
// untouched, and the finished one is returned.
Scenario parseInto(Scenario scenario, std::string_view text, const std::string& name, bool requireAll) {
    scenario.name = name;
    toml::table root;
    // A syntax error comes before there is a Reader to report it, so the "file:line: message" text
    // is put together here and thrown as a ScenarioError, the type the other faults have.
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error& e) {
        std::ostringstream message;
        message << name << ":" << e.source().begin.line << ": " << e.description();
        throw ScenarioError(message.str());
    }
    Reader reader(name, scenario);
    reader.read(root, requireAll);
    // Runs after read has settled the injection, so it judges the keys as they will be used. The
    // null says that the maps have not been read; checks that need their ranges are left for
    // later.
    checkTogether(reader.faults(), nullptr);
    return scenario;
}

}  // namespace host::scenario_detail
