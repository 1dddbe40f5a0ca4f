/*
 * Prints a table of what the plug-ins in a folder report about themselves and checks it against
 * the catalog. listPlugins follows pluginCatalog, so other files in the folder do not appear. For
 * each entry it loads the library, queries it and writes the row from formatRow to one stream,
 * while errors go to the other. A failure is counted and the loop goes on, so one bad file does
 * not hide the rest.
 */
#include "pluginhost/plugin_list.h"

#include <cstdio>
#include <string>

#include "pluginhost/plugin_catalog.h"
#include "pluginhost/plugin_loader.h"

namespace host {

namespace {

std::string formatRow(const std::string& file, std::string_view entry, const ReportedInfo& info) {
    char line[160];
    std::snprintf(line, sizeof line, "%-16s %-12s %8g %8.0f %8.0f", file.c_str(),
                  std::string(entry).c_str(), info.version, info.inputCount, info.outputCount);
    return line;
}

}  // namespace

int listPlugins(const std::filesystem::path& folder, std::ostream& out, std::ostream& err) {
    int failures = 0;
    out << "plug-ins in " << folder.string() << "\n";
    out << "file             entry         version   inputs  outputs\n";
    for (const PluginDescription& plugin : pluginCatalog) {
        const std::string file = pluginFileName(std::string(plugin.name));
        try {
            PluginLibrary library(folder / file);
            const ReportedInfo info = queryInfo(library.entry(std::string(plugin.entry)));
            out << formatRow(file, plugin.entry, info) << "\n";
            // The row is already printed here, so a plug-in that differs from the catalog appears
            // in both streams.
            if (info.versionStatus != 0 || info.argumentsStatus != 0 || info.version != plugin.version ||
                info.inputCount != plugin.inputCount || info.outputCount != plugin.outputCount) {
                err << "error: " << file << " reports version " << info.version << " with "
                    << info.inputCount << " inputs and " << info.outputCount << " outputs; expected "
                    << plugin.version << ", " << plugin.inputCount << " and " << plugin.outputCount << "\n";
                ++failures;
            }
        } catch (const PluginError& e) {
            err << "error: " << e.what() << "\n";
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace host
