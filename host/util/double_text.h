// The shortest text that reads back as the same double, as every file and
// message of the driver writes numbers.
#pragma once

#include <charconv>
#include <string>

namespace host {

inline std::string formatDouble(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

}  // namespace host
