/*
 * Wraps the platform's dynamic loader in three small helpers, so that the class code is the same
 * on Windows and POSIX. Construction goes from file check to content check to loading, and throws
 * PluginError at the first step that fails. One object at a time owns the handle, and an address
 * from entry() is usable only while that object, or the one it was moved into, keeps the library
 * loaded. queryInfo works on such an address and needs no library object itself.
 */
#include "pluginhost/plugin_loader.h"

#include <utility>

#include "pluginhost/binary_check.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
void* openLibrary(const std::filesystem::path& file, std::string& error) {
    HMODULE module = LoadLibraryW(file.wstring().c_str());
    if (!module) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findSymbol(void* handle, const std::string& symbol) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), symbol.c_str()));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::filesystem::path& file, std::string& error) {
    // RTLD_NOW resolves all undefined symbols here, so a missing one fails the load instead of a
    // later call.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        error = message ? message : "dlopen failed";
    }
    return handle;
}
void* findSymbol(void* handle, const std::string& symbol) {
    dlerror();
    return dlsym(handle, symbol.c_str());
}
void closeLibrary(void* handle) { dlclose(handle); }
#endif

}  // namespace

PluginLibrary::PluginLibrary(const std::filesystem::path& file) : file_(file) {
    // With an error code, a failed file query yields false instead of throwing filesystem_error,
    // so it too ends as a PluginError.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw PluginError("plug-in file not found: " + file.string());
    // Checked before the loader maps it: a file cut short would crash the
    // process on the first page past its end instead of failing to load.
    if (const std::string problem = sharedLibraryProblem(file); !problem.empty())
        throw PluginError("cannot load plug-in " + file.string() + ": " + problem);
    std::string error;
    handle_ = openLibrary(file, error);
    if (!handle_) throw PluginError("cannot load plug-in " + file.string() + ": " + error);
}

PluginLibrary::~PluginLibrary() {
    if (handle_) closeLibrary(handle_);
}

// The source is left with a null handle, which its destructor skips, so the library is closed
// once.
PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : file_(std::move(other.file_)), handle_(std::exchange(other.handle_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        // Entry addresses taken from the library held until now become invalid here.
        if (handle_) closeLibrary(handle_);
        file_ = std::move(other.file_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

EntryFunction PluginLibrary::entry(const std::string& symbol) const {
    void* address = findSymbol(handle_, symbol);
    if (!address)
        throw PluginError("plug-in " + file_.string() + " has no entry named " + symbol);
    return reinterpret_cast<EntryFunction>(address);
}

std::string pluginFileName(const std::string& name) {
#if defined(_WIN32)
    return name + ".dll";
#else
    return name + ".so";
#endif
}

}  // namespace host

namespace host {

ReportedInfo queryInfo(EntryFunction entry) {
    ReportedInfo info;
    double out[2] = {0, 0};
    entry(2, &info.versionStatus, nullptr, out);
    // Read before the next call, because method 3 reuses out[0] for the input count.
    info.version = out[0];
    entry(3, &info.argumentsStatus, nullptr, out);
    info.inputCount = out[0];
    info.outputCount = out[1];
    return info;
}

}  // namespace host
