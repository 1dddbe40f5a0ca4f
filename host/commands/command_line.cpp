/*
 * Checks a text digit by digit before converting it, and splits a shard at its first colon into
 * two such numbers, storing them only once both have passed.
 */
#include "host/commands/command_line.h"

#include <charconv>

namespace host {

std::optional<long long> parseWholeNumber(const std::string& text, long long low, long long high) {
    // Nineteen digits can still exceed long long, so the conversion below must report overflow
    // too: nineteen nines pass here and fail there.
    if (text.empty() || text.size() > 19) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    long long v = 0;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < low || v > high) return std::nullopt;
    return v;
}

bool parseShard(const std::string& text, int& first, int& count) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const auto f = parseWholeNumber(text.substr(0, colon), 1, 1000000);
    const auto c = parseWholeNumber(text.substr(colon + 1), 1, 1000000);
    if (!f || !c) return false;
    first = static_cast<int>(*f);
    count = static_cast<int>(*c);
    return true;
}

}  // namespace host
