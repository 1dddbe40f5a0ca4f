/*
 * Builds an ordered list of folders that may hold the plug-ins and picks one by looking for a
 * single marker file. The list and the choice are separate functions that take their inputs as
 * arguments, so they can run without touching the process environment. The functions taking just
 * the command line fill in the environment variable, the executable's path and the compiled-in
 * folder through processCandidates. That list is rebuilt on each call, so a change of the variable
 * between calls changes the answer.
 */
#include "pluginhost/plugin_locator.h"

#include <cstdlib>
#include <system_error>

#include "pluginhost/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#ifndef SEALFLOW_DEFAULT_PLUGIN_DIR
#define SEALFLOW_DEFAULT_PLUGIN_DIR ""
#endif

namespace host {

namespace fs = std::filesystem;

namespace {

// Where `cmake --install` puts the plug-ins, relative to the driver's bin/.
constexpr const char* installedPluginDir = "../lib/sealflow/plugins";

std::optional<std::string> environmentPluginDir() {
    const char* value = std::getenv("SEALFLOW_PLUGINS");
    if (!value) return std::nullopt;
    return std::string(value);
}

std::vector<PluginDirCandidate> processCandidates(const std::optional<fs::path>& commandLine) {
    return pluginDirCandidates(commandLine, environmentPluginDir(), executablePath(),
                               fs::path(SEALFLOW_DEFAULT_PLUGIN_DIR));
}

}  // namespace

std::vector<PluginDirCandidate> pluginDirCandidates(const std::optional<fs::path>& commandLine,
                                                    const std::optional<std::string>& environment,
                                                    const fs::path& executable, const fs::path& buildDir) {
    // A folder named by the user is kept as typed; just the searched ones below are normalized.
    if (commandLine) return {{*commandLine, "--plugins"}};
    if (environment && !environment->empty()) return {{fs::path(*environment), "SEALFLOW_PLUGINS"}};

    std::vector<PluginDirCandidate> candidates;
    const auto add = [&](const fs::path& folder, const char* source) {
        // Turns /opt/sf/bin/../lib/sealflow/plugins into /opt/sf/lib/sealflow/plugins, so that the
        // comparison below catches two spellings of one folder. It works on the text alone and
        // does not follow symbolic links.
        const fs::path normal = folder.lexically_normal();
        for (const PluginDirCandidate& c : candidates)
            if (c.folder == normal) return;
        candidates.push_back({normal, source});
    };
    if (!executable.empty()) {
        const fs::path bin = executable.parent_path();
        add(bin / "plugins", "beside the executable");
        add(bin / installedPluginDir, "beside the executable");
    }
    if (!buildDir.empty()) add(buildDir, "build folder");
    return candidates;
}

fs::path choosePluginDir(const std::vector<PluginDirCandidate>& candidates) {
    const std::string marker = pluginFileName("barrierflux");
    for (const PluginDirCandidate& c : candidates) {
        std::error_code ec;
        // A folder that cannot be queried counts as not holding the marker, and the search goes
        // on.
        if (fs::is_regular_file(c.folder / marker, ec)) return c.folder;
    }
    return candidates.empty() ? fs::path() : candidates.front().folder;
}

std::string describePluginSearch(const std::vector<PluginDirCandidate>& candidates) {
    std::string text;
    for (const PluginDirCandidate& c : candidates) text += "  " + c.folder.string() + " (" + c.source + ")\n";
    return text;
}

fs::path executablePath() {
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        // A name that does not fit is cut and the buffer size returned, so only a smaller length
        // means the whole path arrived.
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);  // the name was cut to the buffer
    }
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self;
#endif
}

fs::path findPluginDir(const std::optional<fs::path>& commandLine) {
    return choosePluginDir(processCandidates(commandLine));
}

std::string describePluginSearch(const std::optional<fs::path>& commandLine) {
    return describePluginSearch(processCandidates(commandLine));
}

}  // namespace host
