// Where the driver finds the nine plug-ins: the folder given on the command
// line, then $SEALFLOW_PLUGINS, then folders beside the driver's own
// executable (the build tree's build/plugins beside build/sealhost, the
// installed <prefix>/lib/sealflow/plugins beside <prefix>/bin/sealhost),
// then the build folder compiled in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {

// One place searched, and what put it on the list.
struct PluginDirCandidate {
    std::filesystem::path folder;
    std::string source;  // "--plugins", "SEALFLOW_PLUGINS", "beside the executable", "build folder"
};

// The places searched, in order.  A folder the user names (`commandLine`, else
// a non-empty `environment`, the value of SEALFLOW_PLUGINS) is the only
// candidate: running other plug-ins than the ones asked for would be worse
// than stopping.  Otherwise: <executable's folder>/plugins,
// <executable's folder>/../lib/sealflow/plugins, then `buildDir`; an empty
// `executable` or `buildDir` adds nothing, and a folder already listed is not
// listed again.
std::vector<PluginDirCandidate> pluginDirCandidates(const std::optional<std::filesystem::path>& commandLine,
                                                    const std::optional<std::string>& environment,
                                                    const std::filesystem::path& executable,
                                                    const std::filesystem::path& buildDir);

// The first candidate that holds barrierflux (pluginFileName("barrierflux")),
// or the first candidate when none does, so that the error names it.
std::filesystem::path choosePluginDir(const std::vector<PluginDirCandidate>& candidates);

// The candidates one a line ("  /opt/sealflow/lib/sealflow/plugins (beside the
// executable)"), for the message when the plug-ins are not found.
std::string describePluginSearch(const std::vector<PluginDirCandidate>& candidates);

// Path of the running executable (/proc/self/exe, GetModuleFileNameW); empty
// when the system does not tell.
std::filesystem::path executablePath();

// The plug-in folder of this process: choosePluginDir over the candidates of
// `commandLine` (--plugins), $SEALFLOW_PLUGINS, this executable and the build
// folder compiled in (SEALFLOW_DEFAULT_PLUGIN_DIR).
std::filesystem::path findPluginDir(const std::optional<std::filesystem::path>& commandLine);

// describePluginSearch over the same candidates.
std::string describePluginSearch(const std::optional<std::filesystem::path>& commandLine);

}  // namespace host
