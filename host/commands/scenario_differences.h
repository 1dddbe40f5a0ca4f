// What differs between two scenarios as run (their scenario.toml texts), for
// the refusal to continue a finished study with another one.
#pragma once

#include <string>

namespace host {

// "run.seed (11, now 12), run.realizations (6, now 4)": the keys whose value
// differs, in the order of `before`, then those only one of them has; the
// keys only the analysis reads (percentiles, thresholds, target bounds)
// left out.  Empty when no other key differs.
std::string scenarioDifferences(const std::string& before, const std::string& now);

// The value text of `key` ("run.seed") in a scenario as run; empty when it
// has none.
std::string scenarioValue(const std::string& text, const std::string& key);

}  // namespace host
