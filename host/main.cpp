// sealhost: the host driver.  Loads the nine plug-ins at run time, as a
// Monte Carlo host does, and calls them through their one entry each.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>

#include "host/list_command.h"

int main(int argc, char** argv) {
    CLI::App app{"sealhost: loads and runs the seal-leakage plug-ins"};
    app.require_subcommand(1);

    std::filesystem::path pluginDir = SEALFLOW_DEFAULT_PLUGIN_DIR;
    app.add_option("--plugins", pluginDir, "folder holding the nine plug-ins")->capture_default_str();

    int exitCode = 0;
    CLI::App* list = app.add_subcommand("list", "list the plug-ins with their versions and array sizes");
    list->callback([&] { exitCode = host::listPlugins(pluginDir, std::cout, std::cerr); });

    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
