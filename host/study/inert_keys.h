// Keys that cannot act on a study: by the scenario's own switches the
// physics never reads them (the fracture keys of an unfractured seal, the
// parameters of the two-phase models not chosen, the injector's and the
// aquifer's keys when reservoir states give the base of the seal, the
// aquifer's keys without an injection rate).  A study draws none
// of them, counts none in its design and ranks none as a driver.
#pragma once

#include <string>
#include <vector>

#include "host/study/scenario.h"

namespace host {

// Whether key `p` acts on the leakage of a study of `scenario`.
bool keyActs(const Scenario& scenario, P p);

// Why key `p` does not act ("permeability.fractured = false"); empty when
// it acts.
std::string inertReason(const Scenario& scenario, P p);

// The keys given a distribution that do not act, in the scenario's order.
struct InertKey {
    P key;
    std::string why;
};
std::vector<InertKey> inertDrawnKeys(const Scenario& scenario);

// The summary's line about them ("drawn but not used: fractures.density_percent,
// fractures.aperture_median (permeability.fractured = false)"); empty when
// every drawn key acts.
std::string inertKeysNote(const Scenario& scenario);

}  // namespace host
