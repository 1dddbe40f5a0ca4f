// Small helpers shared by the test programs.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

#include "host/plugin_loader.h"

namespace testsupport {

// Path of a built plug-in, e.g. plugin("barrierflux") -> build/plugins/barrierflux.so.
inline std::filesystem::path plugin(const std::string& name) {
    return std::filesystem::path(SEALFLOW_PLUGIN_DIR) / host::pluginFileName(name);
}

// A fresh, empty folder made the working directory for the life of the
// object; the previous working directory is restored and the folder removed.
class ScopedWorkingDirectory {
public:
    ScopedWorkingDirectory() : previous_(std::filesystem::current_path()) {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path_ = std::filesystem::temp_directory_path() /
                ("sealflow-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~ScopedWorkingDirectory() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
        std::filesystem::remove_all(path_, ec);
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace testsupport
