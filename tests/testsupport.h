// Small helpers shared by the test programs.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pluginhost/plugin_loader.h"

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

// Calls calculate on a plug-in with one output, with exactly the inputs
// given (a heap block of that size, so the sanitizer build catches a read
// past them), and returns out[0]; expects status 0 and nothing written past
// out[0].
inline double calculateOne(host::EntryFunction entry, const std::vector<double>& in) {
    constexpr double sentinel = -12345.678;
    double out[3] = {sentinel, sentinel, sentinel};
    int status = 7;
    entry(1, &status, in.data(), out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[1], sentinel);
    EXPECT_EQ(out[2], sentinel);
    return out[0];
}

// Distance in units in the last place between two doubles of the same sign.
inline std::int64_t ulps(double a, double b) {
    return std::abs(std::bit_cast<std::int64_t>(a) - std::bit_cast<std::int64_t>(b));
}

}  // namespace testsupport
