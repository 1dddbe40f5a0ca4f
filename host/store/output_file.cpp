/*
 * Gathers text in memory and hands it to stdio in blocks of about 1 MiB. Output is complete only
 * after close(), which flushes, syncs and closes in that order; the destructor merely closes the
 * stream and drops text still in the buffer. Within the class, a failed write or sync removes the
 * file before FileError is thrown.
 */
#include "host/store/output_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "host/store/file_error.h"

namespace host {

namespace {
constexpr std::size_t flushAt = 1 << 20;
}

OutputFile::OutputFile(const std::filesystem::path& file) : file_(file) {
    stream_ = std::fopen(file.c_str(), "wb");
    if (!stream_) throw FileError("cannot write " + file.string() + ": " + std::strerror(errno));
    // The spare 4096 bytes let an append of up to that size cross flushAt without the string
    // growing.
    buffer_.reserve(flushAt + 4096);
}

OutputFile::~OutputFile() {
    if (stream_) std::fclose(stream_);
}

void OutputFile::fail(const char* what) {
    const std::string message = std::string(what) + " " + file_.string() + ": " + std::strerror(errno);
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    // A file that failed part-way is not left looking like a result.
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    throw FileError(message);
}

void OutputFile::flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size())
        fail("cannot write");
    buffer_.clear();
}

OutputFile& OutputFile::operator<<(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= flushAt) flush();
    return *this;
}

OutputFile& OutputFile::operator<<(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= flushAt) flush();
    return *this;
}

OutputFile& OutputFile::operator<<(long long v) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char text[24];
    const auto r = std::to_chars(text, text + sizeof text, v);
    return *this << std::string_view(text, static_cast<std::size_t>(r.ptr - text));
}

void OutputFile::close() {
    flush();
    if (std::fflush(stream_) != 0) fail("cannot write");
    // EINVAL means the target, such as a pipe, cannot be synced at all, which is not treated as a
    // failure.
    if (::fsync(fileno(stream_)) != 0 && errno != EINVAL) fail("cannot sync");
    const int result = std::fclose(stream_);
    // fclose ends the stream even when it fails, so the pointer is cleared first and the
    // destructor does not close it again.
    stream_ = nullptr;
    if (result != 0) {
        const std::string message = "cannot write " + file_.string() + ": " + std::strerror(errno);
        std::error_code ec;
        std::filesystem::remove(file_, ec);
        throw FileError(message);
    }
}

void syncFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Taken before close, which may overwrite errno.
        const std::string reason = std::strerror(errno);
        if (fd >= 0) ::close(fd);
        throw FileError("cannot sync " + file.string() + ": " + reason);
    }
    ::close(fd);
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const int ignored = ::fsync(fd);
    ::close(fd);
}

}  // namespace host
