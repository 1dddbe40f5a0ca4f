// What the scenario's own source files share, and no other code uses:
// the choice names of the parameter table, a key's law rules, the faults
// that name the file, the line and the key, and the steps of reading a
// scenario (scenario_reader.cpp), of checking its keys together
// (scenario_checks.cpp) and of writing it back (scenario_format.cpp); the
// sections outside the parameter table are read in scenario_sections.cpp,
// the keys of [run] and [site] outside it in scenario_settings.cpp.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <toml++/toml.h>
#include <vector>

#include "host/study/law_reader.h"
#include "host/study/scenario.h"

namespace host::scenario_detail {

// Choice names and the number of the first one.
struct Choices {
    const std::string_view* names;
    int count;
    int first;
};
// Those of a choice key (none for any other key).
Choices choicesOf(P p);
// The name of a choice key's stored value, "?" for a number it has none for.
std::string_view choiceName(P p, double stored);
// The stored value of a choice key's value of that name, if it has one.
std::optional<double> choiceNumberNamed(P p, std::string_view name);

// What a key's law may be: its range, and its names when it takes one.
LawKey lawKey(P p, const ParameterRule& s);

// The faults of one scenario file: each throws ScenarioError with the text
// "file:line: key: message" ("(built-in value)" for a key the file leaves out).
class Faults {
public:
    Faults(std::string name, const Scenario& scenario) : name_(std::move(name)), scenario_(scenario) {}

    [[noreturn]] void fail(int line, const std::string& key, const std::string& message) const;
    // At the key's own line, with the extremes of its law where the check was
    // made at those.
    [[noreturn]] void fail(P p, const std::string& message) const;
    // A value within the key's physical range.
    void checkRange(const ParameterRule& s, double v, int line, const std::string& key) const;

    const std::string& name() const { return name_; }
    const Scenario& scenario() const { return scenario_; }

private:
    std::string name_;
    const Scenario& scenario_;
};

// The line a key is on.
inline int lineOf(const toml::key& key) { return static_cast<int>(key.source().begin.line); }
// The items of a value that is one item or a list of them.
inline std::vector<const toml::node*> itemsOf(const toml::node& value) {
    std::vector<const toml::node*> items;
    if (const toml::array* list = value.as_array()) {
        for (const toml::node& item : *list) items.push_back(&item);
    } else {
        items.push_back(&value);
    }
    return items;
}
inline std::optional<double> numberOf(const toml::node& node) {
    return node.is_number() ? node.value<double>() : std::nullopt;
}

// The folder the scenario's file names are relative to: its file's.
inline std::filesystem::path inputFolder(const Faults& faults) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(faults.name()).parent_path();
    return std::filesystem::absolute(folder.empty() ? "." : folder, ec);
}
// A file named in the scenario, relative to that folder; a map is read (and
// checked) with the study's maps, so that a scenario as run parses where its
// maps are not (merge).
inline std::filesystem::path inputFile(const Faults& faults, const std::string& text) {
    return (inputFolder(faults) / std::filesystem::path(text)).lexically_normal();
}

// A key of [run] or [site] outside the parameter table, read; false for
// any other key (scenario_settings.cpp).
bool readSettingKey(const std::string& section, std::string_view key, const toml::node& node, int line,
                    Scenario& scenario, const Faults& faults);
// [thresholds], [rare_event] and [correlations] (scenario_sections.cpp).
void readThresholds(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults);
void readRareEvent(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults);
void readCorrelations(const toml::node& node, int sectionLine, Scenario& scenario, const Faults& faults);

// Reads `text` over `scenario` and checks it whole.  With requireAll every
// key of the table but the optional injection keys must be given.
Scenario parseInto(Scenario scenario, std::string_view text, const std::string& name, bool requireAll);

// The checks of the keys read, made once the whole file is read.
void checkPlacement(const Faults& faults);
void checkCorrelations(const Faults& faults);
void checkRareEvent(const Faults& faults);
// The checks that tie keys together; `ranges` gives the mapped keys'
// ranges over the grid, null before the maps are read (the checks that
// need them wait).
void checkTogether(const Faults& faults, const std::array<MappedRange, parameterCount>* ranges);

}  // namespace host::scenario_detail
