/*
 * Turns a journal's identity into the JSON its head stores and back, and decides which studies may
 * share a journal. toJson and fromJson must agree on their keys, since a value left out by one is
 * filled in with its default by the other. extendedBy relies on operator== after evening out the
 * two counts that may grow.
 */
#include "host/store/journal_identity.h"

#include <nlohmann/json.hpp>

namespace host {

std::string JournalIdentity::toJson() const {
    nlohmann::ordered_json j;
    j["scenario_digest"] = scenarioDigest;
    j["seed"] = seed;
    j["first"] = first;
    j["count"] = count;
    j["steps"] = steps;
    j["cells"] = cells;
    j["cell_realizations"] = cellRealizations;
    if (extendable) j["extendable"] = true;
    if (mapTimes > 0) j["map_times"] = mapTimes;
    if (!inputs.empty()) {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const auto& [name, digest] : inputs) files.push_back({{"file", name}, {"digest", digest}});
        j["inputs"] = files;
    }
    return j.dump();
}

JournalIdentity JournalIdentity::fromJson(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text);
    JournalIdentity id;
    // Fields read with at() are required and throw when absent; those toJson may omit are read
    // with a default.
    id.scenarioDigest = j.at("scenario_digest").get<std::string>();
    id.seed = j.at("seed").get<std::uint64_t>();
    id.first = j.at("first").get<int>();
    id.count = j.at("count").get<int>();
    id.steps = j.at("steps").get<int>();
    id.cells = j.at("cells").get<int>();
    id.cellRealizations = j.at("cell_realizations").get<int>();
    id.extendable = j.value("extendable", false);
    id.mapTimes = j.value("map_times", 0);
    if (j.contains("inputs"))
        for (const auto& f : j.at("inputs"))
            id.inputs.emplace_back(f.at("file").get<std::string>(), f.at("digest").get<std::string>());
    return id;
}

bool JournalIdentity::operator==(const JournalIdentity& o) const {
    // Inputs are compared pairwise by digest, so their order counts but their names do not.
    // `extendable` is not compared here; extendedBy asks it of both sides.
    if (inputs.size() != o.inputs.size()) return false;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].second != o.inputs[i].second) return false;
    return scenarioDigest == o.scenarioDigest && seed == o.seed && first == o.first && count == o.count &&
           steps == o.steps && cells == o.cells && cellRealizations == o.cellRealizations &&
           mapTimes == o.mapTimes;
}

bool JournalIdentity::extendedBy(const JournalIdentity& o) const {
    // With both counts set to this journal's own, the final comparison tests the remaining fields.
    // A journal of 3 realizations is extended by a request for 5, but not by one for 2.
    JournalIdentity same = o;
    same.count = count;
    same.cellRealizations = cellRealizations;
    return extendable && o.extendable && first == o.first && o.count >= count &&
           o.cellRealizations >= cellRealizations && same == *this;
}

}  // namespace host
