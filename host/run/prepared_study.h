// A study checked and ready to run, and what every process that runs part
// of it derives from it alone: the runner's settings and the plug-ins'
// session.  Rank 0 and the other ranks of an MPI job, and a run alone, all
// go through these, so that a realization is computed the same way wherever
// it runs.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/run/run_options.h"
#include "host/run/runner.h"
#include "host/store/journal.h"
#include "host/study/reservoir_states.h"
#include "host/study/scenario.h"
#include "host/study/site_maps.h"
#include "host/study/study_design.h"

namespace host {

// The scenario, its reservoir states, the realizations of this run and the
// identity its journal carries.
struct PreparedStudy {
    Scenario scenario;
    std::string scenarioText;  // as run, every key: Results/scenario.toml
    std::vector<ReservoirStates> states;
    int first = 1, count = 0, jobs = 1;
    JournalIdentity identity;
    std::shared_ptr<const StudyDesign> design;
    // The maps of a placed study, read once, shared by every thread.
    std::shared_ptr<const SiteMaps> maps;
    // What is doubtful but runs (states pressures far below hydrostatic),
    // one line each, without a "warning: " prefix.
    std::vector<std::string> warnings;
};

// Whether a study's realizations are the same whatever their number (random
// draws, a Sobol sequence, without a target error): such a study asking for
// more realizations is the same study.
bool extendable(const Scenario& scenario);
// Whether a realization's values depend on its number alone (random draws,
// a Sobol sequence), whatever the size of the study or its target.
bool sizeFree(const Scenario& scenario);
// The digest that names a study (JournalIdentity::scenarioDigest).
std::string studyDigest(const Scenario& scenario, const std::vector<ReservoirStates>& states,
                        const SiteMaps* maps = nullptr);

// The digest a journal carries (JournalIdentity::scenarioDigest): the
// study's without what only the analysis of its realizations reads, so that
// new thresholds, percentiles or target bounds continue it.
std::string realizationsDigest(const Scenario& scenario, const std::vector<ReservoirStates>& states,
                               const SiteMaps* maps = nullptr);

// Checks the scenario and options completely, touching nothing.  False when
// they cannot be run (bad scenario, options or states), with the message on
// `err`.
bool prepareStudy(const RunOptions& options, PreparedStudy& study, std::ostream& err);

// The runner settings of `study`; `reporting` is the realization whose
// plug-in reports this process writes (0: none).
// How many realizations (the first ones) keep their per-cell values, for a
// study with `mapTimes` report times of per-cell maps (0: not placed).
int cellKeepingRealizations(const RunOptions& o, int mapTimes);

RunnerSettings settingsFor(const PreparedStudy& study, int reporting);

// The plug-ins ready for calculate calls while it lives: the fracture seed
// variable in place, then method 0 on all nine; method 99 on all nine when
// it ends.
class PluginSession {
public:
    explicit PluginSession(const PluginSet& plugins);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

private:
    FractureSeeds seeds_;
    const PluginSet& plugins_;
};

}  // namespace host
