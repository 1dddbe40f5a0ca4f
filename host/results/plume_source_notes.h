// The summary's lines on the field below the seal: which source gave it
// and how that source stands against OPM Flow, and, where the shape
// numbers are fitted to the injection's analytic solution, how far the
// formula stays from it over the realizations.
#pragma once

#include <string>
#include <vector>

#include "host/store/journal.h"
#include "host/study/scenario.h"

namespace host {

// None for a study driven by reservoir states.
std::vector<std::string> plumeSourceNotes(const Scenario& scenario, const Journal& journal);

}  // namespace host
