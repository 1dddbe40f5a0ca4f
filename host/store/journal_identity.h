// What a journal belongs to, as the head of its file states it, and what
// reading or writing a journal throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace host {

class JournalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A journal that belongs to another study than the one asked for.
class JournalMismatch : public JournalError {
public:
    using JournalError::JournalError;
};

// What a journal belongs to.  Two runs may share a journal only when all of
// it is equal.
struct JournalIdentity {
    std::string scenarioDigest;  // of the scenario as run, seed included
    std::uint64_t seed = 0;
    int first = 1, count = 0;    // the realizations of the run
    int steps = 0;
    int cells = 0;
    int cellRealizations = 0;    // realizations first .. first + this - 1 keep their cells
    int mapTimes = 0;            // report times of the per-cell map values; 0: none (not placed)
    // Input files by name and content digest ("sha256:..."), in the order the
    // scenario lists them; the scenario digest covers their digests, not
    // their paths.
    std::vector<std::pair<std::string, std::string>> inputs;
    // A study whose realizations do not depend on how many there are (random
    // draws, a Sobol sequence): its journal may be resumed by the same study
    // asking for more realizations.
    bool extendable = false;

    std::string toJson() const;
    static JournalIdentity fromJson(const std::string& text);
    // Equal studies: every field equal, the inputs by content alone (the same
    // file at another path or under another name is the same input).
    bool operator==(const JournalIdentity& other) const;
    // This journal's study, asking for at least as many realizations from
    // the same first one.
    bool extendedBy(const JournalIdentity& other) const;
};

}  // namespace host
