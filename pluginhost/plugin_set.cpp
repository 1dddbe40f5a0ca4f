/*
 * Loads the plug-ins in catalog order, checks what they report, and then calls them through stored
 * entry pointers. The libraries own the code that those pointers lead into, so both arrays live
 * and die together. A Lib value is used directly as an index, which ties the enum's order to that
 * of pluginCatalog.
 */
#include "pluginhost/plugin_set.h"

#include <sstream>

namespace host {

PluginSet::PluginSet(const std::filesystem::path& folder) {
    std::string problems;
    for (int i = 0; i < libCount; ++i) {
        const PluginDescription& s = pluginCatalog[i];
        // Caught per plug-in, so that one failure does not hide those after it.
        try {
            libraries_[i] = std::make_unique<PluginLibrary>(folder / pluginFileName(std::string(s.name)));
            entries_[i] = libraries_[i]->entry(std::string(s.entry));
            const ReportedInfo info = queryInfo(entries_[i]);
            // Compared exactly, with no tolerance; a version or count that is not a number differs
            // from everything and is reported too.
            if (info.versionStatus != 0 || info.argumentsStatus != 0 || info.version != s.version ||
                info.inputCount != s.inputCount || info.outputCount != s.outputCount) {
                std::ostringstream text;
                text << "plug-in " << s.name << " reports version " << info.version << " with " << info.inputCount
                     << " inputs and " << info.outputCount << " outputs; the driver lays out version " << s.version
                     << " with " << s.inputCount << " and " << s.outputCount << "\n";
                problems += text.str();
            }
        } catch (const PluginError& e) {
            problems += std::string(e.what()) + "\n";
        }
    }
    if (!problems.empty()) {
        // Drops the last newline. The throw that follows also unloads the libraries that did load,
        // since the members are destroyed.
        problems.pop_back();
        throw PluginError(problems);
    }
}

void PluginSet::calculate(Lib lib, const double* in, double* out, int realization, double time) const {
    int status = 0;
    entries_[static_cast<int>(lib)](1, &status, in, out);
    if (status != 0) {
        const PluginDescription& s = description(lib);
        std::ostringstream text;
        text << "plug-in " << s.name << " (" << s.entry << ") returned status " << status
             << " on calculate in realization " << realization << " at time " << time
             << " years: it failed or is not ready";
        throw CalculationError(text.str(), realization);
    }
}

void PluginSet::initializeAll() const {
    for (EntryFunction function : entries_) {
        int status = 0;
        // No arrays are passed, so method 0 has just the status word to write to.
        function(0, &status, nullptr, nullptr);
    }
}

void PluginSet::cleanupAll() const {
    for (EntryFunction function : entries_) {
        int status = 0;
        function(99, &status, nullptr, nullptr);
    }
}

}  // namespace host
