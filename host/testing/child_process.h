// Test support: sealhost (or mpirun) run as a child process in a folder of
// its own, so that signals, locks and exit codes are the real ones.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace childprocess {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// sealhost started in `dir` with stdout and stderr to files there.
// `program` empty: sealhost with the build's plug-ins; else the program
// given, with `args` as they stand (mpirun and its arguments).
class Driver {
public:
    Driver(const fs::path& dir, std::vector<std::string> args, const std::string& program = "")
        : dir_(fs::absolute(dir)) {
        fs::create_directories(dir_);
        if (program.empty()) args.insert(args.begin(), {SEALHOST_EXE, "--plugins", SEALFLOW_PLUGIN_DIR});
        else args.insert(args.begin(), program);
        const std::string executable = args.front();
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, (dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const fs::path previous = fs::current_path();
        fs::current_path(dir_);
        EXPECT_EQ(posix_spawn(&pid_, executable.c_str(), &files, nullptr, argv.data(), environ), 0);
        fs::current_path(previous);
        posix_spawn_file_actions_destroy(&files);
    }
    // Exit code, or 128 + the signal that ended it.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void signal(int s) const { kill(pid_, s); }
    std::string err() const { return readFile(dir_ / "err.txt"); }
    std::string out() const { return readFile(dir_ / "out.txt"); }

private:
    fs::path dir_;
    pid_t pid_ = 0;
};

// Waits until the journal of the run in `dir` holds more than `bytes`
// (the run has got that far), failing the test after about 20 s.
inline void waitForJournal(const fs::path& dir, std::uintmax_t bytes) {
    const fs::path journal = dir / "Results.partial" / "journal";
    for (int i = 0; i < 20000; ++i) {
        std::error_code ec;
        if (fs::file_size(journal, ec) > bytes && !ec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the journal did not grow";
}

inline int runDriver(const fs::path& dir, std::vector<std::string> args, std::string* err = nullptr,
                     const std::string& program = "") {
    Driver d(dir, std::move(args), program);
    const int code = d.wait();
    if (err) *err = d.err();
    return code;
}

}  // namespace childprocess
