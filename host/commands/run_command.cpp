#include "host/commands/run_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <csignal>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/commands/exit_codes.h"
#include "host/commands/scenario_differences.h"
#include "host/results/field_warnings.h"
#include "host/results/manifest.h"
#include "host/results/plume_source_notes.h"
#include "host/results/study_analysis.h"
#include "host/results/target_error.h"
#include "host/results/series_tables.h"
#include "host/results/results_folder.h"
#include "host/results/stored_realizations.h"
#include "host/results/summary.h"
#include "host/run/mpi_backend.h"
#include "host/run/prepared_study.h"
#include "host/run/rank_queues.h"
#include "host/run/runner.h"
#include "host/run/stop_signal.h"
#include "host/run/subset_study.h"
#include "host/store/journal.h"
#include "host/store/kept_journal.h"
#include "host/store/output_file.h"
#include "host/store/run_lock.h"
#include "host/store/staging.h"
#include "host/study/reservoir_states.h"
#include "host/study/scenario.h"
#include "pluginhost/plugin_layout.h"
#include "host/study/study_design.h"
#include "host/util/digest.h"
#include "host/util/double_text.h"
#include "host/util/host_info.h"
#include "pluginhost/plugin_set.h"

#ifndef SEALFLOW_VERSION
#define SEALFLOW_VERSION "unknown"
#endif

namespace host {

namespace {

using Clock = std::chrono::steady_clock;

// What rank 0 announces to the others when a resumed study is already
// complete: every rank ends with success.
constexpr int startNothing = -1;
constexpr const char* journalName = "journal";
// The kept journal of a finished study, written beside the journal before
// the results are put in place.
constexpr const char* keptJournalName = "kept-journal";

class JournalSink : public RecordSink {
public:
    explicit JournalSink(Journal& journal) : journal_(journal) {}
    // A realization the journal holds already (the reporting one, rerun
    // to write the reports of an extended study) is the same record: kept once.
    void accept(const RealizationRecord& record) override {
        if (!journal_.has(record.realization)) journal_.append(record);
    }

private:
    Journal& journal_;
};

// Makes `folder` the working directory while it lives: the report writers
// write into "Results/..." of the working directory.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }

private:
    std::filesystem::path previous_;
};

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) {
        if (!text.empty()) text += ' ';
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
    // --fresh would throw away what the command is to continue, and the
    // command line refuses it beside --resume.
    words.erase(std::remove(words.begin(), words.end(), "--fresh"), words.end());
    if (std::find(words.begin(), words.end(), "--resume") == words.end()) words.push_back("--resume");
    return joined(words) + (o.mpi ? " (under mpirun, as before)" : "");
}

// Removes the plug-in reports of a reporting realization that did not
// finish, so that the one that reruns it writes them afresh.
void clearReports(const std::filesystem::path& staged) {
    std::error_code ec;
    for (const std::string& entry : pluginReportEntries()) std::filesystem::remove_all(staged / entry, ec);
    for (const char* sub : {"brine", "input"}) std::filesystem::create_directories(staged / sub, ec);
}

// Ascending realization numbers as "3, 7-9".
std::string numbersText(const std::vector<int>& numbers) {
    std::string text;
    for (const auto& [a, b] : rangesOf(numbers))
        text += (text.empty() ? "" : ", ") + (a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b));
    return text;
}

// The summary's line on the journal a finished study keeps for extending it.
std::string keptJournalNote(const std::filesystem::path& file, std::uintmax_t bytes, int realizations) {
    const auto kB = [](double b) {
        return b < 10240 ? formatDouble(std::round(b / 102.4) / 10) + " kB"
                         : std::to_string(static_cast<long long>(std::llround(b / 1024))) + " kB";
    };
    const std::string size = bytes >= (10u << 20) ? std::to_string((bytes + (1u << 19)) >> 20) + " MB" : kB(double(bytes));
    return "journal: " + file.filename().string() + " keeps " + size + " (" +
           kB(static_cast<double>(bytes) / std::max(realizations, 1)) +
           " per realization) for continuing the study with --resume (more realizations, or another analysis of "
           "these); delete it to reclaim the space";
}

const char* rareEventEnd(SubsetEnd end) {
    return end == SubsetEnd::reached ? "reached" : end == SubsetEnd::stalled ? "stalled" : "max_levels";
}

// The estimate in the summary; a warning when the levels did not reach the
// threshold, and that the statistics across realizations are not the
// study's.
void rareEventFacts(const RareEventOutcome& r, SummaryFacts& facts) {
    auto g = [](double x) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", x);
        return std::string(text);
    };
    facts.notes.push_back("rare event: P(" + r.quantity + " > " + g(r.event.threshold) + ") = " + g(r.probability) +
                          ", coefficient of variation " + (std::isfinite(r.cov) ? g(r.cov) : std::string("unknown")) +
                          ", 95 % interval [" + g(r.interval.low) + ", " + g(r.interval.high) + "], from " +
                          std::to_string(r.levels.size()) + (r.levels.size() == 1 ? " level of " : " levels of ") +
                          std::to_string(r.event.perLevel) + " realizations (" + std::to_string(r.points.size()) +
                          " in all, " + (r.levels.size() > 1 ? "chains' acceptance " + g(r.acceptance) : "no chains") +
                          "); per level in rare_event.csv");
    if (r.end == SubsetEnd::maxLevels)
        facts.warnings.push_back("rare event: the levels did not reach the threshold within rare_event.max_levels " +
                                 std::to_string(r.event.maxLevels) + "; the probability is that of the last level's "
                                 "realizations above it: raise max_levels");
    if (r.end == SubsetEnd::stalled)
        facts.warnings.push_back("rare event: the quantity did not vary among the top realizations of level " +
                                 std::to_string(r.levels.size() - 1) + " (" + g(r.levels.back().probability) +
                                 " is what that level saw): the event may be out of the study's reach");
    facts.notes.push_back("the statistics across realizations (statistics.csv and those below) take every level's "
                          "realizations together, which are not a sample of the study's law; the probability is "
                          "rare_event.csv's");
}

class RunCommand {
public:
    RunCommand(const RunOptions& o, std::ostream& out, std::ostream& err) : o_(o), out_(out), err_(err) {}

    int execute();

private:
    // How the realizations of this run ended.
    struct Outcome {
        bool failed = false;
        std::string error;
        int stoppedBy = 0;  // SIGINT or SIGTERM, 0 when none
        RunTimes times;
    };

    int fail(int code, const std::string& message) {
        err_ << "error: " << message << "\n";
        return code;
    }
    int open();
    int claimFolder();
    int openJournal(const std::filesystem::path& journalFile, bool interrupted);
    void resumeJournal(const std::filesystem::path& journalFile);
    void freshJournal(const std::filesystem::path& journalFile, bool interrupted);
    std::string interruptedRun(const std::filesystem::path& journalFile) const;
    std::string continueFinished(const std::filesystem::path& journalFile);
    void restoreKeptJournal(const std::filesystem::path& kept, const std::filesystem::path& journalFile,
                            const Manifest& m);
    std::string unextendable() const;
    bool alreadyComplete();
    bool recomputing() const;
    int run();
    Outcome runRealizations();
    // What the blocks of a run share.
    struct Blocks {
        RecordSink& sink;
        Progress& progress;
        Coordinator* coordinator;  // under MPI, null otherwise
        Outcome& outcome;
    };
    void runLevels(Blocks& b, int reporting);
    void runBlocks(Blocks& b, int reporting);
    void runBlock(Blocks& b, const std::vector<int>& todo, int reporting, bool last);
    int keepInterrupted(const Outcome& outcome);
    int writeResults(SummaryFacts& facts);
    FolderSource folderSource() const;
    void targetFacts(SummaryFacts& facts) const;
    void warningsAndNotes(const Manifest& m, SummaryFacts& facts) const;
    void publishResults(const Manifest& m, const std::vector<std::string>& names, SummaryFacts& facts);
    void keepUnwritten();
    Manifest manifest(bool complete) const;
    void manifestStudy(Manifest& m) const;
    void manifestRealizations(Manifest& m) const;
    void manifestProvenance(Manifest& m) const;
    std::string keptJournalRefusal(const Manifest& m, const std::filesystem::path& kept) const;
    std::string takeBackKeptJournal(const Manifest& m, const std::filesystem::path& kept,
                                    const std::filesystem::path& journalFile);

    const RunOptions& o_;
    std::ostream& out_;
    std::ostream& err_;
    PreparedStudy study_;
    std::string startTime_ = utcTimestamp();
    Clock::time_point wallStart_ = Clock::now();
    int ranks_ = 1;
    std::unique_ptr<RunLock> lock_;
    std::unique_ptr<PluginSet> plugins_;
    std::optional<StagedFolder> staging_;
    std::optional<Journal> journal_;
    bool nothingToRun_ = false;
    std::optional<TargetError> target_;
    std::optional<SubsetStudy> rareEvent_;  // a subset-simulation study
    bool extending_ = false;  // a finished study asked for more realizations
    std::vector<std::string> written_;            // the result files, in the order written
    std::vector<std::filesystem::path> carried_;  // the user's entries kept from the replaced folder
    std::string keptDamage_;  // what reading the finished study's kept journal skipped
    // The summary's lines on the field below the seal, also kept in run.json.
    std::vector<std::string> plumeNotes_;
};

Manifest::RareEventEstimate rareEventEstimate(const RareEventOutcome& r) {
    return {r.quantity, r.event.threshold, r.probability, r.cov, r.interval.low, r.interval.high,
            static_cast<int>(r.levels.size()), static_cast<int>(r.points.size()), rareEventEnd(r.end)};
}

// run.json's account of this run; `complete` once every result file is
// written (a subset study's estimate only then).
Manifest RunCommand::manifest(bool complete) const {
    Manifest m;
    m.kind = "run";
    m.complete = complete;
    manifestStudy(m);
    manifestRealizations(m);
    manifestProvenance(m);
    if (rareEvent_ && complete) m.rareEvent = rareEventEstimate(rareEvent_->outcome());
    return m;
}

// What the study is: the scenario, its digests and keys, the seed, how it
// samples and what samples.csv holds.
void RunCommand::manifestStudy(Manifest& m) const {
    const Scenario& s = study_.scenario;
    m.scenarioName = s.name;
    if (o_.scenarioFile) m.scenarioFile = std::filesystem::absolute(*o_.scenarioFile).lexically_normal().string();
    m.scenarioDigest = sha256Digest(study_.scenarioText);
    m.studyDigest = studyDigest(study_.scenario, study_.states, study_.maps.get());
    m.keysSet = s.keysSet;
    for (int i = 0; i < parameterCount; ++i)
        if (const ParameterRule& r = rule(static_cast<P>(i)); !r.unit.empty())
            m.keyUnits.emplace_back(dottedKey(static_cast<P>(i)), std::string(r.unit));
    m.seed = s.seed();
    m.sampling = std::string(choiceName(s.sampling()));
    for (const SampleColumn& c : sampleColumns(s)) m.sampleColumns.emplace_back(c.name, c.unit);
}

// Which realizations the study has and this folder holds, over which times;
// a Saltelli design's base, and a target error's bound and outcome.
void RunCommand::manifestRealizations(Manifest& m) const {
    const Scenario& s = study_.scenario;
    m.realizationsTotal = studySize(s);
    m.ranges = rangesOf(heldRealizations(*journal_));
    m.timeSteps = stepCount(s);
    m.durationYears = stepTime(s, m.timeSteps);
    if (const SaltelliDesign* d = study_.design->saltelli()) {
        m.saltelliBase = static_cast<int>(d->base());
        m.saltelliRowsPerBase = d->factors() + 2;
    }
    if (!target_) return;
    if (target_->met()) {
        m.realizationsAtMost = m.realizationsTotal;
        m.realizationsTotal = target_->realizations();
    }
    m.targetLimit = target_->limit();
    m.targetOf = target_->what();
    m.targetReached = target_->reached();
    m.targetMet = target_->met();
}

// How the run was made: the command, the driver and plug-ins, when and where,
// on how many threads and ranks, the model's notes and the input files.
void RunCommand::manifestProvenance(Manifest& m) const {
    m.commandLine = o_.commandLine;
    m.driverVersion = SEALFLOW_VERSION;
    for (const PluginDescription& p : pluginCatalog) m.plugins.emplace_back(std::string(p.name), p.version);
    m.startTime = startTime_;
    m.endTime = utcTimestamp();
    m.host = hostName();
    m.jobs = study_.jobs;
    m.ranks = ranks_;
    m.modelNotes = plumeNotes_;
    for (const ReservoirStates& st : study_.states) m.inputFiles.emplace_back(st.file().string(), st.digest());
    if (study_.maps)
        for (const auto& [file, digest] : study_.maps->files()) m.inputFiles.emplace_back(file.string(), digest);
}

// The results folder, ours alone while we run, and one that can be put in
// place; the plug-ins; the staging folder and its journal: a new one, or the
// interrupted run's when resuming.  An interrupted run is never discarded
// unless --fresh says so.
int RunCommand::open() {
    if (const int code = claimFolder(); code != exitSuccess) return code;
    const std::filesystem::path journalFile = staging_->root() / journalName;
    bool interrupted = std::filesystem::exists(journalFile);
    if (o_.resume && !interrupted) {
        if (alreadyComplete()) return exitSuccess;
        if (const std::string why = continueFinished(journalFile); !why.empty()) return fail(exitBadInput, why);
        interrupted = extending_;
    }
    if (interrupted && !o_.resume && !o_.fresh)
        if (const std::string held = interruptedRun(journalFile); !held.empty()) return fail(exitBadInput, held);
    try {
        plugins_ = std::make_unique<PluginSet>(std::filesystem::absolute(o_.pluginDir));
    } catch (const PluginError& e) {
        return fail(exitFailure, e.what());
    }
    return openJournal(journalFile, interrupted);
}

// The results folder refused where it would take the place of one of the
// run's inputs, then locked, and its staging folder checked to be able to
// take its place.
int RunCommand::claimFolder() {
    std::vector<std::filesystem::path> inputs = study_.scenario.statesFiles;
    if (o_.scenarioFile) inputs.push_back(*o_.scenarioFile);
    if (study_.maps)
        for (const auto& [file, digest] : study_.maps->files()) inputs.push_back(file);
    inputs.push_back(o_.pluginDir);
    if (const std::string why = refusedResultsPlace(o_.output, inputs, ".partial"); !why.empty())
        return fail(exitBadInput, why);
    try {
        lock_ = std::make_unique<RunLock>(o_.output);
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }
    staging_.emplace(o_.output, ".partial", "Results");
    try {
        staging_->checkPlacement();
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }
    return exitSuccess;
}

// The journal: the interrupted (or finished) run's resumed, or a new one in
// a staging folder made afresh.
int RunCommand::openJournal(const std::filesystem::path& journalFile, bool interrupted) {
    try {
        if (o_.resume && interrupted) resumeJournal(journalFile);
        else freshJournal(journalFile, interrupted);
    } catch (const JournalMismatch& e) {
        return fail(exitBadInput, std::string(e.what()) + "; --fresh discards it and starts afresh");
    } catch (const std::exception& e) {
        return fail(exitFailure, e.what());
    }
    return exitSuccess;
}

void RunCommand::resumeJournal(const std::filesystem::path& journalFile) {
    journal_.emplace(Journal::resume(journalFile, study_.identity));
    if (recomputing())
        err_ << "recomputing the results of the finished study from its " << journal_->held()
             << " realizations; none is run again";
    else
        err_ << (extending_ ? "extending the finished study: " : "resuming: ") << journal_->held() << " of "
             << study_.count << " realizations were done";
    err_ << "\n";
    for (const std::string& damage : {keptDamage_, journal_->damage()})
        if (!damage.empty()) err_ << "warning: " << damage << "\n";
    staging_->create({"brine", "input"});
}

void RunCommand::freshJournal(const std::filesystem::path& journalFile, bool interrupted) {
    if (o_.resume) err_ << "note: no interrupted run in " << staging_->root().string() << ": starting afresh\n";
    else if (interrupted)
        err_ << "note: discarding the interrupted run in " << staging_->root().string() << " (--fresh)\n";
    staging_->discard();
    staging_->create({"brine", "input"});
    journal_.emplace(Journal::create(journalFile, study_.identity));
}

// What the interrupted run in the staging folder holds, for the refusal to
// discard it; empty when it holds no realization of this study to lose.
// (Reading it cuts a torn last record off, as resuming would.)
std::string RunCommand::interruptedRun(const std::filesystem::path& journalFile) const {
    const std::string where = staging_->root().string();
    const std::string choices = ": continue it with --resume, or discard it and start afresh with --fresh";
    try {
        const Journal j = Journal::resume(journalFile, study_.identity);
        if (j.held() == 0) return {};
        return where + " holds an interrupted run of this study with " + std::to_string(j.held()) + " of " +
               std::to_string(study_.count) + " realizations done" + choices;
    } catch (const JournalMismatch& e) {
        return where + " holds an interrupted run of another study (" + e.what() + ")" + choices +
               " (discards that study's realizations)";
    } catch (const std::exception& e) {
        return where + " holds an interrupted run whose journal cannot be read (" + e.what() +
               "); --fresh discards it and starts afresh";
    }
}

// The journal a finished study keeps beside its results folder, so that it
// can be extended: ".Results.journal" beside "Results".
std::filesystem::path keptJournalOf(const std::filesystem::path& target) {
    return target.parent_path() / ("." + target.filename().string() + ".journal");
}

// --resume of a study finished into the results folder that the scenario
// takes further: more realizations (of a design whose realizations do not
// depend on their number, or a larger run.max_realizations), or only another
// analysis of those it holds (thresholds, percentiles, target bounds).  Its
// kept journal goes back into the staging folder and the run goes on from
// there as from an interrupted one.  Whatever would throw realizations away
// is refused, naming what differs.  Empty: continued (extending_), or no
// finished study there to continue.
std::string RunCommand::continueFinished(const std::filesystem::path& journalFile) {
    const std::filesystem::path target = staging_->target(), kept = keptJournalOf(target);
    if (classifyFolder(target) != FolderKind::results) return {};
    Manifest m;
    try {
        m = readManifest(target / manifestName);
    } catch (const std::exception&) {
        return {};
    }
    if (m.complete && m.kind == "merge")
        return "--resume: " + target.string() + " holds a merge of " + std::to_string(m.held()) +
               " realizations, which keeps no journal to continue from; run without --resume to run the study afresh "
               "in its place";
    if (!m.complete || m.kind != "run") return {};
    if (const std::string why = keptJournalRefusal(m, kept); !why.empty()) return why;
    if (const std::string why = takeBackKeptJournal(m, kept, journalFile); !why.empty()) return why;
    extending_ = true;
    return {};
}

// Why the finished run `m` cannot be continued from its kept journal by this
// scenario; empty when it can.
std::string RunCommand::keptJournalRefusal(const Manifest& m, const std::filesystem::path& kept) const {
    const std::filesystem::path target = staging_->target();
    const std::string offer = "; to run the changed study in its place, run it without --resume (or with --fresh)";
    if (const std::string why = unextendable(); !why.empty()) return why;
    if (!std::filesystem::exists(kept))
        return "--resume: " + target.string() + " holds a finished study of " + std::to_string(m.held()) +
               " realizations whose journal " + kept.string() + " is gone, so it cannot be continued" + offer;
    try {
        if (isKeptJournal(kept)) checkKeptJournal(kept, study_.identity);
        else const Journal probe = Journal::resume(kept, study_.identity);
    } catch (const JournalMismatch& e) {
        std::string what = scenarioDifferences(readText(target / "scenario.toml"), study_.scenarioText);
        if (what.empty()) what = e.what();
        return "--resume: the finished study in " + target.string() + " cannot be continued by this scenario: " + what +
               "; continuing would throw its " + std::to_string(m.held()) + " realizations away" + offer;
    } catch (const std::exception& e) {
        return "--resume: " + kept.string() + " cannot be read (" + e.what() + ")" + offer;
    }
    return {};
}

// The kept journal back into a staging folder made afresh, as the journal
// of an interrupted run; empty when done, else why it could not be.
std::string RunCommand::takeBackKeptJournal(const Manifest& m, const std::filesystem::path& kept,
                                            const std::filesystem::path& journalFile) {
    try {
        staging_->discard();
        staging_->create({});
        if (isKeptJournal(kept)) {
            restoreKeptJournal(kept, journalFile, m);
            std::filesystem::remove(kept);
        } else {
            std::filesystem::rename(kept, journalFile);  // the whole journal, as an older driver kept it
        }
    } catch (const std::exception& e) {
        return "--resume: cannot take " + kept.string() + " back to continue it: " + e.what();
    }
    return {};
}

// The full journal of a finished study from its kept journal and its result
// files: each kept record with its series and inputs.  A record the files do
// not hold, or a damaged one, is left out: its realization runs again.
void RunCommand::restoreKeptJournal(const std::filesystem::path& kept, const std::filesystem::path& journalFile,
                                    const Manifest& m) {
    Journal full = Journal::create(journalFile, study_.identity);
    const StoredRealizations stored(staging_->target(), m);
    const KeptJournalRead read = readKeptJournal(kept, study_.identity, [&](RealizationRecord& r) {
        if (stored.fill(r)) full.append(r);
    });
    full.sync();
    keptDamage_ = read.damage;
    std::vector<int> lost;
    for (const auto& [a, b] : m.ranges)
        for (int n = a; n <= b; ++n)
            if (!full.has(n)) lost.push_back(n);
    if (!keptDamage_.empty() && !lost.empty())
        keptDamage_ += " (realization" + std::string(lost.size() == 1 ? " " : "s ") + numbersText(lost) +
                       " of the finished study)";
}

// --resume of a finished Latin hypercube or Saltelli study that now asks for
// another number of realizations: its points depend on that number, so the
// realizations it holds belong to no study of the new size.
std::string RunCommand::unextendable() const {
    const std::filesystem::path file = staging_->target() / manifestName;
    if (extendable(study_.scenario) || !std::filesystem::exists(file)) return {};
    try {
        const Manifest m = readManifest(file);
        // The base the finished study had: its size, or its size over the
        // k + 3 rows of a Saltelli design.
        const int size = studySize(study_.scenario), base = study_.scenario.realizations();
        const int n = m.realizationsTotal / std::max(size / std::max(base, 1), 1);
        Scenario asFinished = study_.scenario;
        asFinished[P::realizations].a = n;
        if (m.complete && n != base && m.study() == studyDigest(asFinished, study_.states, study_.maps.get()) &&
            m.seed == study_.identity.seed)
            return "run.realizations: the " + m.sampling + " study in " + staging_->target().string() + " has " +
                   std::to_string(n) + " as its size, which its points depend on: it cannot be extended to " +
                   std::to_string(base) +
                   "; run the new size as a study of its own (without --resume), or use sampling = \"sobol\", whose "
                   "points do not depend on the size";
    } catch (const std::exception&) {
    }
    return {};
}

// --resume on a study already finished into the results folder: nothing to
// run (a requeued batch job asks this).
bool RunCommand::alreadyComplete() {
    const std::filesystem::path file = staging_->target() / manifestName;
    if (!std::filesystem::exists(file)) return false;
    int last = study_.first + study_.count - 1;
    try {
        const Manifest m = readManifest(file);
        const std::vector<std::pair<int, int>> wanted = {{study_.first, last}};
        // A study that met its target holds its first realizations only.
        const bool targetMet = m.targetMet && m.ranges.size() == 1 && m.ranges[0].first == study_.first;
        // A subset study's levels ended where they reached the event (or
        // their bound), short of the most realizations they could take.
        const bool levelsDone = rareEvent_ && m.rareEvent.levels > 0 && m.ranges.size() == 1 &&
                                m.ranges[0] == std::pair<int, int>{study_.first, m.rareEvent.realizations};
        if (!m.complete || m.partial || m.kind != "run" || m.study() != studyDigest(study_.scenario, study_.states, study_.maps.get()) ||
            m.seed != study_.identity.seed || (m.ranges != wanted && !targetMet && !levelsDone))
            return false;
        if (levelsDone) last = m.rareEvent.realizations;
    } catch (const std::exception&) {
        return false;
    }
    nothingToRun_ = true;
    out_ << "already complete: " << staging_->target().string() << " holds realizations " << study_.first << "-"
         << last << " of this study; nothing to run\n";
    return true;
}

// A finished study continued only for another analysis of the realizations
// it holds: all of them, or of a subset study, whose levels ended short of
// their bound, the reporting one among those its levels replay.
bool RunCommand::recomputing() const {
    return extending_ && (journal_->held() >= study_.count || (rareEvent_ && journal_->has(study_.first)));
}

int RunCommand::execute() {
    const bool parallel = o_.mpi != nullptr;
    if (parallel) ranks_ = o_.mpi->size;
    int code = prepareStudy(o_, study_, err_) ? exitSuccess : exitBadInput;
    if (code == exitSuccess) {
        for (const std::string& w : study_.warnings) err_ << "warning: " << w << "\n";
        if (study_.scenario.fixedValue(P::targetRelativeError) > 0) target_.emplace(study_.scenario);
        if (study_.scenario.rareEvent.given) rareEvent_.emplace(study_.scenario, *study_.design, study_.jobs);
    }
    if (code == exitSuccess) code = open();
    if (parallel) announceStart(nothingToRun_ ? startNothing : code);
    if (code != exitSuccess || nothingToRun_) return code;
    code = run();
    if (parallel) {
        if (code != exitSuccess) abortAllRanks(code);
        finishTogether();
    }
    return code;
}

int RunCommand::run() {
    const Outcome outcome = runRealizations();
    if (outcome.failed || outcome.stoppedBy != 0) return keepInterrupted(outcome);
    SummaryFacts facts;
    // Read from the journal before the results folder takes it over.
    plumeNotes_ = plumeSourceNotes(study_.scenario, *journal_);
    if (const int code = writeResults(facts); code != exitSuccess) return code;

    const Scenario& scenario = study_.scenario;
    const int first = study_.first;
    for (const ReservoirStates& st : study_.states) facts.notes.push_back("reservoir states: " + st.description());
    for (const std::string& note : plumeNotes_) facts.notes.push_back(note);
    if (study_.maps) {
        for (const GridMap& m : study_.maps->maps)
            facts.notes.push_back("site map: " + dottedKey(m.key) + " from " + m.file.filename().string() + " (" +
                                  m.mapping + ")");
        facts.notes.push_back("active cells: " + std::to_string(study_.maps->activeCells) + " of " +
                              std::to_string(cellCount));
    }
    if (scenario.placed())
        facts.notes.push_back("maps.nc: per-cell statistics of the first " +
                              std::to_string(study_.identity.cellRealizations) +
                              " realizations (each keeps its cells at every report time, about " +
                              std::to_string((study_.identity.mapTimes * 8 * cellCount + 1023) / 1024) +
                              " kB in the journal), the CO2-leak probability over all");
    facts.firstRealization = first;
    facts.lastRealization = first + (target_ ? target_->realizations() : study_.count) - 1;
    facts.targetMet = target_ && target_->met();
    if (rareEvent_) facts.lastRealization = first + static_cast<int>(rareEvent_->outcome().points.size()) - 1;
    facts.jobs = study_.jobs;
    facts.ranks = ranks_;
    facts.wallSeconds = std::chrono::duration<double>(Clock::now() - wallStart_).count();
    facts.times = outcome.times;
    printSummary(out_, scenario, facts);
    out_ << "results in " << staging_->target().string() << ": " << describeResultFiles(written_, first)
         << "; plug-in reports in brine/ and input/\n";
    if (!carried_.empty()) out_ << "kept in " << staging_->target().string() << ", as they were: " << entriesText(carried_, staging_->target()) << "\n";
    return exitSuccess;
}

// The realizations not yet done, on this process's threads and, under MPI,
// on the other ranks; the reporting one runs here.
RunCommand::Outcome RunCommand::runRealizations() {
    const int first = study_.first, count = study_.count;
    Journal& journal = *journal_;
    int reporting = journal.has(first) && !extending_ ? 0 : first;
    // A finished study whose results are only recomputed keeps the reports
    // its reporting realization wrote.
    if (recomputing()) {
        carryPluginReports(staging_->target(), staging_->staged());
        reporting = 0;
    }
    if (reporting != 0) clearReports(staging_->staged());
    JournalSink sink(journal);
    const int rerun = reporting != 0 && journal.has(reporting) ? 1 : 0;
    Progress progress(o_.progress, o_.progressStyle, count, journal.held() - rerun);
    Outcome outcome;
    {
        StopSignals signals;
        WorkingDirectory inside(staging_->root());
        {
            PluginSession session(*plugins_);
            std::optional<Coordinator> coordinator;
            if (o_.mpi) coordinator.emplace(*o_.mpi, journal, progress, study_.design->placed());
            Blocks blocks{sink, progress, coordinator ? &*coordinator : nullptr, outcome};
            if (rareEvent_) runLevels(blocks, reporting);
            else runBlocks(blocks, reporting);
        }
        progress.finish();
        outcome.stoppedBy = stopSignal();
    }
    return outcome;
}

// A subset study: the sampler's batches, each run as a block.
void RunCommand::runLevels(Blocks& b, int reporting) {
    auto compute = [&](const std::vector<int>& todo) {
        runBlock(b, todo, reporting, false);
        reporting = 0;
        return !b.outcome.failed && stopSignal() == 0;
    };
    try {
        if (rareEvent_->run(*journal_, compute) && b.coordinator) {
            const CoordinatorOutcome remote = b.coordinator->release();
            b.outcome.failed = remote.failed;
            b.outcome.error = remote.error;
        }
    } catch (const std::exception& e) {
        b.outcome.failed = true;
        b.outcome.error = e.what();
    }
}

// With a target error the study runs in blocks of run.realizations and
// stops at the first block boundary where the target is met, so that where
// it stops depends on the realizations alone; without, in one block.
void RunCommand::runBlocks(Blocks& b, int reporting) {
    const int first = study_.first, count = study_.count;
    const Journal& journal = *journal_;
    // A finished study taken further does not stop at a target before the
    // realizations it held: none of them is thrown away.
    int heldEnd = first - 1;
    if (extending_)
        while (journal.has(heldEnd + 1)) ++heldEnd;
    const int block = target_ ? study_.scenario.realizations() : count;
    for (int end = first - 1 + std::min(block, count);; end = std::min(end + block, first - 1 + count)) {
        // The reporting realization runs in the first block only (again,
        // when an extended study holds it).
        std::vector<int> todo;
        for (int n = first; n <= end; ++n)
            if (!journal.has(n) || n == reporting) todo.push_back(n);
        runBlock(b, todo, reporting, end == first - 1 + count);
        reporting = 0;
        if (b.outcome.failed || stopSignal() != 0) break;
        if (target_ && end >= heldEnd && target_->check(journal, end)) break;
        if (end == first - 1 + count) break;
    }
}

// Runs `todo` on this process's threads and, under MPI, on the other ranks
// beside them; adds the threads' times to the outcome.
void RunCommand::runBlock(Blocks& b, const std::vector<int>& todo, int reporting, bool last) {
    ListSource source(todo, reporting);
    Runner runner(study_.scenario, *plugins_, settingsFor(study_, reporting), source, b.sink, b.progress);
    CoordinatorOutcome remote;
    if (b.coordinator) {
        std::atomic<bool> localDone{false};
        std::thread local([&] {
            runner.run(study_.jobs);
            localDone = true;
        });
        remote = b.coordinator->serve(source, runner, localDone, last);
        local.join();
    } else {
        runner.run(study_.jobs);
    }
    const RunTimes t = runner.times();
    b.outcome.times.busy += t.busy;
    for (int i = 0; i < libCount; ++i)
        b.outcome.times.seconds[static_cast<std::size_t>(i)] += t.seconds[static_cast<std::size_t>(i)];
    b.outcome.failed = runner.failed() || remote.failed;
    b.outcome.error = remote.failed ? remote.error : runner.error();
}

// A run that did not finish keeps its journal and says so.
int RunCommand::keepInterrupted(const Outcome& outcome) {
    Journal& journal = *journal_;
    try {
        journal.sync();
        writeManifest(manifest(false), staging_->staged() / manifestName);
    } catch (const std::exception& e) {
        err_ << "error: " << e.what() << "\n";
    }
    const std::string kept = std::to_string(journal.held()) + " of " + std::to_string(study_.count) +
                             " realizations are done and kept in " + staging_->root().string();
    if (outcome.failed) {
        err_ << "error: " << outcome.error << "\n"
             << "the run stopped: " << kept << "; once the cause is mended, continue with: " << resumeCommand(o_)
             << "\n";
        return exitFailure;
    }
    err_ << "sealhost: stopped by " << (outcome.stoppedBy == SIGINT ? "SIGINT" : "SIGTERM") << ": " << kept
         << "; continue with: " << resumeCommand(o_) << "\n";
    return 128 + outcome.stoppedBy;
}

// What the result files are written from: the journal of this run with
// the study's times, scenario, samples and maps.
FolderSource RunCommand::folderSource() const {
    const Scenario& scenario = study_.scenario;
    FolderSource source(*journal_, scenario, *study_.design);
    for (int k = 1; k <= study_.identity.steps; ++k) source.times.push_back(stepTime(scenario, k));
    source.scenarioText = study_.scenarioText;
    source.reporting = study_.first;
    source.cells = true;
    source.samples = true;
    source.sampleColumns = sampleColumns(scenario);
    for (const std::filesystem::path& f : scenario.statesFiles) source.statesNames.push_back(f.filename().string());
    if (study_.maps) source.active = study_.maps->active;
    if (rareEvent_) source.rareEvent = &rareEvent_->outcome();
    return source;
}

// The summary's line on a study run to a target error: met, or not within
// run.max_realizations.
void RunCommand::targetFacts(SummaryFacts& facts) const {
    if (!target_) return;
    const std::string reached = "the relative standard error of " + target_->what() + " is " +
                                formatDouble(std::round(target_->reached() * 1e4) / 1e4) + " after " +
                                std::to_string(target_->realizations()) + " realizations";
    if (target_->met())
        facts.notes.push_back("target met: " + reached + ", under run.target_relative_error " +
                              formatDouble(target_->limit()));
    else
        facts.warnings.push_back("target not met: " + reached + ", not under run.target_relative_error " +
                                 formatDouble(target_->limit()) + " within run.max_realizations " +
                                 std::to_string(study_.count) + "; raise it and continue with --resume");
}

// The study's warnings and notes, in the order the summary prints them:
// the study's own, fields out of range, the mean's error, the analysis,
// the rare event's and the target's.
void RunCommand::warningsAndNotes(const Manifest& m, SummaryFacts& facts) const {
    facts.warnings = study_.warnings;
    for (const std::string& w : fieldWarningTexts(m.fieldWarnings, m.highestPermeability, facts.held))
        facts.warnings.push_back(w);
    if (!facts.rows.empty() && !rareEvent_)
        for (const std::string& w : meanErrorWarnings(facts.rows.back(), study_.design->sampling()))
            facts.warnings.push_back(w);
    for (const std::string& w : analysisWarnings(facts.analysis, study_.scenario)) facts.warnings.push_back(w);
    if (rareEvent_) rareEventFacts(rareEvent_->outcome(), facts);
    targetFacts(facts);
}

// The journal kept beside the results, where --resume continues the study
// from it (more realizations, or another analysis of those held); then
// run.json and the folder put in place.
void RunCommand::publishResults(const Manifest& m, const std::vector<std::string>& names, SummaryFacts& facts) {
    const std::filesystem::path kept = keptJournalOf(staging_->target());
    const std::uintmax_t bytes = writeKeptJournal(*journal_, staging_->root() / keptJournalName);
    facts.notes.push_back(keptJournalNote(kept, bytes, journal_->held()));
    journal_.reset();
    const Published published = publishResultsFolder(*staging_, m, names, keptJournalName, kept);
    carried_ = published.carried;
    if (!published.earlierFigures.empty())
        facts.notes.push_back("figures drawn from the earlier results are named in " + std::string(earlierFiguresNote));
}

// After a failure to write the results: every realization is in the
// journal, so a full disk (or any failure there) loses none of them; the
// manifest says the folder is not complete, where space allows it.
void RunCommand::keepUnwritten() {
    if (journal_) {
        try {
            journal_->sync();
            writeManifest(manifest(false), staging_->staged() / manifestName);
        } catch (const std::exception&) {
        }
        err_ << "the results could not be written: the " << journal_->held() << " realizations are kept in "
             << staging_->root().string() << "; once the cause is mended, continue with: " << resumeCommand(o_)
             << "\n";
    } else if (std::filesystem::exists(staging_->root() / journalName)) {
        err_ << "the earlier results were not replaced; the realizations are kept in " << staging_->root().string()
             << "; once the cause is mended, continue with: " << resumeCommand(o_) << "\n";
    }
}

// The result files from the journal, the manifest last, then the folder
// put in place.
int RunCommand::writeResults(SummaryFacts& facts) {
    try {
        // The journal is not synced first: the files written from it are,
        // and it goes once they are in place.
        const WrittenFiles written = writeResultFiles(folderSource(), staging_->staged());
        facts.rows = written.rows;
        facts.percentiles = study_.scenario.percentiles;
        facts.analysis = written.analysis;
        written_ = written.names;
        const FieldSummary fields = summarizeHeads(*journal_);
        facts.densityMin = fields.densityMin;
        facts.densityMax = fields.densityMax;
        facts.solubilityMin = fields.solubilityMin;
        facts.solubilityMax = fields.solubilityMax;
        facts.held = static_cast<std::size_t>(journal_->held());
        Manifest m = manifest(true);
        m.fieldWarnings = fieldWarningLists(fields);
        m.highestPermeability = fields.highestPermeability;
        warningsAndNotes(m, facts);
        m.warnings = facts.warnings;
        publishResults(m, written.names, facts);
    } catch (const std::exception& e) {
        err_ << "error: " << e.what() << "\n";
        keepUnwritten();
        return exitFailure;
    }
    return exitSuccess;
}

// Every rank but 0: the same study prepared from the same options, its
// realizations served to rank 0 as they finish.
int runWorkerRank(const RunOptions& options) {
    // The other ranks compute; rank 0 speaks for the job.
    const int code = awaitStart();
    if (code == startNothing) return exitSuccess;
    if (code != exitSuccess) return code;
    const MpiContext& world = *options.mpi;
    PreparedStudy study;
    std::ostringstream quiet;
    std::unique_ptr<PluginSet> plugins;
    try {
        if (!prepareStudy(options, study, quiet)) throw std::runtime_error(quiet.str());
        plugins = std::make_unique<PluginSet>(std::filesystem::absolute(options.pluginDir));
    } catch (const std::exception& e) {
        reportRankFailure(world, e.what());
        awaitJobEnd();
        return exitFailure;
    }
    RankSource source;
    Outbox outbox(study.identity);
    Progress silent(nullptr, Progress::Style::none, 0);
    Runner runner(study.scenario, *plugins, settingsFor(study, 0), source, outbox, silent);
    WorkerOutcome outcome;
    {
        PluginSession session(*plugins);
        outcome = serveRealizations(world, runner, source, outbox, study.design->placed(), study.jobs);
    }
    if (outcome.failed) {
        awaitJobEnd();
        return exitFailure;
    }
    reportRankFinished();
    finishTogether();
    return exitSuccess;
}

}  // namespace

int runCommand(const RunOptions& options, std::ostream& out, std::ostream& err) {
    if (options.mpi && options.mpi->rank != 0) return runWorkerRank(options);
    return RunCommand(options, out, err).execute();
}

}  // namespace host
