// The nine plug-ins of a run, loaded and checked before the first call.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "pluginhost/plugin_catalog.h"
#include "pluginhost/plugin_loader.h"

namespace host {

// In the order of pluginCatalog.
enum class Lib { barrierflux, crackgrid, plumefield, dissolvtab, rhotab, leakwriter, sitewriter, porewriter, layerwriter };
inline constexpr int libCount = 9;

// A calculate call that returned a status other than 0.
class CalculationError : public std::runtime_error {
public:
    CalculationError(const std::string& message, int realization)
        : std::runtime_error(message), realization_(realization) {}
    int realization() const { return realization_; }

private:
    int realization_;
};

class PluginSet {
public:
    // Loads the nine plug-ins from `folder` and checks that each reports the
    // version and array sizes the driver lays out for it.  Throws PluginError
    // naming every plug-in that is missing or reports otherwise.
    explicit PluginSet(const std::filesystem::path& folder);

    const PluginDescription& description(Lib lib) const { return pluginCatalog[static_cast<int>(lib)]; }
    EntryFunction entry(Lib lib) const { return entries_[static_cast<int>(lib)]; }

    // Method 1 on `lib`; a status other than 0 throws CalculationError naming
    // the plug-in, the realization and the time.
    void calculate(Lib lib, const double* in, double* out, int realization, double time) const;
    // Methods 0 and 99 on all nine.
    void initializeAll() const;
    void cleanupAll() const;

private:
    std::array<std::unique_ptr<PluginLibrary>, libCount> libraries_;
    std::array<EntryFunction, libCount> entries_{};
};

}  // namespace host
