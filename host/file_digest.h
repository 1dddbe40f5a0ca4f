// SHA-256 digest of a file's bytes, for naming exactly which input a run
// read.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace host {

class DigestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "sha256:" and 64 lower-case hex digits.  Throws DigestError when the file
// cannot be read.
std::string fileDigest(const std::filesystem::path& file);

}  // namespace host
