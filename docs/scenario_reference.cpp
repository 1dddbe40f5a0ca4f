// Writes the reference of the scenario keys as MyST Markdown, one table per
// section, from the driver's own parameter table (SEALHOST_PARAMETERS in
// host/study/scenario.h) and the built-in scenario compiled into it:
//
//   scenario_reference                 prints the tables
//   scenario_reference --update PAGE   puts them into PAGE between its markers
//   scenario_reference --check PAGE    exit 1 when PAGE's tables are not these
//
// docs/reference/scenario-keys.md holds the tables, so the page reads in the
// repository as in the manual; `cmake --build --preset default --target
// scenario-keys` rewrites it and the test docs.scenario_keys checks it, so
// it never falls behind the driver.  Columns: the key, its kind, its unit,
// the range a value must lie in (a parenthesis marks an open bound), the
// built-in value (as Results/scenario.toml writes it), whether a
// distribution may take the place of a number, and the comment the built-in
// scenario file gives the key.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/study/scenario.h"
#include "host/util/double_text.h"

namespace {

using host::Kind;
using host::P;

std::string trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Position of the comment's '#' outside quoted strings, or npos.
size_t commentColumn(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return i;
    }
    return std::string_view::npos;
}

// The comments of the built-in scenario file: "section" for a section's
// header line and "section.key" for a key, each with the lines of comment
// that continue it in the same column below it.
std::map<std::string, std::string> builtinComments() {
    std::map<std::string, std::string> comments;
    std::istringstream in{std::string(host::builtinScenarioText())};
    std::string line, section, current;
    size_t currentColumn = std::string::npos;
    while (std::getline(in, line)) {
        const size_t hash = commentColumn(line);
        const std::string code = trim(std::string_view(line).substr(0, hash));
        const std::string comment = hash == std::string::npos ? "" : trim(std::string_view(line).substr(hash + 1));
        if (code.empty()) {
            if (hash != std::string::npos && hash == currentColumn && !current.empty())
                comments[current] += " " + comment;
            else
                current.clear(), currentColumn = std::string::npos;
            continue;
        }
        if (code.front() == '[') {
            section = code.substr(1, code.find(']') - 1);
            current = section;
        } else {
            current = section + "." + trim(code.substr(0, code.find('=')));
        }
        currentColumn = hash;
        if (hash == std::string::npos)
            current.clear();
        else
            comments[current] = comment;
    }
    return comments;
}

// The value of every key as Results/scenario.toml writes the built-in
// scenario: "section.key" -> text after "key = ".
std::map<std::string, std::string> builtinValues() {
    std::map<std::string, std::string> values;
    std::istringstream in(host::formatScenario(host::builtinScenario()));
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const size_t equals = line.find(" = ");
        values[section + "." + line.substr(0, equals)] = line.substr(equals + 3);
    }
    return values;
}

// A table cell: '|' would end the cell.
std::string cell(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '|') out += '\\';
        out += c;
    }
    return out;
}

std::string code(std::string_view text) {
    std::string out;
    if (!text.empty()) out.append("`").append(text).append("`");
    return out;
}

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::real: return "number";
        case Kind::integer: return "whole number";
        case Kind::boolean: return "true or false";
        case Kind::choice: return "choice";
    }
    return "";
}

std::string rangeText(P p) {
    const host::ParameterRule& r = host::rule(p);
    switch (r.kind) {
        case Kind::boolean:
            return "";
        case Kind::choice: {
            std::string names;
            for (std::string_view name : host::valueNames(p).names) {
                std::string quoted;
                quoted.append("\"").append(name).append("\"");
                names.append(names.empty() ? "" : ", ").append(code(quoted));
            }
            return names;
        }
        case Kind::integer:
        case Kind::real:
            break;
    }
    if (r.kind == Kind::integer) {
        std::string text("[");
        text.append(std::to_string(static_cast<long long>(r.low))).append(", ");
        text.append(std::to_string(static_cast<long long>(r.high))).append("]");
        return text;
    }
    std::string text(r.lowOpen ? "(" : "[");
    text.append(host::formatDouble(r.low)).append(", ").append(host::formatDouble(r.high)).append("]");
    return text;
}

// The tables, the begin marker their first line.
std::string tables() {
    std::ostringstream out;
    const std::map<std::string, std::string> comments = builtinComments();
    const std::map<std::string, std::string> values = builtinValues();
    auto note = [&](const std::string& name) {
        const auto found = comments.find(name);
        return found == comments.end() ? std::string() : found->second;
    };
    // A key's comment without the unit it starts with: the unit has its column.
    auto keyNote = [&](P p) {
        std::string text = note(host::dottedKey(p));
        const std::string unit(host::rule(p).unit);
        if (!unit.empty() && text == unit) return std::string();
        for (const char* joint : {", ", "; "})
            if (!unit.empty() && text.rfind(unit + joint, 0) == 0) return text.substr(unit.size() + 2);
        return text;
    };

    out << "<!-- Written by build/docs/scenario_reference (docs/scenario_reference.cpp) from the driver's\n"
                 "     parameter table; do not edit. -->\n";
    std::string_view section;
    bool injection = false;
    const host::Scenario builtin = host::builtinScenario();
    for (int i = 0; i < host::parameterCount; ++i) {
        const P p = static_cast<P>(i);
        const host::ParameterRule& r = host::rule(p);
        if (host::injectionKey(p)) {
            // Optional keys of two sections, after all others.
            if (!injection)
                out << "\n## The injection: optional keys of [injector] and [reservoir]\n\n"
                             "With `injector.rate_mt_per_year` the field below the seal follows from the injection "
                             "and the aquifer (see [Choosing the plume source](../guide/plume-source.md)); the "
                             "shape keys of `[injector]` are then not used. Aquifer keys left out take the values "
                             "shown.\n\n"
                             "| key | kind | unit | range | without it | may vary | notes |\n"
                             "|---|---|---|---|---|---|---|\n";
            injection = true;
            const std::string none = p == P::injectionRate ? "none: the shape keys"
                                     : p == P::plumeSource ? "\"fitted\" with a rate, else \"shape\""
                                                           : host::formatDouble(builtin.fixedValue(p));
            out << "| " << code(host::dottedKey(p)) << " | " << kindName(r.kind) << " | " << cell(r.unit)
                      << " | " << cell(rangeText(p)) << " | " << code(cell(none)) << " | " << (r.mayVary ? "yes" : "no")
                      << " | |\n";
            continue;
        }
        if (r.section != section) {
            section = r.section;
            out << "\n## [" << section << "]\n\n";
            std::string about = note(std::string(section));
            if (!about.empty() && about[0] >= 'a' && about[0] <= 'z') about[0] = static_cast<char>(about[0] - 'a' + 'A');
            if (!about.empty()) out << cell(about) << ".\n\n";
            out << "| key | kind | unit | range | built-in value | may vary | notes |\n"
                         "|---|---|---|---|---|---|---|\n";
        }
        const std::string dotted = host::dottedKey(p);
        const auto value = values.find(dotted);
        out << "| " << code(r.key) << " | " << kindName(r.kind) << " | " << cell(r.unit) << " | "
                  << cell(rangeText(p)) << " | " << code(cell(value == values.end() ? "" : value->second)) << " | "
                  << (r.mayVary ? "yes" : host::mayBeChosen(p) ? "a choice" : "no") << " | " << cell(keyNote(p)) << " |\n";
    }
    return out.str();
}

constexpr std::string_view beginMarker = "<!-- Written by build/docs/scenario_reference";
constexpr std::string_view endMarker = "<!-- End of the tables written by build/docs/scenario_reference. -->";
constexpr std::string_view regenerate = "cmake --build --preset default --target scenario-keys";

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot read it");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The page with its tables replaced by `fresh`; throws when the page has no
// markers around them.
std::string spliced(const std::filesystem::path& page, const std::string& text, const std::string& fresh) {
    const std::size_t begin = text.find(beginMarker);
    const std::size_t end = text.find(endMarker);
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        throw std::runtime_error(page.string() + ": no tables between \"" + std::string(beginMarker) + " ...\" and \"" +
                                 std::string(endMarker) + "\"");
    return text.substr(0, begin) + fresh + "\n" + text.substr(end);
}

int update(const std::filesystem::path& page) {
    const std::string text = readFile(page);
    const std::string next = spliced(page, text, tables());
    if (next == text) return 0;
    const std::filesystem::path written = page.string() + ".writing";
    {
        std::ofstream out(written, std::ios::binary);
        out << next;
        if (!out.flush()) throw std::runtime_error(written.string() + ": cannot write it");
    }
    std::filesystem::rename(written, page);
    std::cout << "updated " << page.string() << "\n";
    return 0;
}

int check(const std::filesystem::path& page) {
    const std::string text = readFile(page);
    if (spliced(page, text, tables()) == text) return 0;
    std::cerr << page.string() << ": its tables of scenario keys are not those of the driver's parameter table; "
              << "rewrite them with `" << regenerate << "` and commit the page\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty()) {
            std::cout << tables();
            return 0;
        }
        if (args.size() == 2 && args[0] == "--update") return update(args[1]);
        if (args.size() == 2 && args[0] == "--check") return check(args[1]);
        std::cerr << "usage: scenario_reference [--update PAGE | --check PAGE]\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "scenario_reference: " << e.what() << "\n";
        return 2;
    }
}
