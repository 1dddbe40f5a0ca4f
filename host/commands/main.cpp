// sealhost: the host driver.  Loads the nine plug-ins at run time, as a
// Monte Carlo host does, and calls them through their one entry each.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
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


int badValue(const std::string& option, const std::string& typed, const std::string& wanted) {
    std::cerr << "error: " << option << " takes " << wanted << ", not \"" << typed << "\"\n";
    return host::exitBadInput;
}

}  // namespace

int main(int argc, char** argv) {
    // A rank of an MPI job shares the run with the other ranks.
    std::unique_ptr<host::MpiSession> mpi;
    if (host::startedAsRank()) {
        try {
            mpi = std::make_unique<host::MpiSession>(&argc, &argv);
        } catch (const std::exception& e) {
            std::cerr << "error: " << e.what() << "\n";
            return host::exitFailure;
        }
    }
    // Whatever escapes a command is reported, never left to abort the
    // driver.
    try {
        // Only rank 0 speaks for the job.
        std::ostringstream silent;
        const bool speaks = !mpi || mpi->context().rank == 0;
        std::ostream& out = speaks ? std::cout : silent;

        CLI::App app{"sealhost: loads and runs the seal-leakage plug-ins"};
        app.require_subcommand(1);
        app.fallthrough();
        std::vector<std::string> commandLine(argv, argv + argc);

        std::optional<std::filesystem::path> plugins;
        app.add_option("--plugins", plugins,
                       "folder holding the nine plug-ins (default: $SEALFLOW_PLUGINS, else plugins/ or "
                       "../lib/sealflow/plugins beside the driver, else the build folder)");
        const auto pluginFolder = [&] { return host::findPluginDir(plugins); };

        int exitCode = 0;
        CLI::App* list = app.add_subcommand("list", "list the plug-ins with their versions and array sizes");
        list->callback([&] {
            exitCode = host::listPlugins(pluginFolder(), std::cout, std::cerr);
            if (exitCode != 0) std::cerr << "looked in:\n" << host::describePluginSearch(plugins);
        });

        CLI::App* run = app.add_subcommand(
            "run",
            "run a Monte Carlo leakage scenario (the built-in one without a file); results go to Results/ in the "
            "working directory");
        std::filesystem::path scenarioFile;
        std::string seed, jobs, shard;
        bool resume = false;
        const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
        run->add_option("scenario", scenarioFile,
                        "scenario file (TOML); start from a copy of examples/scenario.toml (installed as "
                        "share/sealflow/examples/scenario.toml)");
        run->add_option("--seed", seed, "seed of the driver's random numbers (overrides run.seed)");
        run->add_option("--jobs,-j", jobs,
                        "threads running realizations (default: the machine's " + std::to_string(threads) +
                            " hardware threads); the results do not depend on it");
        run->add_option("--realizations", shard,
                        "FIRST:COUNT: run only realizations FIRST to FIRST+COUNT-1 (1-based), with the same values "
                        "as in a full run; combine shards with `sealhost merge`");
        run->add_flag("--resume", resume,
                      "continue the interrupted run of this scenario kept in Results.partial/, or the study finished "
                      "in Results/ (more realizations, or another analysis of those it holds; nothing to do when it "
                      "holds this study complete); what would throw realizations away is refused");
        bool fresh = false;
        run->add_flag("--fresh", fresh, "discard an interrupted run kept in Results.partial/ and start afresh")
            ->excludes("--resume");
        std::filesystem::path output = "Results";
        run->add_option("--output,-o", output, "results folder (its staging folder is built beside it)")
            ->capture_default_str();
        run->callback([&] {
            host::RunOptions options;
            if (!scenarioFile.empty()) options.scenarioFile = scenarioFile;
            options.jobs = static_cast<int>(threads);
            if (!jobs.empty()) {
                const auto v = host::parseWholeNumber(jobs, 1, 1024);
                if (!v) {
                    exitCode = badValue("--jobs", jobs, "a whole number from 1 to 1024");
                    return;
                }
                options.jobs = static_cast<int>(*v);
            }
            if (!seed.empty()) {
                const auto high = static_cast<long long>(host::rule(host::P::seed).high);
                const auto v = host::parseWholeNumber(seed, 0, high);
                if (!v) {
                    exitCode = badValue("--seed", seed, "a whole number from 0 to " + std::to_string(high));
                    return;
                }
                options.seed = static_cast<std::uint64_t>(*v);
            }
            if (!shard.empty() && !host::parseShard(shard, options.first, options.count)) {
                exitCode = badValue("--realizations", shard, "FIRST:COUNT, two whole numbers of at least 1");
                return;
            }
            options.resume = resume;
            options.fresh = fresh;
            options.output = output;
            options.pluginDir = pluginFolder();
            options.progress = stderr;
            options.progressStyle = host::isTerminal(stderr) ? host::Progress::Style::bar : host::Progress::Style::lines;
            options.commandLine = commandLine;
            if (mpi) options.mpi = &mpi->context();
            if (!speaks) options.progress = nullptr;
            exitCode = host::runCommand(options, out, speaks ? std::cerr : silent);
        });

        CLI::App* merge = app.add_subcommand(
            "merge", "combine the results folders of shards into the time series and statistics of the whole study");
        host::MergeOptions mergeOptions;
        merge->add_option("inputs", mergeOptions.inputs, "Results folders of the shards")->required();
        merge->add_option("--output,-o", mergeOptions.output, "folder for the merged results")->capture_default_str();
        merge->add_flag("--partial", mergeOptions.partial,
                        "merge even when realizations of the study are missing; the result is marked partial");
        merge->callback([&] {
            mergeOptions.commandLine = commandLine;
            exitCode = host::mergeCommand(mergeOptions, std::cout, std::cerr);
        });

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
        return exitCode;
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return host::exitFailure;
    } catch (...) {
        std::cerr << "error: an unknown exception\n";
        return host::exitFailure;
    }
}
