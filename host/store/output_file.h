// A result file written in one pass: buffered, synced to disk when closed,
// and every failure reported with the file's name and the operating
// system's reason ("No space left on device").
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace host {

class OutputFile {
public:
    // Creates or truncates the file; throws FileError.
    explicit OutputFile(const std::filesystem::path& file);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    OutputFile& operator<<(std::string_view text);
    OutputFile& operator<<(char c);
    OutputFile& operator<<(long long v);
    OutputFile& operator<<(int v) { return *this << static_cast<long long>(v); }
    OutputFile& operator<<(std::size_t v) { return *this << static_cast<long long>(v); }
    // Flushes, syncs and closes; throws FileError.
    void close();

private:
    void flush();
    [[noreturn]] void fail(const char* what);

    std::filesystem::path file_;
    std::FILE* stream_ = nullptr;
    std::string buffer_;
};

// Syncs a file written by another writer (NetCDF, GeoTIFF) that closes its
// files without syncing them; throws FileError naming the file.
void syncFile(const std::filesystem::path& file);

// Syncs a folder, so that files renamed into it stay there after a crash.
void syncFolder(const std::filesystem::path& folder);

}  // namespace host
