// sealhost: the host driver.  Loads the nine plug-ins at run time, as a
// Monte Carlo host does, and calls them through their one entry each.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "host/list_command.h"
#include "host/progress.h"
#include "host/run_command.h"

// The code up to the parse only declares options and callbacks. CLI11_PARSE then fills the
// variables and runs the callback of the chosen subcommand, which leaves its result in exitCode.
// The callbacks capture by reference, so these variables must stay alive until the parse is over.
int main(int argc, char** argv) {
    CLI::App app{"sealhost: loads and runs the seal-leakage plug-ins"};
    app.require_subcommand(1);
    // Lets --plugins stand after the subcommand as well. Subcommands inherit this setting when
    // they are added, so it has to come before add_subcommand.
    app.fallthrough();

    std::filesystem::path pluginDir = SEALFLOW_DEFAULT_PLUGIN_DIR;
    app.add_option("--plugins", pluginDir, "folder holding the nine plug-ins")->capture_default_str();

    int exitCode = 0;
    CLI::App* list = app.add_subcommand("list", "list the plug-ins with their versions and array sizes");
    list->callback([&] { exitCode = host::listPlugins(pluginDir, std::cout, std::cerr); });

    CLI::App* run = app.add_subcommand(
        "run",
        "run a Monte Carlo leakage scenario (the built-in one without a file); results go to Results/ in the "
        "working directory");
    std::filesystem::path scenarioFile;
    std::uint64_t seed = 0;
    int jobs = 1;
    std::string shard;
    run->add_option("scenario", scenarioFile, "scenario file (TOML); see examples/scenario.toml");
    CLI::Option* seedOption = run->add_option("--seed", seed, "seed of the driver's random numbers (overrides run.seed)");
    run->add_option("--jobs,-j", jobs, "threads running realizations; the results do not depend on it")
        ->check(CLI::Range(1, 1024))
        ->capture_default_str();
    run->add_option("--realizations", shard,
                    "FIRST:COUNT: run only realizations FIRST to FIRST+COUNT-1 (1-based), with the same values "
                    "as in a full run; combine shards with `sealhost merge`");
    run->callback([&] {
        host::RunOptions options;
        if (!scenarioFile.empty()) options.scenarioFile = scenarioFile;
        // The value alone cannot tell a typed --seed 0 from no option, as seed starts at 0; the
        // count can.
        if (seedOption->count() > 0) options.seed = seed;
        options.jobs = jobs;
        // Without the option, first and count keep the defaults of RunOptions. On a bad shard the
        // callback returns before runCommand, so no realization is run.
        if (!shard.empty() && !host::parseShard(shard, options.first, options.count)) {
            std::cerr << "error: --realizations takes FIRST:COUNT, two whole numbers of at least 1, not \"" << shard
                      << "\"\n";
            exitCode = host::exitBadInput;
            return;
        }
        options.pluginDir = pluginDir;
        // No progress stream is passed when stderr goes to a file or a pipe.
        options.progress = host::isTerminal(stderr) ? stderr : nullptr;
        exitCode = host::runCommand(options, std::cout, std::cerr);
    });

    CLI::App* merge = app.add_subcommand(
        "merge", "combine the timeseries.csv of shards into the time series and statistics of the whole study");
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path outputDir = "Results";
    merge->add_option("inputs", inputs, "timeseries.csv files of the shards, or the Results folders holding them")
        ->required();
    merge->add_option("--output,-o", outputDir, "folder for the merged timeseries.csv and statistics.csv")
        ->capture_default_str();
    merge->callback([&] { exitCode = host::mergeCommand(inputs, outputDir, std::cout, std::cerr); });

    // On --help or a bad command line this macro returns from main itself, so the line below is
    // reached only after a successful parse.
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
