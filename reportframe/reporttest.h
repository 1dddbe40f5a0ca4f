// Test support for the report writers (not part of any library): a working
// directory with the Results folders, reading back what a call wrote, golden
// files, and (POSIX only) running a call under a file-size limit.
//
// A golden file lists every file a writing call must leave under the working
// directory, with its exact content:
//   "=== <path>"        starts the file <path> ('/' between folders); the lines
//                       up to the next "=== " line are its content, each line
//                       ended by "\n";
//   "<<repeat N>>"      stands for the previous line N more times;
//   "<<time stamp>>"    stands for a time-stamp line, matched by pattern.
// Lines are compared byte for byte; a mismatch names the first differing line
// and column.  Trailing spaces in golden files are part of the format.
//
// Golden files hold "\n" line ends and '/' paths.  The writers open their
// files in text mode and keep the platform's separator, so on Windows a
// written file is read as a user there sees it: every line must end in
// "\r\n" (a bare "\n" or a stray "\r" is a failure), and a path of one of
// the golden file's own files inside a line (the log's file-name line) is
// expected with '\\'.  On Linux the bytes are compared unchanged.
#pragma once

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testsupport.h"

namespace reporttest {

namespace fs = std::filesystem;

// A fresh working directory holding Results, Results/brine and Results/input
// (or only the folders asked for).
class ReportDirectory {
public:
    explicit ReportDirectory(std::vector<std::string> folders = {"Results", "Results/brine", "Results/input"}) {
        for (const std::string& folder : folders) fs::create_directories(workdir_.path() / folder);
    }
    const fs::path& path() const { return workdir_.path(); }

private:
    testsupport::ScopedWorkingDirectory workdir_;
};

#if defined(_WIN32)
inline constexpr std::string_view lineEnd = "\r\n";
#else
inline constexpr std::string_view lineEnd = "\n";
#endif

// Whole content of a file, byte for byte ("" when it does not exist).
inline std::string readBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text written in text mode with the platform's line ends turned into "\n"
// (on Linux the bytes unchanged).  On Windows a "\n" without its "\r", or a
// "\r" not followed by "\n", is kept as it is and described in `fault`
// (the first one; `fault` stays empty when there is none).
inline std::string fromPlatformText(const std::string& bytes, std::string& fault) {
    if constexpr (lineEnd == "\n") {
        return bytes;
    } else {
        std::string text;
        text.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool crlf = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
            if (crlf) {
                text.push_back('\n');
                ++i;
                continue;
            }
            if ((bytes[i] == '\n' || bytes[i] == '\r') && fault.empty())
                fault = std::string(bytes[i] == '\n' ? "a line feed without carriage return"
                                                      : "a carriage return without line feed") +
                        " at byte " + std::to_string(i);
            text.push_back(bytes[i]);
        }
        return text;
    }
}

// Whole content of a text file as read on this platform, "\n" ending each
// line ("" when it does not exist); a line end that is not the platform's is
// a test failure.
inline std::string readFile(const fs::path& file) {
    std::string fault;
    std::string text = fromPlatformText(readBytes(file), fault);
    if (!fault.empty()) ADD_FAILURE() << file.string() << ": " << fault;
    return text;
}

// The content split at "\n" (a final "\n" ends the last line).
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Paths of all regular files under `root`, relative, with '/' separators.
inline std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// Number of log records in a log's text (each ends with a blank line).
inline int recordCount(const std::string& log) {
    int count = 0;
    for (std::size_t at = log.find("File Created with "); at != std::string::npos;
         at = log.find("File Created with ", at + 1))
        ++count;
    return count;
}

// "Created on = Www Mmm dd hh:mm:ss yyyy" with English names and fields in range.
inline bool isTimeStampLine(const std::string& line) {
    static const std::string days = "Sun Mon Tue Wed Thu Fri Sat ";
    static const std::string months = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    const std::string label = "Created on = ";
    if (line.size() != label.size() + 24 || line.compare(0, label.size(), label) != 0) return false;
    const std::string stamp = line.substr(label.size());
    const auto isName = [](const std::string& names, const std::string& name) {
        const std::size_t at = names.find(name);
        return at != std::string::npos && at % 4 == 0;
    };
    const auto number = [&](std::size_t at, std::size_t count, int max) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (stamp[i] < '0' || stamp[i] > '9') return false;
            value = value * 10 + (stamp[i] - '0');
        }
        return value <= max;
    };
    return isName(days, stamp.substr(0, 4)) && isName(months, stamp.substr(4, 4)) && number(8, 2, 31) &&
           stamp.substr(8, 2) != "00" && stamp[10] == ' ' && number(11, 2, 23) &&
           stamp[13] == ':' && number(14, 2, 59) && stamp[16] == ':' && number(17, 2, 60) && stamp[19] == ' ' &&
           number(20, 4, 9999);
}

struct GoldenLine {
    std::string text;
    bool timeStamp = false;
};

// The expected files of a golden file, by path.
inline std::vector<std::pair<std::string, std::vector<GoldenLine>>> loadGolden(const fs::path& goldenFile) {
    std::vector<std::pair<std::string, std::vector<GoldenLine>>> files;
    const std::string text = readBytes(goldenFile);
    if (text.empty()) throw std::runtime_error("golden file missing or empty: " + goldenFile.string());
    for (const std::string& line : splitLines(text)) {
        if (line.rfind("=== ", 0) == 0) {
            files.emplace_back(line.substr(4), std::vector<GoldenLine>{});
        } else if (files.empty()) {
            throw std::runtime_error("golden file does not start with '=== <path>': " + goldenFile.string());
        } else if (line.rfind("<<repeat ", 0) == 0) {
            auto& lines = files.back().second;
            const GoldenLine previous = lines.back();
            lines.insert(lines.end(), static_cast<std::size_t>(std::stoi(line.substr(9))), previous);
        } else if (line == "<<time stamp>>") {
            files.back().second.push_back({"", true});
        } else {
            files.back().second.push_back({line, false});
        }
    }
#if defined(_WIN32)
    for (auto& file : files) {
        for (GoldenLine& line : file.second) {
            for (const auto& named : files) {
                std::string windowsPath = named.first;
                std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
                for (std::size_t at = line.text.find(named.first); at != std::string::npos;
                     at = line.text.find(named.first, at + windowsPath.size()))
                    line.text.replace(at, named.first.size(), windowsPath);
            }
        }
    }
#endif
    return files;
}

// Whether the files under `root` are exactly those of the golden file.
inline ::testing::AssertionResult matchesGolden(const fs::path& goldenFile, const fs::path& root) {
    const auto expected = loadGolden(goldenFile);
    std::set<std::string> expectedPaths;
    for (const auto& file : expected) expectedPaths.insert(file.first);
    const std::set<std::string> actualPaths = filesUnder(root);
    if (actualPaths != expectedPaths) {
        std::string message = "files written:";
        for (const auto& path : actualPaths) message += " [" + path + "]";
        message += "; expected:";
        for (const auto& path : expectedPaths) message += " [" + path + "]";
        return ::testing::AssertionFailure() << message;
    }
    for (const auto& [path, lines] : expected) {
        std::string fault;
        const std::string text = fromPlatformText(readBytes(root / path), fault);
        if (!fault.empty()) return ::testing::AssertionFailure() << path << ": " << fault;
        if (!text.empty() && text.back() != '\n')
            return ::testing::AssertionFailure() << path << ": the last line has no line end";
        const std::vector<std::string> actual = splitLines(text);
        for (std::size_t i = 0; i < std::max(actual.size(), lines.size()); ++i) {
            const std::string got = i < actual.size() ? actual[i] : "<end of file>";
            if (i < lines.size() && lines[i].timeStamp) {
                if (!isTimeStampLine(got))
                    return ::testing::AssertionFailure()
                           << path << ":" << i + 1 << ": expected a time-stamp line, got [" << got << "]";
                continue;
            }
            const std::string want = i < lines.size() ? lines[i].text : "<end of file>";
            if (got != want) {
                std::size_t column = 0;
                while (column < got.size() && column < want.size() && got[column] == want[column]) ++column;
                // Long (grid) lines are shown from a little before the difference.
                const std::size_t from = column > 40 ? column - 40 : 0;
                const auto excerpt = [&](const std::string& s) { return s.substr(std::min(from, s.size()), 100); };
                return ::testing::AssertionFailure() << path << ":" << i + 1 << ": first difference at column "
                                                     << column + 1 << (from > 0 ? " (shown from column " : "")
                                                     << (from > 0 ? std::to_string(from + 1) + ")" : "")
                                                     << "\n  expected [" << excerpt(want) << "]\n  got      ["
                                                     << excerpt(got) << "]";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Golden files live beside the test that uses them.
inline fs::path golden(const std::string& name) { return fs::path(SEALFLOW_SOURCE_DIR) / name; }

#if !defined(_WIN32)
// Runs `body` in a child process whose files may grow to at most `maxBytes`
// (a full disk, in effect: writes beyond it fail with EFBIG, SIGXFSZ being
// ignored).  Returns the child's exit code, which is what `body` returned.
inline int runWithFileSizeLimit(rlim_t maxBytes, const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{maxBytes, maxBytes};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
        _exit(body());
    }
    int waitStatus = 0;
    if (child < 0 || waitpid(child, &waitStatus, 0) != child || !WIFEXITED(waitStatus)) return -1;
    return WEXITSTATUS(waitStatus);
}
#endif

}  // namespace reporttest
