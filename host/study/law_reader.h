// Reading a key's law from its TOML value, { normal = [0.1, 0.02],
// truncate = [0.02, 0.2] } and the like, with every parameter checked, and
// writing it back as the same text.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <vector>

#include "host/study/distribution.h"

namespace host {

// What a key allows: its range and, for a key that takes a name (a model,
// or true/false), its names, numbered from `firstName`.
struct LawKey {
    double low = 0, high = 0;
    bool lowOpen = false;
    std::string_view unit;
    std::vector<std::string_view> names;  // empty: the key is a number
    int firstName = 0;
    bool boolean = false;                 // the names are true and false
    std::filesystem::path folder;         // where a file of measured values is read
};

// A law that cannot be used: the message says the fault; the caller names
// the file, the line and the key.
class LawError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The laws and the parameters they take, for messages.
std::string_view lawList();

// Reads { law = parameters, modifiers }.  Throws LawError.
Distribution readLaw(const toml::table& table, const LawKey& key);
// The TOML inline table that reads back as `d`.
std::string formatLaw(const Distribution& d, const LawKey& key);
// The text of value v of a key that takes a name ("brooks-corey", "true").
std::string nameOf(const LawKey& key, double v);

}  // namespace host
