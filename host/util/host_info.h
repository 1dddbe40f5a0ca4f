// Facts about this process's machine and clock that run records carry.
#pragma once

#include <string>

namespace host {

// The name of this machine, and the time now in UTC (ISO 8601).
std::string hostName();
std::string utcTimestamp();

}  // namespace host
