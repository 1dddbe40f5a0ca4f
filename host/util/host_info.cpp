/*
 * Asks the operating system for the machine's name and formats the current UTC time to whole
 * seconds.
 */
#include "host/util/host_info.h"

#include <chrono>
#include <ctime>
#include <unistd.h>

namespace host {

std::string hostName() {
    // The zeroed array and the size less one keep a final zero byte even when a long name is cut.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "unknown host";
    return name;
}

std::string utcTimestamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace host
