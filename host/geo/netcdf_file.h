// One NetCDF file open through the netCDF C library.  The library is not
// safe for concurrent calls, so a NetcdfFile holds the library's one lock
// from the moment it opens the file until it closes it: no other thread
// calls the library meanwhile.  A thread holds one NetcdfFile at a time.
//
// Every failure throws the caller's own error (a map's, a states file's, a
// results file's) with the text "<file>: <what>: <the library's message>".
#pragma once

#include <filesystem>
#include <mutex>
#include <string>

namespace host::geo {

class NetcdfFile {
public:
    // Throws an error of the given text; never returns.
    using Thrower = void (*)(const std::string& text);
    // read: an existing file, read only; create: a new NetCDF-4 file,
    // replacing one of that name.
    enum class Mode { read, create };

    NetcdfFile(const std::filesystem::path& file, Mode mode, Thrower thrower);
    ~NetcdfFile();
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    int id() const { return id_; }
    const std::string& name() const { return name_; }

    // Throws "<file>: <what>: <library message>" unless status is NC_NOERR.
    void check(int status, const std::string& what) const;
    // Throws "<file>: <message>".
    [[noreturn]] void fail(const std::string& message) const;
    // A text attribute of a variable (NC_GLOBAL for the file's own), its
    // trailing NULs dropped; "" when there is none, `ifNotText` when it holds
    // something else.
    std::string textAttribute(int var, const char* name, const std::string& ifNotText = "") const;
    // Closes the file, the failure to write its last bytes checked, and
    // gives the lock back.
    void close();

private:
    std::unique_lock<std::mutex> lock_;
    std::string name_;
    Thrower thrower_;
    int id_ = -1;
};

}  // namespace host::geo
