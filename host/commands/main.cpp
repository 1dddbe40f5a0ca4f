// sealhost: the host driver.  Loads the nine plug-ins at run time, as a
// Monte Carlo host does, and calls them through their one entry each.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "host/commands/command_line.h"
#include "host/commands/exit_codes.h"
#include "host/commands/merge_command.h"
#include "host/commands/run_command.h"
#include "host/run/mpi_backend.h"
#include "host/run/progress.h"
#include "host/study/scenario.h"
#include "pluginhost/plugin_list.h"
#include "pluginhost/plugin_locator.h"

namespace {

namespace fs = std::filesystem;

// The arguments of `run` as typed, checked once the command line is parsed.
struct RunArguments {
    fs::path scenarioFile;
    std::string seed, jobs, shard;
    bool resume = false, fresh = false;
    fs::path output = "Results";
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
};

// What the command line binds, filled as it is parsed, and what the
// commands share: the process's MPI session (null outside a job), where
// its words go (only rank 0 speaks for the job) and the exit code of the
// command that ran.
struct Invocation {
    Invocation(int argc, char** argv, host::MpiSession* session)
        : words(argv, argv + argc), mpi(session), speaks(!mpi || mpi->context().rank == 0) {}
    std::vector<std::string> words;
    host::MpiSession* mpi;
    bool speaks;
    std::ostringstream silent;
    std::optional<fs::path> plugins;
    RunArguments run;
    host::MergeOptions merge;
    int exitCode = 0;

    std::ostream& out() { return speaks ? std::cout : silent; }
    std::ostream& err() { return speaks ? std::cerr : silent; }
    fs::path pluginFolder() const { return host::findPluginDir(plugins); }
};

// Says that `option` takes `wanted`; false, for the caller to give up.
bool refuseValue(const std::string& option, const std::string& typed, const std::string& wanted) {
    std::cerr << "error: " << option << " takes " << wanted << ", not \"" << typed << "\"\n";
    return false;
}

// The MPI session of a rank of a job; null, the error said, when it
// cannot start.
std::unique_ptr<host::MpiSession> joinJob(int& argc, char**& argv) {
    try {
        return std::make_unique<host::MpiSession>(&argc, &argv);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return nullptr;
    }
}

void addPluginsOption(CLI::App& app, Invocation& inv) {
    app.add_option("--plugins", inv.plugins,
                   "folder holding the nine plug-ins (default: $SEALFLOW_PLUGINS, else plugins/ or "
                   "../lib/sealflow/plugins beside the driver, else the build folder)");
}

void addListCommand(CLI::App& app, Invocation& inv) {
    CLI::App* list = app.add_subcommand("list", "list the plug-ins with their versions and array sizes");
    list->callback([&inv] {
        inv.exitCode = host::listPlugins(inv.pluginFolder(), std::cout, std::cerr);
        if (inv.exitCode != 0) std::cerr << "looked in:\n" << host::describePluginSearch(inv.plugins);
    });
}

// --jobs, --seed and --realizations as numbers; false, the error said,
// when one is not a number in its range.
bool readJobs(const std::string& text, int& jobs) {
    if (text.empty()) return true;
    const auto v = host::parseWholeNumber(text, 1, 1024);
    if (!v) return refuseValue("--jobs", text, "a whole number from 1 to 1024");
    jobs = static_cast<int>(*v);
    return true;
}

bool readSeed(const std::string& text, std::optional<std::uint64_t>& seed) {
    if (text.empty()) return true;
    const auto high = static_cast<long long>(host::rule(host::P::seed).high);
    const auto v = host::parseWholeNumber(text, 0, high);
    if (!v) return refuseValue("--seed", text, "a whole number from 0 to " + std::to_string(high));
    seed = static_cast<std::uint64_t>(*v);
    return true;
}

bool readShard(const std::string& text, host::RunOptions& options) {
    if (text.empty() || host::parseShard(text, options.first, options.count)) return true;
    return refuseValue("--realizations", text, "FIRST:COUNT, two whole numbers of at least 1");
}

// The run's options from its arguments; nullopt, the error said, when one
// is malformed.
std::optional<host::RunOptions> runOptionsOf(Invocation& inv) {
    const RunArguments& a = inv.run;
    host::RunOptions options;
    if (!a.scenarioFile.empty()) options.scenarioFile = a.scenarioFile;
    options.jobs = static_cast<int>(a.threads);
    if (!readJobs(a.jobs, options.jobs) || !readSeed(a.seed, options.seed) || !readShard(a.shard, options))
        return std::nullopt;
    options.resume = a.resume;
    options.fresh = a.fresh;
    options.output = a.output;
    options.pluginDir = inv.pluginFolder();
    options.progress = inv.speaks ? stderr : nullptr;
    options.progressStyle = host::isTerminal(stderr) ? host::Progress::Style::bar : host::Progress::Style::lines;
    options.commandLine = inv.words;
    if (inv.mpi) options.mpi = &inv.mpi->context();
    return options;
}

void addRunCommand(CLI::App& app, Invocation& inv) {
    CLI::App* run = app.add_subcommand(
        "run",
        "run a Monte Carlo leakage scenario (the built-in one without a file); results go to Results/ in the "
        "working directory");
    RunArguments& a = inv.run;
    run->add_option("scenario", a.scenarioFile,
                    "scenario file (TOML); start from a copy of examples/scenario.toml (installed as "
                    "share/sealflow/examples/scenario.toml)");
    run->add_option("--seed", a.seed, "seed of the driver's random numbers (overrides run.seed)");
    run->add_option("--jobs,-j", a.jobs,
                    "threads running realizations (default: the machine's " + std::to_string(a.threads) +
                        " hardware threads); the results do not depend on it");
    run->add_option("--realizations", a.shard,
                    "FIRST:COUNT: run only realizations FIRST to FIRST+COUNT-1 (1-based), with the same values "
                    "as in a full run; combine shards with `sealhost merge`");
    run->add_flag("--resume", a.resume,
                  "continue the interrupted run of this scenario kept in Results.partial/, or the study finished "
                  "in Results/ (more realizations, or another analysis of those it holds; nothing to do when it "
                  "holds this study complete); what would throw realizations away is refused");
    run->add_flag("--fresh", a.fresh, "discard an interrupted run kept in Results.partial/ and start afresh")
        ->excludes("--resume");
    run->add_option("--output,-o", a.output, "results folder (its staging folder is built beside it)")
        ->capture_default_str();
    run->callback([&inv] {
        const std::optional<host::RunOptions> options = runOptionsOf(inv);
        inv.exitCode = options ? host::runCommand(*options, inv.out(), inv.err()) : host::exitBadInput;
    });
}

void addMergeCommand(CLI::App& app, Invocation& inv) {
    CLI::App* merge = app.add_subcommand(
        "merge", "combine the results folders of shards into the time series and statistics of the whole study");
    merge->add_option("inputs", inv.merge.inputs, "Results folders of the shards")->required();
    merge->add_option("--output,-o", inv.merge.output, "folder for the merged results")->capture_default_str();
    merge->add_flag("--partial", inv.merge.partial,
                    "merge even when realizations of the study are missing; the result is marked partial");
    merge->callback([&inv] {
        inv.merge.commandLine = inv.words;
        inv.exitCode = host::mergeCommand(inv.merge, std::cout, std::cerr);
    });
}

// Parses the command line, which runs the command it names; the exit code
// when parsing stops it instead (help, an unknown command, a bad option).
std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // A first word that names no command is left over, unparsed.
        const std::vector<std::string> rest = app.remaining();
        if (app.get_subcommands().empty() && !rest.empty() && !rest.front().starts_with("-")) {
            std::cerr << "error: unknown command \"" << rest.front()
                      << "\" (the commands are run, merge and list; see sealhost --help)\n";
            return host::exitBadInput;
        }
        const int code = app.exit(e);
        return code == 0 ? 0 : host::exitBadInput;
    }
    return std::nullopt;
}

int runDriver(int argc, char** argv, host::MpiSession* mpi) {
    Invocation inv(argc, argv, mpi);
    CLI::App app{"sealhost: loads and runs the seal-leakage plug-ins"};
    app.require_subcommand(1);
    app.fallthrough();
    addPluginsOption(app, inv);
    addListCommand(app, inv);
    addRunCommand(app, inv);
    addMergeCommand(app, inv);
    if (const std::optional<int> stopped = parseCommandLine(app, argc, argv)) return *stopped;
    return inv.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    // A rank of an MPI job shares the run with the other ranks.
    std::unique_ptr<host::MpiSession> mpi;
    if (host::startedAsRank()) {
        mpi = joinJob(argc, argv);
        if (!mpi) return host::exitFailure;
    }
    // Whatever escapes a command is reported, never left to abort the
    // driver.
    try {
        return runDriver(argc, argv, mpi.get());
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return host::exitFailure;
    } catch (...) {
        std::cerr << "error: an unknown exception\n";
        return host::exitFailure;
    }
}
