#pragma once

#include <filesystem>
#include <ostream>

namespace host {

// Loads each of the nine plug-ins from `folder`, prints its version and array
// sizes as it reports them, and returns 0 when all nine load, have their entry
// and report what the host expects; otherwise names the failures on `err`
// and returns 1.
int listPlugins(const std::filesystem::path& folder, std::ostream& out, std::ostream& err);

}  // namespace host
