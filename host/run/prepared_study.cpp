#include "host/run/prepared_study.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "host/study/hydrostatic.h"
#include "pluginhost/plugin_layout.h"
#include "host/study/study_design.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"

namespace host {

// Whether a study's realizations are the same whatever their number: random
// draws and the points of a Sobol sequence depend on the realization alone
// (a Latin hypercube's strata and a Saltelli design's rows do not), and a
// study that stops at a target sets its own number.
bool sizeFree(const Scenario& s) {
    return s.sampling() == Sampling::random || s.sampling() == Sampling::sobol;
}

bool extendable(const Scenario& s) {
    return sizeFree(s) && s.fixedValue(P::targetRelativeError) == 0;
}

// The digest that names a study: of the scenario as run, with its input files
// named by their contents instead of their paths, so that the same files
// elsewhere make the same study and a file changed in place another one; the
// number of realizations left out where they do not depend on it, so that
// such a study asking for more is the same study.  Without input files and
// with a number that counts, it is the digest of the scenario text as written.
std::string studyDigest(const Scenario& scenario, const std::vector<ReservoirStates>& states,
                        const SiteMaps* maps) {
    Scenario byContent = scenario;
    byContent.statesFiles.clear();
    byContent.timeseries = SeriesForm::automatic;
    if (extendable(scenario)) byContent[P::realizations].a = 0;
    // A map's path gives way to its digest.
    if (maps) {
        for (const GridMap& m : maps->maps) byContent.maps[static_cast<int>(m.key)] = m.digest;
        if (!maps->activeFile.empty()) byContent.activeMap = maps->activeDigest;
    }
    std::string text = formatScenario(byContent);
    if (!states.empty()) text += "\n# reservoir states by content\n";
    for (const ReservoirStates& st : states) text += "# " + st.digest() + "\n";
    return sha256Digest(text);
}

// The realizations' digest: the study's with what only its analysis reads
// set aside (thresholds, percentiles and, where the realizations do not
// depend on their number, the target error and the most realizations it may
// take), so that a changed analysis continues the same journal.
std::string realizationsDigest(const Scenario& scenario, const std::vector<ReservoirStates>& states,
                               const SiteMaps* maps) {
    Scenario realizations = scenario;
    realizations.thresholds = Thresholds{};
    realizations.percentiles = Scenario{}.percentiles;
    if (sizeFree(scenario))
        for (P p : {P::targetRelativeError, P::maxRealizations, P::target}) realizations[p] = Distribution{};
    return studyDigest(realizations, states, maps);
}

namespace {

// A pressure in a message, four significant digits.
std::string pressureText(double mpa) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", mpa);
    return text;
}

// Each step of preparing a study returns what stops it, nothing when nothing does.

// The scenario from its file or the built-in one, with the seed of the
// command line.
std::optional<std::string> readScenario(const RunOptions& o, Scenario& scenario) {
    try {
        scenario = o.scenarioFile ? loadScenario(*o.scenarioFile) : builtinScenario();
    } catch (const ScenarioError& e) {
        return e.what();
    }
    if (!o.scenarioFile) scenario.name = "built-in scenario";
    if (o.seed) {
        if (*o.seed > static_cast<std::uint64_t>(rule(P::seed).high))
            return "--seed " + std::to_string(*o.seed) + " is above " + formatDouble(rule(P::seed).high);
        scenario[P::seed].a = static_cast<double>(*o.seed);
        // The command line sets the seed as the file would.
        if (std::find(scenario.keysSet.begin(), scenario.keysSet.end(), "run.seed") == scenario.keysSet.end())
            scenario.keysSet.push_back("run.seed");
    }
    return std::nullopt;
}

// The realizations this process runs (--realizations) and on how many
// threads, refused where the study cannot be shared out.
std::optional<std::string> chooseRealizations(const RunOptions& o, int total, PreparedStudy& study) {
    const Scenario& scenario = study.scenario;
    study.first = o.first;
    study.count = o.count > 0 ? o.count : total - study.first + 1;
    if (study.first < 1 || study.count < 1 || study.first - 1 + study.count > total)
        return "--realizations " + std::to_string(study.first) + ":" + std::to_string(study.count) +
               " asks for realizations beyond the scenario's " + std::to_string(total) + " (run.realizations)";
    if (scenario.fixedValue(P::targetRelativeError) > 0 && (o.first != 1 || o.count > 0))
        return "--realizations: a study with run.target_relative_error runs its blocks in order until the "
               "target is met, which shards cannot share; run it whole";
    if (scenario.fixedValue(P::targetRelativeError) > 0 && o.mpi)
        return "run.target_relative_error: a study that stops at a target runs on the threads of one process, "
               "not under mpirun";
    if (scenario.rareEvent.given && (o.first != 1 || o.count > 0))
        return "--realizations: a subset-simulation study chooses each level's realizations from the level "
               "before, so its levels cannot be shared out as shards; run it whole (on threads with --jobs, or "
               "under mpirun)";
    if (o.jobs < 1) return "--jobs must be at least 1";
    study.jobs = std::min(o.jobs, study.count);
    return std::nullopt;
}

// The site's maps, with a warning where the injector stands in an inactive
// cell.
std::optional<std::string> loadMaps(PreparedStudy& study) {
    const Scenario& scenario = study.scenario;
    if (scenario.anyMap()) {
        try {
            study.maps = std::make_shared<const SiteMaps>(loadSiteMaps(scenario));
        } catch (const ScenarioError& e) {
            return e.what();
        }
    }
    if (study.maps) {
        if (std::string w = injectorCellWarning(scenario, *study.maps); !w.empty()) study.warnings.push_back(w);
    }
    return std::nullopt;
}

// The reservoir states' files, each on the seal grid, within one bound on
// the memory of them all.
std::optional<std::string> loadStates(PreparedStudy& study) {
    const Scenario& scenario = study.scenario;
    try {
        double taken = 0;  // by the files before, against the bound of them all
        const SealGrid grid{gridSide, scenario.fixedValue(P::cellSize), scenario.placed() ? scenario.originX : 0.0,
                            scenario.placed() ? scenario.originY : 0.0};
        for (const std::filesystem::path& file : scenario.statesFiles) {
            study.states.push_back(ReservoirStates::load(file, grid, scenario.fixedValue(P::duration), taken));
            taken += study.states.back().memoryBytes();
        }
    } catch (const StatesError& e) {
        return e.what();
    }
    return std::nullopt;
}

// Absolute pressures at the base of the seal are near hydrostatic; half
// of it at the shallowest seal base and lightest brine the scenario can
// draw is far below any reservoir's: such states warn of a gauge pressure
// or a pressure change.
void warnOfLowPressures(PreparedStudy& study) {
    const Scenario& scenario = study.scenario;
    const GridMap* depthMap = study.maps ? study.maps->of(P::sealBaseDepth) : nullptr;
    const double depth = depthMap ? depthMap->low * scenario[P::sealBaseDepth].lowest()
                                  : scenario[P::sealBaseDepth].lowest(), density = scenario[P::brineDensity].lowest();
    const double hydrostatic = hydrostaticPressure(density, depth);
    for (const ReservoirStates& states : study.states)
        if (states.medianInitialPressure() < 0.5 * hydrostatic)
            study.warnings.push_back(
                states.file().string() + ": the median pressure under the seal at the first record is " +
                pressureText(states.medianInitialPressure()) + " MPa, below half of the " +
                pressureText(hydrostatic) + " MPa hydrostatic pressure at the base of the seal (site.seal_base_depth " +
                formatDouble(depth) + " m): gauge pressure or a pressure change? the states need absolute "
                "pressure in MPa");
}

// What the journal of the run is checked against: the realizations' digest,
// the input files' digests and the shape of what each realization records.
void identify(const RunOptions& o, int total, PreparedStudy& study) {
    const Scenario& scenario = study.scenario;
    JournalIdentity& id = study.identity;
    id.scenarioDigest = realizationsDigest(scenario, study.states, study.maps.get());
    for (const ReservoirStates& st : study.states) id.inputs.emplace_back(st.file().filename().string(), st.digest());
    if (study.maps)
        for (const auto& [file, digest] : study.maps->files()) id.inputs.emplace_back(file.filename().string(), digest);
    id.seed = scenario.seed();
    id.first = study.first;
    id.count = study.count;
    id.steps = stepCount(scenario);
    id.cells = cellCount;
    if (scenario.placed()) id.mapTimes = static_cast<int>(reportSteps(scenario).size());
    id.cellRealizations = std::min(cellKeepingRealizations(o, id.mapTimes), study.count);
    id.extendable = sizeFree(scenario) && study.first == 1 && study.count == total;
}

}  // namespace

bool prepareStudy(const RunOptions& o, PreparedStudy& study, std::ostream& err) {
    auto fail = [&](const std::string& message) {
        err << "error: " << message << "\n";
        return false;
    };
    if (const auto e = readScenario(o, study.scenario)) return fail(*e);
    const int total = studySize(study.scenario);
    if (const auto e = chooseRealizations(o, total, study)) return fail(*e);
    study.scenarioText = formatScenario(study.scenario);
    if (const auto e = loadMaps(study)) return fail(*e);
    if (const auto e = loadStates(study)) return fail(*e);
    warnOfLowPressures(study);
    if (std::string w = powerOfTwoWarning(study.scenario); !w.empty()) study.warnings.push_back(std::move(w));
    study.design = std::make_shared<const StudyDesign>(study.scenario);
    identify(o, total, study);
    return true;
}

int cellKeepingRealizations(const RunOptions& o, int mapTimes) {
    if (mapTimes == 0) return o.cellRealizations;
    const std::uint64_t each = 8ull * static_cast<std::uint64_t>(mapTimes) * cellCount;
    const auto byBytes = static_cast<int>(std::max<std::uint64_t>(1, o.placedCellBytes / each));
    return std::min({o.cellRealizations, o.placedCellRealizations, byBytes});
}

RunnerSettings settingsFor(const PreparedStudy& study, int reporting) {
    RunnerSettings settings;
    settings.reporting = reporting;
    settings.cellRealizationsEnd = study.first + study.identity.cellRealizations;
    settings.states = &study.states;
    settings.design = study.design.get();
    settings.maps = study.maps.get();
    if (study.identity.mapTimes > 0) settings.mapSteps = reportSteps(study.scenario);
    return settings;
}

PluginSession::PluginSession(const PluginSet& plugins) : plugins_(plugins) { plugins_.initializeAll(); }

PluginSession::~PluginSession() { plugins_.cleanupAll(); }

}  // namespace host
