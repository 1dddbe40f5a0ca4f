#include "crackgrid/seeds.h"

#include <charconv>
#include <cstdlib>
#include <system_error>

#include "crackgrid/sampling.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace crackgrid {

namespace {

// The longest value that can hold two seeds: 10 digits, a comma, 10 digits.
constexpr std::size_t longestSeedText = 21;

// One seed: 1 to 10 decimal digits, the whole of `digits`, below 2^32.
// std::from_chars takes no locale, sign, space or base prefix.
std::optional<std::uint32_t> parseSeed(std::string_view digits) {
    if (digits.empty() || digits.size() > 10) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value, 10);
    if (error != std::errc{} || stop != end) {
        return std::nullopt;  // not a number, above 2^32 - 1, or trailing text
    }
    return value;
}

// The variable as it stands in the process environment now.
enum class Lookup { unset, set, tooLong };

#if defined(_WIN32)
Lookup lookUpSeedVariable(char (&buffer)[longestSeedText + 1], std::string_view& value) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableA(seedVariable, buffer, sizeof buffer);
    if (length == 0) {
        // 0 is returned both for a missing variable and for an empty value.
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
            return Lookup::unset;
        }
        value = {};
        return Lookup::set;
    }
    if (length >= sizeof buffer) {
        return Lookup::tooLong;  // the size it needs, terminator included
    }
    value = std::string_view(buffer, length);
    return Lookup::set;
}
#else
Lookup lookUpSeedVariable(char (&)[longestSeedText + 1], std::string_view& value) {
    const char* text = std::getenv(seedVariable);
    if (text == nullptr) {
        return Lookup::unset;
    }
    value = text;
    return Lookup::set;
}
#endif

}  // namespace

std::optional<CallSeeds> parseSeeds(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> s1 = parseSeed(text.substr(0, comma));
    const std::optional<std::uint32_t> s2 = parseSeed(text.substr(comma + 1));
    if (!s1 || !s2) {
        return std::nullopt;
    }
    return CallSeeds{*s1, *s2};
}

std::optional<CallSeeds> callSeeds() {
    char buffer[longestSeedText + 1];
    std::string_view value;
    switch (lookUpSeedVariable(buffer, value)) {
        case Lookup::unset: {
            const std::uint32_t s1 = clockSeed();
            // Read after s1: the same or a later clock reading.
            const std::uint32_t s2 = clockSeed();
            return CallSeeds{s1, s2};
        }
        case Lookup::set:
            return parseSeeds(value);
        case Lookup::tooLong:
            break;
    }
    return std::nullopt;
}

}  // namespace crackgrid
