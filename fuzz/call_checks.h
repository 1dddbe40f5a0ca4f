// What every call of an entry must leave behind, checked after the call by
// the fuzz targets and the guard-page test alike.  Each check returns an
// empty string when the promise holds, else a description of the fault.
#pragma once

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz/fuzz_case.h"

namespace fuzzcase {

// Status word, `in` and outputs after a call of case `c` on `plugin`:
//   - the status is 0 or 1, and the value the protocol fixes where it fixes
//     one (0 for known methods, 1 for unknown ones, 0 after calculate for
//     the libraries that cannot fail);
//   - `in` (inSize doubles) is bit for bit the case's input;
//   - a writer's calculate sets out[0] to +0.0;
//   - a crackgrid call beyond the fracture limit ends with status 1 and
//     every output 0.
inline std::string checkCall(const host::PluginDescription& plugin, const Case& c, int status, const double* in,
                             size_t inSize, const double* out, size_t outSize) {
    const std::string call = std::string(plugin.name) + " method " + std::to_string(c.method) + ": ";
    if (status != 0 && status != 1) return call + "status " + std::to_string(status);
    const int expected = expectedStatus(plugin, c.method);
    if (expected >= 0 && status != expected) return call + "status " + std::to_string(status);
    if (inSize > 0 && std::memcmp(in, c.in.data(), inSize * sizeof(double)) != 0) return call + "wrote into in";
    if (c.method == 1 && isWriter(plugin) && !(out[0] == 0.0 && !std::signbit(out[0])))
        return call + "out[0] = " + std::to_string(out[0]) + " after calculate";
    if (c.method == 1 && c.fractureLimit) {
        if (status != 1) return call + "status 0 beyond the fracture limit";
        for (size_t k = 0; k < outSize; ++k)
            if (out[k] != 0.0) return call + "output " + std::to_string(k) + " not 0 beyond the fracture limit";
    }
    return {};
}

// What the libraries promise about their outputs for any input, checked
// after a calculate call that ended with status 0:
//   - dissolvtab, rhotab: a not-a-number argument gives a not-a-number
//     result; any other arguments (clamped to the table's axes) a finite one;
//   - barrierflux: a cell whose activity is at most 0.01 or whose base
//     pressure is at most 0 gets 0 in all four outputs, and every computed
//     cell passes its top CO2 saturation through unchanged;
//   - crackgrid: every count is a whole number, and a cell whose count is 0
//     or less, or whose area is 0 or less, has permeability and porosity 0
//     (a cell whose area is not a number is left out: its outputs are not a
//     number either, the quotient by its area);
//   - plumefield: a cell whose activity is not greater than 0.01 (a
//     not-a-number included) gets pressure 0.2 and saturation 0.
inline std::string checkOutputs(const host::PluginDescription& plugin, const Case& c, int status, const double* out) {
    if (c.method != 1 || status != 0) return {};
    const std::string_view name = plugin.name;
    const double* in = c.in.data();
    if (name == "dissolvtab" || name == "rhotab") {
        bool nanArgument = false;
        for (double x : c.in) nanArgument = nanArgument || std::isnan(x);
        if (nanArgument != std::isnan(out[0]) || (!nanArgument && !std::isfinite(out[0])))
            return std::string(name) + ": result " + std::to_string(out[0]) + " for these arguments";
        return {};
    }
    const std::string cellFault = std::string(name) + ": wrong outputs for cell ";
    if (name == "barrierflux") {
        for (int k = 0; k < cellCount; ++k) {
            const bool skipped = in[k] <= 0.01 || in[7 * cellCount + k] <= 0.0;
            if (skipped) {
                for (int a = 0; a < 4; ++a)
                    if (!(out[a * cellCount + k] == 0.0)) return cellFault + std::to_string(k) + " (not computed)";
            } else if (!(in[k] != in[k]) && !(in[7 * cellCount + k] != in[7 * cellCount + k]) &&
                       std::memcmp(&out[3 * cellCount + k], &in[6 * cellCount + k], sizeof(double)) != 0) {
                return cellFault + std::to_string(k) + " (top CO2 saturation not passed through)";
            }
        }
    } else if (name == "crackgrid") {
        for (int k = 0; k < cellCount; ++k) {
            const double count = out[2 * cellCount + k];
            if (!(count == std::trunc(count))) return cellFault + std::to_string(k) + " (count not whole)";
            if ((count <= 0.0 || !(in[k] > 0.0)) && !(out[k] == 0.0 && out[cellCount + k] == 0.0))
                return cellFault + std::to_string(k) + " (no fractures or no area)";
        }
    } else if (name == "plumefield") {
        for (int k = 0; k < cellCount; ++k)
            if (!(in[k] > 0.01) && !(out[k] == 0.2 && out[cellCount + k] == 0.0))
                return cellFault + std::to_string(k) + " (inactive)";
    }
    return {};
}

// The working directory a call runs in: Results with its two folders.
inline void makeResultFolders(const std::filesystem::path& workdir) {
    std::filesystem::create_directories(workdir / "Results" / "brine");
    std::filesystem::create_directories(workdir / "Results" / "input");
}

// Removes the folders the case asks to be missing before its call.
inline void removeMissingFolders(const std::filesystem::path& workdir, unsigned missing) {
    std::error_code ec;
    if (missing & missingResults) std::filesystem::remove_all(workdir / "Results", ec);
    if (missing & missingBrine) std::filesystem::remove_all(workdir / "Results" / "brine", ec);
    if (missing & missingInput) std::filesystem::remove_all(workdir / "Results" / "input", ec);
}

// What a call left in the working directory.  `missing` are the folders it
// did not find.  A writer may create plain files in the folders that
// existed (its log files directly in Results), and nothing else: no folder,
// no name holding a backslash, nothing beside Results.  Other libraries
// create nothing at all.
inline std::string checkWorkingDirectory(const std::filesystem::path& workdir, bool writer, unsigned missing) {
    namespace fs = std::filesystem;
    const bool results = !(missing & missingResults);
    const bool brine = results && !(missing & missingBrine);
    const bool input = results && !(missing & missingInput);
    for (const fs::directory_entry& e : fs::directory_iterator(workdir))
        if (e.path().filename() != "Results" || !results || !e.is_directory())
            return "created " + e.path().filename().string() + " outside Results";
    if (!results) return {};
    for (const fs::directory_entry& e : fs::directory_iterator(workdir / "Results")) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) {
            if ((name == "brine" && brine) || (name == "input" && input)) continue;
            return "created the folder Results/" + name;
        }
        if (!writer) return "created Results/" + name;
        if (name.find('\\') != std::string::npos) return "created a file named " + name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".log")
            return "created Results/" + name + ", which is no log file";
    }
    for (const char* folder : {"brine", "input"}) {
        const fs::path dir = workdir / "Results" / folder;
        if (!fs::exists(dir)) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (!writer || !e.is_regular_file())
                return "created Results/" + std::string(folder) + "/" + name;
            if (name.find('\\') != std::string::npos) return "created a file named " + name;
        }
    }
    return {};
}

// Empties Results and restores its folders for the next call.
inline void resetResults(const std::filesystem::path& workdir) {
    std::error_code ec;
    std::filesystem::remove_all(workdir / "Results", ec);
    makeResultFolders(workdir);
}

}  // namespace fuzzcase
