// Loading a plug-in at run time and resolving its entry by name: dlopen and
// dlsym on POSIX, LoadLibrary and GetProcAddress on Windows.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace host {

// The one exported function of every plug-in.
using EntryFunction = void (*)(int method, int* status, const double* in, double* out);

class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded plug-in library.  Unloaded when the object goes away.
class PluginLibrary {
public:
    // Throws PluginError naming the file when it is missing, is not a complete
    // shared library of this platform (checked before loading), or cannot be loaded.
    explicit PluginLibrary(const std::filesystem::path& file);
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Throws PluginError naming the symbol and the file when it is absent.
    EntryFunction entry(const std::string& symbol) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    void* handle_ = nullptr;
};

// File name of a plug-in on this platform: "barrierflux" -> "barrierflux.so" / ".dll".
std::string pluginFileName(const std::string& name);

}  // namespace host

namespace host {

// What a plug-in reports about itself through reportVersion and reportArguments.
struct ReportedInfo {
    double version = 0;
    double inputCount = 0;
    double outputCount = 0;
    int versionStatus = 0;
    int argumentsStatus = 0;
};

ReportedInfo queryInfo(EntryFunction entry);

}  // namespace host
