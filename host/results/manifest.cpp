/*
 * Turns a run's Manifest into a JSON file and back, and compares result files with the digests
 * listed there. The writing helpers fill one ordered object section by section, and the reading
 * helpers pick the same keys apart again, so a key renamed on one side must be renamed on the
 * other. Optional sections are left out when they do not apply, and the reader then keeps a
 * default. A manifest that cannot be read ends in a FileError, while a result file that differs is
 * reported as text.
 */
#include "host/results/manifest.h"

#include "host/results/field_warnings.h"

#include <cmath>

#include <fstream>
#include <nlohmann/json.hpp>

#include "host/store/file_error.h"
#include "host/store/output_file.h"
#include "host/util/digest.h"

namespace host {

// Both ends of a range are included: {1, 5} and {8, 8} give 5 + 1 = 6. Overlapping ranges would
// count their common numbers twice.
int Manifest::held() const {
    int n = 0;
    for (const auto& [a, b] : ranges) n += b - a + 1;
    return n;
}

// Joins consecutive numbers into inclusive ranges: 1, 2, 3, 7, 8 become {1, 3} and {7, 8}. The
// numbers must be ascending and distinct, since each is compared with the end of the last range
// alone; a repeated number would open a second range and be counted twice by held().
std::vector<std::pair<int, int>> rangesOf(const std::vector<int>& numbers) {
    std::vector<std::pair<int, int>> ranges;
    for (int n : numbers) {
        if (!ranges.empty() && ranges.back().second + 1 == n)
            ranges.back().second = n;
        else
            ranges.emplace_back(n, n);
    }
    return ranges;
}

namespace {

using Json = nlohmann::ordered_json;

// "scenario": its name, file, digests, the keys the file set and the
// keys' units.
Json scenarioJson(const Manifest& m) {
    // A run without a scenario file gets an explicit null here, because the reader requires the
    // key and tests it for null.
    Json j = {{"name", m.scenarioName},
              {"file", m.scenarioFile ? Json(*m.scenarioFile) : Json()},
              {"digest", m.scenarioDigest},
              {"study_digest", m.study()}};
    // An unset list leaves the key out, while a set but empty one is written as an empty array, so
    // the two remain distinct after reading.
    if (m.keysSet) j["keys_set"] = *m.keysSet;
    if (!m.keyUnits.empty()) {
        Json units = Json::object();
        for (const auto& [key, unit] : m.keyUnits) units[key] = unit;
        j["units"] = units;
    }
    return j;
}

// "realizations": the study's size, those held and their ranges, and of a
// study stopped at its target the size it could have reached.
Json realizationsJson(const Manifest& m) {
    Json ranges = Json::array();
    // Braces around two numbers make a JSON array, [1, 5]; braces around pairs that start with a
    // string, as elsewhere here, make an object.
    for (const auto& [a, b] : m.ranges) ranges.push_back({a, b});
    Json j = {{"total", m.realizationsTotal}, {"held", m.held()}, {"ranges", ranges}};
    // The size limit doubles as the mark of a study stopped early: 0 writes neither key, and the
    // reader takes a missing at_most as 0.
    if (m.realizationsAtMost > 0) {
        j["stopped_at_target"] = true;
        j["at_most"] = m.realizationsAtMost;
    }
    return j;
}

// The share of the realizations held that left the seal model's range, by
// condition (0 when none did).
Json outsideModelRange(const Manifest& m) {
    Json range = Json::object();
    for (const char* kind : {minStressWarning, maxPressureWarning}) {
        const auto it = m.fieldWarnings.find(kind);
        const double count = it == m.fieldWarnings.end() ? 0.0 : static_cast<double>(it->second.size());
        // A fraction, not a percentage: 3 of 200 held gives 0.015. The test for held() avoids 0 /
        // 0, which JSON could not hold as a number.
        range[kind] = m.held() > 0 ? count / static_cast<double>(m.held()) : 0.0;
    }
    return range;
}

// How the run was made: command, driver and plug-ins, times, machine,
// threads and ranks.
void putProvenance(Json& j, const Manifest& m) {
    j["command_line"] = m.commandLine;
    j["driver_version"] = m.driverVersion;
    // Started as an object so that a run without plug-ins writes {}; a default Json would be
    // written as null.
    Json plugins = Json::object();
    for (const auto& [name, version] : m.plugins) plugins[name] = version;
    j["plugins"] = plugins;
    j["start_time"] = m.startTime;
    j["end_time"] = m.endTime;
    j["host"] = m.host;
    j["jobs"] = m.jobs;
    j["ranks"] = m.ranks;
}

// The warnings, the model's notes and the realizations out of range.
void putWarnings(Json& j, const Manifest& m) {
    j["warnings"] = m.warnings;
    j["model_notes"] = m.modelNotes;
    Json fields = Json::object();
    for (const auto& [kind, numbers] : m.fieldWarnings) fields[kind] = numbers;
    j["field_warnings"] = fields;
    j["outside_model_range"] = outsideModelRange(m);
    // Left out at 0, the value it has when no realization was flagged; the reader's default
    // restores that 0.
    if (m.highestPermeability > 0) j["highest_permeability_mD"] = m.highestPermeability;
}

// The input files and the result files, each with its digest.
void putFiles(Json& j, const Manifest& m) {
    // Inputs are an array, which keeps their order and allows a name to occur twice. The results
    // below are keyed by name, so a repeated name would keep its last digest alone.
    Json inputs = Json::array();
    for (const auto& [name, digest] : m.inputFiles) inputs.push_back({{"file", name}, {"digest", digest}});
    j["input_files"] = inputs;
    Json results = Json::object();
    for (const auto& [name, digest] : m.resultFiles) results[name] = digest;
    j["result_files"] = results;
}

// The design: its sampling, a Saltelli design's base, a target error, a
// subset study's rare event.
void putDesign(Json& j, const Manifest& m) {
    j["sampling"] = m.sampling;
    // Each block below is written when its size, limit or level count is above 0, and the reader
    // treats the presence of the block as the sign that it applies.
    if (m.saltelliBase > 0) j["saltelli"] = {{"base", m.saltelliBase}, {"rows_per_base_point", m.saltelliRowsPerBase}};
    if (m.targetLimit > 0)
        j["target"] = {{"relative_error", m.targetLimit}, {"of", m.targetOf}, {"reached", m.targetReached},
                       {"met", m.targetMet}};
    if (const Manifest::RareEventEstimate& r = m.rareEvent; r.levels > 0)
        j["rare_event"] = {{"quantity", r.quantity},       {"threshold", r.threshold},
                           {"probability", r.probability}, {"cov", std::isfinite(r.cov) ? Json(r.cov) : Json()},
                           {"interval", {r.low, r.high}},  {"levels", r.levels},
                           {"realizations", r.realizations}, {"end", r.end}};
}

}  // namespace

void writeManifest(const Manifest& m, const std::filesystem::path& file) {
    Json j;
    j["format"] = "sealhost-run";
    j["format_version"] = 1;
    j["kind"] = m.kind;
    j["complete"] = m.complete;
    j["partial"] = m.partial;
    j["scenario"] = scenarioJson(m);
    j["seed"] = m.seed;
    j["realizations"] = realizationsJson(m);
    j["time_steps"] = m.timeSteps;
    j["duration_years"] = m.durationYears;
    putProvenance(j, m);
    putWarnings(j, m);
    putFiles(j, m);
    putDesign(j, m);
    Json columns = Json::array();
    for (const auto& [name, unit] : m.sampleColumns) columns.push_back({{"name", name}, {"unit", unit}});
    j["samples"] = {{"columns", columns}};
    if (!m.shards.empty()) j["shards"] = m.shards;
    OutputFile out(file);
    // The keys appear in the order assigned above. The dump throws on a string that is not valid
    // UTF-8, so names and warnings must be UTF-8.
    out << j.dump(2) << '\n';
    out.close();
}

std::vector<std::pair<std::string, std::string>> digestsOf(const std::filesystem::path& folder,
                                                           const std::vector<std::string>& names) {
    // Names are stored as given, relative to the folder, so alteredResultFile can join them to
    // wherever the folder lies later. The first file that fails ends the whole call.
    std::vector<std::pair<std::string, std::string>> digests;
    for (const std::string& name : names) {
        try {
            digests.emplace_back(name, sha256DigestOfFile(folder / name));
        } catch (const std::exception& e) {
            throw FileError(e.what());
        }
    }
    return digests;
}

// Returns a description of the first listed file that is unreadable or differs, and an empty text
// when all match. Files in the folder that the manifest does not list are not looked at, and a
// manifest that lists none gives an empty text too.
std::string alteredResultFile(const Manifest& m, const std::filesystem::path& folder) {
    for (const auto& [name, digest] : m.resultFiles) {
        std::string now;
        try {
            now = sha256DigestOfFile(folder / name);
        } catch (const std::exception& e) {
            return (folder / name).string() + " cannot be read (" + e.what() + ")";
        }
        if (now != digest)
            return (folder / name).string() + " is not the file its run.json lists (" + now + "; run.json says " +
                   digest + "): edited or damaged after the run";
    }
    return {};
}

namespace {

// What the run was: its kind and state, the scenario's name, file and
// digest, the seed, the realizations, the steps and the driver.
void readRun(const nlohmann::json& j, Manifest& m) {
    // Keys fetched with at() are required, and their absence makes the manifest count as damaged;
    // those fetched with value() may be missing and take the default given.
    m.kind = j.value("kind", "run");
    m.complete = j.at("complete").get<bool>();
    m.partial = j.value("partial", false);
    m.scenarioName = j.at("scenario").at("name").get<std::string>();
    if (!j.at("scenario").at("file").is_null()) m.scenarioFile = j.at("scenario").at("file").get<std::string>();
    m.scenarioDigest = j.at("scenario").at("digest").get<std::string>();
    m.seed = j.at("seed").get<std::uint64_t>();
    m.realizationsTotal = j.at("realizations").at("total").get<int>();
    // The stored count of held realizations is not read, since held() derives it from these
    // ranges.
    for (const auto& r : j.at("realizations").at("ranges")) m.ranges.emplace_back(r.at(0).get<int>(), r.at(1).get<int>());
    m.realizationsAtMost = j.at("realizations").value("at_most", 0);
    m.timeSteps = j.at("time_steps").get<int>();
    m.durationYears = j.at("duration_years").get<double>();
    m.driverVersion = j.value("driver_version", "");
}

// The study's digest, the keys the scenario set and their units.
void readScenarioKeys(const nlohmann::json& scenario, Manifest& m) {
    m.studyDigest = scenario.value("study_digest", "");
    // Stays unset when the key is missing, which differs from a scenario that set no keys.
    if (scenario.contains("keys_set")) m.keysSet = scenario.at("keys_set").get<std::vector<std::string>>();
    if (scenario.contains("units"))
        for (const auto& [key, unit] : scenario.at("units").items()) m.keyUnits.emplace_back(key, unit.get<std::string>());
}

// The plug-ins, threads and ranks; the warnings, notes and realizations
// out of range; the input files.
void readMaking(const nlohmann::json& j, Manifest& m) {
    if (j.contains("plugins"))
        for (const auto& [name, version] : j.at("plugins").items()) m.plugins.emplace_back(name, version.get<double>());
    m.jobs = j.value("jobs", 1);
    m.ranks = j.value("ranks", 1);
    // The shares outside the model range are not read back: they follow from the field warnings
    // and the ranges, and are computed anew on writing.
    m.warnings = j.value("warnings", std::vector<std::string>{});
    m.modelNotes = j.value("model_notes", std::vector<std::string>{});
    if (j.contains("field_warnings"))
        for (const auto& [kind, numbers] : j.at("field_warnings").items())
            m.fieldWarnings[kind] = numbers.get<std::vector<int>>();
    m.highestPermeability = j.value("highest_permeability_mD", 0.0);
    if (j.contains("input_files"))
        for (const auto& f : j.at("input_files"))
            m.inputFiles.emplace_back(f.at("file").get<std::string>(), f.at("digest").get<std::string>());
}

// Every key is required once the block exists. A levels value above 0 is what makes putDesign
// write the block again.
void readRareEvent(const nlohmann::json& r, Manifest::RareEventEstimate& e) {
    e.quantity = r.at("quantity").get<std::string>();
    e.threshold = r.at("threshold").get<double>();
    e.probability = r.at("probability").get<double>();
    e.cov = r.at("cov").is_null() ? INFINITY : r.at("cov").get<double>();
    e.low = r.at("interval").at(0).get<double>();
    e.high = r.at("interval").at(1).get<double>();
    e.levels = r.at("levels").get<int>();
    e.realizations = r.at("realizations").get<int>();
    e.end = r.at("end").get<std::string>();
}

// The design: sampling, a Saltelli design's base, a target error, a
// subset study's rare event.
void readDesign(const nlohmann::json& j, Manifest& m) {
    m.sampling = j.value("sampling", "random");
    if (j.contains("saltelli")) {
        // Both numbers must be there if the block is; without it the manifest's own defaults
        // stand.
        m.saltelliBase = j.at("saltelli").at("base").get<int>();
        m.saltelliRowsPerBase = j.at("saltelli").at("rows_per_base_point").get<int>();
    }
    if (j.contains("target")) {
        const auto& t = j.at("target");
        m.targetLimit = t.at("relative_error").get<double>();
        m.targetOf = t.at("of").get<std::string>();
        m.targetReached = t.at("reached").get<double>();
        m.targetMet = t.at("met").get<bool>();
    }
    if (j.contains("rare_event")) readRareEvent(j.at("rare_event"), m.rareEvent);
}

// The samples' columns and the result files with their digests.
void readOutputs(const nlohmann::json& j, Manifest& m) {
    if (j.contains("samples"))
        for (const auto& c : j.at("samples").at("columns"))
            m.sampleColumns.emplace_back(c.at("name").get<std::string>(), c.at("unit").get<std::string>());
    // The digests read here are what alteredResultFile compares with the files on disk.
    if (j.contains("result_files"))
        for (const auto& [name, digest] : j.at("result_files").items())
            m.resultFiles.emplace_back(name, digest.get<std::string>());
}

}  // namespace

Manifest readManifest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FileError(file.string() + ": no manifest (not a complete results folder of sealhost)");
    Manifest m;
    try {
        // This type sorts object keys, unlike the ordered one used for writing, so units, plug-ins
        // and result files come back in alphabetical order, while arrays keep theirs.
        const nlohmann::json j = nlohmann::json::parse(in);
        if (j.at("format").get<std::string>() != "sealhost-run")
            throw FileError(file.string() + ": not a manifest of sealhost");
        readRun(j, m);
        readScenarioKeys(j.at("scenario"), m);
        readMaking(j, m);
        readDesign(j, m);
        readOutputs(j, m);
    } catch (const FileError&) {
        // Passed on unchanged, so that a file of another format keeps its own message and is not
        // reported as a damaged manifest.
        throw;
    } catch (const std::exception& e) {
        // Syntax errors, missing keys and values of the wrong type all arrive here and leave as
        // one FileError that names the file.
        throw FileError(file.string() + ": damaged manifest (" + e.what() + ")");
    }
    return m;
}

}  // namespace host
