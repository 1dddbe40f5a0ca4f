// Time spent by the threads of a run: in each of the nine plug-ins (in the
// order of pluginCatalog) and on realizations in all, the driver's own work
// being the rest.
#pragma once

#include <array>

#include "pluginhost/plugin_catalog.h"

namespace host {

struct RunTimes {
    std::array<double, pluginCatalog.size()> seconds{};  // s
    double busy = 0;                                      // s
};

}  // namespace host
