// Values typed on sealhost's command line, checked as typed: a value that
// is not what the option takes is reported with the text the user wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace host {

// A whole number in [low, high] written in decimal digits, nothing else.
std::optional<long long> parseWholeNumber(const std::string& text, long long low, long long high);

// "FIRST:COUNT", two whole numbers of at least 1; false otherwise.
bool parseShard(const std::string& text, int& first, int& count);

}  // namespace host
