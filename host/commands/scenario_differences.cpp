/*
 * Reads scenario text into a flat list of section-qualified keys and value texts, then looks keys
 * up in it or compares two such lists. Both public functions parse their input afresh and keep
 * nothing between calls. Values are compared as text, so 1 and 1.0 count as different.
 */
#include "host/commands/scenario_differences.h"

#include <sstream>
#include <utility>
#include <vector>

namespace host {

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

std::string trimmed(const std::string& s) {
    // For a lone "\r", a is 0 and b is npos, so the length wraps to 0 and the result is empty.
    const std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// "section.key" and its value text, per line of a scenario as the driver
// writes it (one key a line).
Keys keysOf(const std::string& text) {
    Keys keys;
    std::istringstream in(text);
    std::string section, line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // For "[run]" the bracket is at 4, so 3 characters are taken: "run".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The first '=' splits the line, so later ones stay in the value.
        keys.emplace_back(section + "." + trimmed(line.substr(0, eq)), trimmed(line.substr(eq + 1)));
    }
    return keys;
}

bool analysisOnly(const std::string& key) {
    return key.rfind("thresholds.", 0) == 0 || key == "run.percentiles" || key == "run.target" ||
           key == "run.target_relative_error" || key == "run.max_realizations";
}

// Returns the first match, as a pointer into `keys` that is valid only while that list lives.
const std::string* valueOf(const Keys& keys, const std::string& key) {
    for (const auto& [k, v] : keys)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace

std::string scenarioValue(const std::string& text, const std::string& key) {
    const Keys keys = keysOf(text);
    const std::string* value = valueOf(keys, key);
    return value ? *value : std::string();
}

std::string scenarioDifferences(const std::string& before, const std::string& now) {
    const Keys a = keysOf(before), b = keysOf(now);
    std::string text;
    auto add = [&](const std::string& item) { text += (text.empty() ? "" : ", ") + item; };
    for (const auto& [key, value] : a) {
        if (analysisOnly(key)) continue;
        const std::string* other = valueOf(b, key);
        if (!other)
            add(key + " (" + value + ", now not set)");
        else if (*other != value)
            add(key + " (" + value + ", now " + *other + ")");
    }
    // Keys present in both were compared above, so this pass adds just those missing from
    // `before`.
    for (const auto& [key, value] : b)
        if (!analysisOnly(key) && !valueOf(a, key)) add(key + " (not set, now " + value + ")");
    return text;
}

}  // namespace host
