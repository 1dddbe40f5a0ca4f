// SHA-256 digests that name a scenario or an input file in the manifest:
// "sha256:" and 64 hex digits, the same as `sha256sum` prints.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace host {

std::string sha256Digest(std::string_view bytes);
// Throws std::runtime_error with the operating system's reason.
std::string sha256DigestOfFile(const std::filesystem::path& file);

}  // namespace host
