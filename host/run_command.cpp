/*
 * Carries a single-process run from its options to a published results folder and an exit code.
 * Options are checked first; then the folder is locked, the plug-ins are loaded and a journal is
 * opened in the staging folder. Runner computes the realizations the journal lacks, and its
 * threads append to the journal through JournalSink. The result files, field warnings and manifest
 * ranges are then made from the journal, so a resumed run also covers what was computed earlier. A
 * run that fails or is stopped keeps its journal for --resume and publishes nothing.
 */
#include "host/run_command.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>

#include "host/cell_maps.h"
#include "host/digest.h"
#include "host/journal.h"
#include "host/manifest.h"
#include "host/output_file.h"
#include "host/plugin_set.h"
#include "host/reservoir_states.h"
#include "host/results.h"
#include "host/run_lock.h"
#include "host/runner.h"
#include "host/scenario.h"
#include "host/site.h"
#include "host/staging.h"
#include "host/stop_signal.h"
#include "host/summary.h"

#ifndef SEALFLOW_VERSION
// Stands in when the build defines no version; the manifest records it as the driver's.
#define SEALFLOW_VERSION "unknown"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// A relative path, so it means the right folder only while the process is in its starting
// directory: execute() uses it outside the lifetime of WorkingDirectory.
const std::filesystem::path resultsFolder = "Results";
constexpr const char* journalName = "journal";

// Has no lock of its own: Runner calls accept() under its sink mutex, so one thread at a time
// appends. The journal is held by reference and must outlive the run.
class JournalSink : public RecordSink {
public:
    explicit JournalSink(Journal& journal) : journal_(journal) {}
    void accept(const RealizationRecord& record) override { journal_.append(record); }

private:
    Journal& journal_;
};

// Makes `folder` the working directory while it lives: the report writers
// write into "Results/..." of the working directory.
class WorkingDirectory {
public:
    // The old directory is saved before the body changes it. The working directory belongs to the
    // whole process, so the object must be made before the runner threads start and outlive them.
    explicit WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() {
        // The overload with an error code does not throw when the old directory cannot be entered;
        // an exception leaving a destructor would end the process.
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

private:
    std::filesystem::path previous_;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
        // An empty word, or one with a blank in it, is quoted so that it stays one word when
        // pasted: my run.toml becomes 'my run.toml', while --jobs stays bare.
        const bool plain = !w.empty() && w.find_first_of(" \t\"'\\$`") == std::string::npos;
        text += plain ? w : "'" + w + "'";
    }
    return text;
}

// The command that continues this run.
std::string resumeCommand(const RunOptions& o) {
    std::vector<std::string> words = o.commandLine;
    if (words.empty()) {
        words = {"sealhost", "run"};
        if (o.scenarioFile) words.push_back(o.scenarioFile->string());
    }
    // A run that was itself resumed already has --resume in its command line, and it is not added
    // twice.
    if (std::find(words.begin(), words.end(), "--resume") == words.end()) words.push_back("--resume");
    return joined(words);
}

// Removes the plug-in reports of a reporting realization that did not
// finish, so that the one that reruns it writes them afresh.
void clearReports(const std::filesystem::path& staged) {
    // The error code selects the overloads that do not throw; its value is not read, so a failed
    // removal does not stop the run.
    std::error_code ec;
    for (const char* sub : {"brine", "input"}) {
        std::filesystem::remove_all(staged / sub, ec);
        std::filesystem::create_directories(staged / sub, ec);
    }
    for (const char* log : {"leakwriter.log", "sitewriter.log", "porewriter.log", "layerwriter.log"})
        std::filesystem::remove(staged / log, ec);
}

// The two lists hold realization numbers, and one realization can be in both. highestPermeability
// covers the flagged realizations only and stays 0 when there are none; the density and solubility
// ranges stay 0 for an empty journal.
struct FieldSummary {
    std::vector<int> permeability, porosity;
    double highestPermeability = 0;
    double densityMin = 0, densityMax = 0, solubilityMin = 0, solubilityMax = 0;
};

FieldSummary summarizeHeads(const Journal& journal) {
    FieldSummary f;
    bool first = true;
    RealizationRecord head;
    for (int n : heldRealizations(journal)) {
        journal.readHead(n, head);
        // The first head sets both ends of each range. Starting from the initial zeros would hold
        // the minimum of positive values at 0.
        if (first) {
            f.densityMin = f.densityMax = head.co2Density;
            f.solubilityMin = f.solubilityMax = head.co2Solubility;
            first = false;
        }
        f.densityMin = std::min(f.densityMin, head.co2Density);
        f.densityMax = std::max(f.densityMax, head.co2Density);
        f.solubilityMin = std::min(f.solubilityMin, head.co2Solubility);
        f.solubilityMax = std::max(f.solubilityMax, head.co2Solubility);
        if (head.warnings & permeabilityAboveRockRange) {
            f.permeability.push_back(n);
            f.highestPermeability = std::max(f.highestPermeability, head.highestPermeability);
        }
        if (head.warnings & porosityAboveOne) f.porosity.push_back(n);
    }
    return f;
}

// Shows at most ten numbers and counts the rest: for 1 to 12 the text ends in "9, 10 and 2 more".
std::string listOf(const std::vector<int>& numbers) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(numbers.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + std::to_string(numbers[i]);
    if (numbers.size() > shown) text += " and " + std::to_string(numbers.size() - shown) + " more";
    return text;
}

std::vector<std::string> fieldWarningTexts(const FieldSummary& f, std::size_t held) {
    std::vector<std::string> w;
    if (!f.permeability.empty())
        w.push_back(std::to_string(f.permeability.size()) + " of " + std::to_string(held) +
                    " realizations have seal cells above 1e5 mD (highest " + formatDouble(f.highestPermeability) +
                    " mD), beyond the range of real rocks: realizations " + listOf(f.permeability) +
                    "; check the fracture parameters");
    if (!f.porosity.empty())
        w.push_back(std::to_string(f.porosity.size()) + " of " + std::to_string(held) +
                    " realizations have seal cells whose matrix and fracture porosity add up to more than 1: "
                    "realizations " + listOf(f.porosity));
    return w;
}

// Good for one execute(): states_ is appended to and not cleared, and the start time is taken at
// construction. The options and streams are references and must outlive the object.
class RunCommand {
public:
    RunCommand(const RunOptions& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {}

    int execute();

private:
    int fail(int code, const std::string& message) {
        err_ << "error: " << message << "\n";
        return code;
    }
    Manifest manifest(bool complete, const Journal& journal) const;

    const RunOptions& o_;
    std::ostream& out_;
    std::ostream& err_;
    Scenario scenario_;
    std::vector<ReservoirStates> states_;
    std::string digest_;
    std::string startTime_ = utcTimestamp();
    int first_ = 1, count_ = 0, jobs_ = 1;
};

// Needs the scenario, digest, states and job count that step 1 of execute() sets, and an open
// journal. The end time is the moment of this call, so the manifest is built just before it is
// written.
Manifest RunCommand::manifest(bool complete, const Journal& journal) const {
    Manifest m;
    m.kind = "run";
    m.complete = complete;
    m.scenarioName = scenario_.name;
    if (o_.scenarioFile) m.scenarioFile = std::filesystem::absolute(*o_.scenarioFile).lexically_normal().string();
    m.scenarioDigest = digest_;
    m.seed = scenario_.seed();
    m.realizationsTotal = scenario_.realizations();
    // Lists what the journal holds, not what was asked for, so the manifest of an unfinished run
    // names just the realizations that are done.
    m.ranges = rangesOf(heldRealizations(journal));
    m.timeSteps = stepCount(scenario_);
    m.durationYears = stepTime(scenario_, m.timeSteps);
    m.commandLine = o_.commandLine;
    m.driverVersion = SEALFLOW_VERSION;
    for (const PluginDescription& p : pluginCatalog) m.plugins.emplace_back(std::string(p.name), p.version);
    m.startTime = startTime_;
    m.endTime = utcTimestamp();
    m.host = hostName();
    m.jobs = jobs_;
    m.ranks = 1;
    for (const ReservoirStates& st : states_) m.inputFiles.emplace_back(st.file().string(), st.digest());
    return m;
}

// Returns exitBadInput for a bad scenario, option or states file and for a journal that does not
// match, exitFailure when the folder, plug-ins, files or computation fail, and 128 plus the signal
// number after a stop.
int RunCommand::execute() {
    const auto wallStart = Clock::now();
    // 1. The scenario and options, checked completely before anything is touched.
    try {
        scenario_ = o_.scenarioFile ? loadScenario(*o_.scenarioFile) : builtinScenario();
    } catch (const ScenarioError& e) {
        return fail(exitBadInput, e.what());
    }
    if (!o_.scenarioFile) scenario_.name = "built-in scenario";
    // The override goes in before the scenario is formatted and hashed, and the journal identity
    // takes its seed from the scenario, so both see the seed in use.
    if (o_.seed) {
        if (*o_.seed > static_cast<std::uint64_t>(rule(P::seed).high))
            return fail(exitBadInput, "--seed " + std::to_string(*o_.seed) + " is above " + formatDouble(rule(P::seed).high));
        scenario_[P::seed].a = static_cast<double>(*o_.seed);
    }
    const int total = scenario_.realizations();
    first_ = o_.first;
    // With 100 realizations in the scenario, first 41 and no count give 100 - 41 + 1 = 60, that is
    // 41 to 100.
    count_ = o_.count > 0 ? o_.count : total - first_ + 1;
    // Of 100 realizations, 91:10 passes because 90 + 10 is 100, and 91:11 is refused. A first of
    // 101 without a count gives count 0 and is refused too.
    if (first_ < 1 || count_ < 1 || first_ - 1 + count_ > total)
        return fail(exitBadInput, "--realizations " + std::to_string(first_) + ":" + std::to_string(count_) +
                                      " asks for realizations beyond the scenario's " + std::to_string(total) +
                                      " (run.realizations)");
    if (o_.jobs < 1) return fail(exitBadInput, "--jobs must be at least 1");
    // A thread needs at least one realization to be of use: 8 jobs for 3 realizations become 3.
    jobs_ = std::min(o_.jobs, count_);
    const std::string scenarioText = formatScenario(scenario_);
    digest_ = sha256Digest(scenarioText);
    // The states are loaded before the lock is taken, so a bad file ends the run with the results
    // folder untouched.
    try {
        for (const std::filesystem::path& file : scenario_.statesFiles)
            states_.push_back(ReservoirStates::load(file, {gridSide, scenario_.fixedValue(P::cellSize)},
                                                    scenario_.fixedValue(P::duration)));
    } catch (const StatesError& e) {
        return fail(exitBadInput, e.what());
    }

    // 2. The results folder, ours alone while we run.
    std::unique_ptr<RunLock> lock;
    // Declared ahead of the plug-ins, the staging folder and the journal, the lock is destroyed
    // after them and so covers computing, writing and publishing.
    try {
        lock = std::make_unique<RunLock>(resultsFolder);
    } catch (const FolderBusy& e) {
        return fail(exitFailure, e.what());
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }

    // 3. The plug-ins, each checked against the layout the driver uses.
    std::unique_ptr<PluginSet> plugins;
    try {
        // Made absolute now, because the process later moves into the staging folder, where a
        // relative path would point elsewhere.
        plugins = std::make_unique<PluginSet>(std::filesystem::absolute(o_.pluginDir));
    } catch (const PluginError& e) {
        return fail(exitFailure, e.what());
    }

    // 4. The staging folder and its journal: a new one, or the interrupted
    // run's when resuming.
    const StagedFolder staging(resultsFolder);
    const std::filesystem::path journalFile = staging.root() / journalName;
    JournalIdentity identity;
    identity.scenarioDigest = digest_;
    identity.seed = scenario_.seed();
    identity.first = first_;
    identity.count = count_;
    identity.steps = stepCount(scenario_);
    identity.cells = cellCount;
    // Capped at the shard: 1000 asked for in a shard of 200 gives 200.
    identity.cellRealizations = std::min(o_.cellRealizations, count_);
    std::optional<Journal> journal;
    try {
        // Asking to resume where no journal exists is not an error: the other branch notes it and
        // starts a new run.
        if (o_.resume && std::filesystem::exists(journalFile)) {
            journal.emplace(Journal::resume(journalFile, identity));
            err_ << "resuming: " << journal->held() << " of " << count_ << " realizations were done";
            if (journal->droppedBytes() > 0)
                err_ << " (a torn last record of " << journal->droppedBytes() << " bytes was dropped)";
            err_ << "\n";
            staging.create({"brine", "input"});
        } else {
            if (o_.resume) err_ << "note: no interrupted run in " << staging.root().string() << ": starting afresh\n";
            else if (staging.exists())
                err_ << "note: discarding the interrupted run in " << staging.root().string()
                     << " (--resume continues such a run)\n";
            // The old staging folder goes before the new one is made, so that nothing of an
            // earlier run is published with this one.
            staging.discard();
            staging.create({"brine", "input"});
            journal.emplace(Journal::create(journalFile, identity));
        }
    } catch (const JournalMismatch& e) {
        return fail(exitBadInput, std::string(e.what()) + "; run without --resume to start afresh");
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }

    // 5. The realizations not yet done.
    std::vector<int> todo;
    for (int n = first_; n < first_ + count_; ++n)
        if (!journal->has(n)) todo.push_back(n);
    // The shard's first realization writes the plug-in reports. When the journal already holds it,
    // 0 turns reporting off and the reports in the staging folder are left as they are.
    const int reporting = journal->has(first_) ? 0 : first_;
    if (reporting != 0) clearReports(staging.staged());
    RunnerSettings settings;
    settings.reporting = reporting;
    // An exclusive end, in realization numbers: first 41 with 20 to keep gives 61, so 41 to 60
    // keep their cells.
    settings.cellRealizationsEnd = first_ + identity.cellRealizations;
    settings.states = &states_;
    ListSource source(todo, reporting);
    JournalSink sink(*journal);
    Progress progress(o_.progress, o_.progressStyle, count_, journal->held());
    Runner runner(scenario_, *plugins, settings, source, sink, progress);
    int stoppedBy = 0;
    {
        // These three must exist before the threads start: the handlers, the seed variable that
        // crackgrid's calls overwrite, and the directory the report writers write into. They are
        // undone in reverse order at the end of the block, after which a signal no longer becomes
        // a stop request.
        StopSignals signals;
        FractureSeeds fractureSeeds;
        WorkingDirectory inside(staging.root());
        plugins->initializeAll();
        // Computes on this thread too and returns once the others are joined, so cleanupAll() runs
        // with no calculation in progress.
        runner.run(jobs_);
        plugins->cleanupAll();
        progress.finish();
        stoppedBy = stopSignal();
    }

    // 6. A run that did not finish keeps its journal and says so.
    if (runner.failed() || stoppedBy != 0) {
        // Trouble in saving is reported, but the exit code still tells why the run ended.
        try {
            journal->sync();
            writeManifest(manifest(false, *journal), staging.staged() / manifestName);
        } catch (const std::exception& e) {
            err_ << "error: " << e.what() << "\n";
        }
        const std::string kept = std::to_string(journal->held()) + " of " + std::to_string(count_) +
                                 " realizations are done and kept in " + staging.root().string();
        // When a realization failed and a signal came as well, the failure is the one reported.
        if (runner.failed()) {
            err_ << "error: " << runner.error() << "\n"
                 << "the run stopped: " << kept << "; once the cause is mended, continue with: " << resumeCommand(o_)
                 << "\n";
            return exitFailure;
        }
        err_ << "sealhost: stopped by " << (stoppedBy == SIGINT ? "SIGINT" : "SIGTERM") << ": " << kept
             << "; continue with: " << resumeCommand(o_) << "\n";
        // The shell's convention for a process ended by a signal: SIGINT, 2, gives 130 and
        // SIGTERM, 15, gives 143.
        return 128 + stoppedBy;
    }

    // 7. The result files from the journal, the manifest last, then the
    // folder put in place.
    SummaryFacts facts;
    const std::filesystem::path staged = staging.staged();
    try {
        journal->sync();
        std::vector<double> times;
        for (int k = 1; k <= identity.steps; ++k) times.push_back(stepTime(scenario_, k));
        writeTimeSeries(*journal, times, staged / "timeseries.csv");
        facts.rows = writeStatistics(*journal, times, staged / "statistics.csv", reportSteps(scenario_));
        const double cellSize = scenario_.fixedValue(P::cellSize);
        writeBrineMap(*journal, first_, gridSide, cellSize, staged / "brine_map.csv");
        writeCellStatistics(*journal, gridSide, cellSize, staged / "cell_statistics.csv");
        OutputFile copy(staged / "scenario.toml");
        copy << scenarioText;
        copy.close();

        const FieldSummary fields = summarizeHeads(*journal);
        facts.densityMin = fields.densityMin;
        facts.densityMax = fields.densityMax;
        facts.solubilityMin = fields.solubilityMin;
        facts.solubilityMax = fields.solubilityMax;
        facts.held = static_cast<std::size_t>(journal->held());
        facts.warnings = fieldWarningTexts(fields, facts.held);
        // back() needs at least one row; the mean's error is judged on the last row alone.
        if (!facts.rows.empty())
            for (const std::string& w : meanErrorWarnings(facts.rows.back())) facts.warnings.push_back(w);

        // Must come while the journal is open, since the ranges are read from it.
        Manifest m = manifest(true, *journal);
        m.warnings = facts.warnings;
        if (!fields.permeability.empty()) m.fieldWarnings["permeability_above_1e5_mD"] = fields.permeability;
        if (!fields.porosity.empty()) m.fieldWarnings["porosity_above_1"] = fields.porosity;
        writeManifest(m, staged / manifestName);
        syncFolder(staged);
        // The journal object is destroyed before its folder is published, and nothing below may
        // use it: the summary works from the facts gathered above. An exception up to here skips
        // publish().
        journal.reset();
        staging.publish();
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }

    for (const ReservoirStates& st : states_) facts.notes.push_back("reservoir states: " + st.description());
    facts.firstRealization = first_;
    facts.lastRealization = first_ + count_ - 1;
    facts.jobs = jobs_;
    // Wall and plug-in times are this process's own, while facts.held also counts realizations
    // that an earlier, interrupted run finished.
    facts.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart).count();
    facts.times = runner.times();
    printSummary(out_, scenario_, facts);
    out_ << "results in " << staging.target().string()
         << ": timeseries.csv, statistics.csv, brine_map.csv (realization " << first_
         << "), cell_statistics.csv, scenario.toml, run.json; plug-in reports in brine/ and input/\n";
    return exitSuccess;
}

}  // namespace

int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err) {
    return RunCommand(options, out, err).execute();
}

}  // namespace host
