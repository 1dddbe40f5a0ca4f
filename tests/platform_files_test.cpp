// The report writers' files as the platform sees them: each writer plug-in
// is loaded as a host loads it and makes one writing call, then the test
// checks the file system and the bytes.  Runs on Linux and, in the Windows
// build, under Wine, where the writers keep the backslash of their path
// literals and write CRLF line ends:
//   - the result and log files are created inside Results' folders (never
//     a file whose name holds a backslash);
//   - the log's "File Name = " line shows the path with the platform's
//     separator;
//   - every line ends with the platform's line end, and the file has its
//     fixed number of lines;
//   - numbers have three exponent digits and a "." decimal point on every
//     platform (not the C library's two digits or the locale's separator).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pluginhost/plugin_catalog.h"
#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr const char* lineEnd = "\r\n";
constexpr char separator = '\\';
#else
constexpr const char* lineEnd = "\n";
constexpr char separator = '/';
#endif

struct WriterCall {
    const char* plugin;
    const char* entry;
    int inputCount;
    std::function<void(std::vector<double>&)> fill;  // the writing call's inputs
    const char* header;                              // the first line, exactly
    std::vector<std::string> resultPath;             // folders and file name under the working directory
    const char* logName;
    const char* fileNameLabel;                       // how the log names the result file
    int linesAfterHeader;                            // -1: not fixed
    const char* firstNumberLine;                     // a line of the body, exactly
};

void PrintTo(const WriterCall& call, std::ostream* os) { *os << call.plugin; }

std::string readBytes(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// The file split at the platform's line ends; a line feed without its
// carriage return on Windows, or a carriage return anywhere on Linux, is a
// fault reported through `fault`.
std::vector<std::string> splitLines(const std::string& bytes, std::string& fault) {
    std::vector<std::string> lines;
    const std::string end = lineEnd;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t found = bytes.find(end, start);
        if (found == std::string::npos) {
            fault = "the last line has no line end";
            break;
        }
        std::string line = bytes.substr(start, found - start);
        if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos)
            fault = "line " + std::to_string(lines.size() + 1) + " holds a stray line-end character";
        lines.push_back(std::move(line));
        start = found + end.size();
    }
    return lines;
}

const WriterCall writerCalls[] = {
    {"leakwriter", "leakWriter", 10007,
     [](std::vector<double>& in) {
         for (int c = 0; c < 10000; ++c) in[static_cast<size_t>(c)] = 0.1;
         in[0] = 1234.5;
         in[1] = -0.000012;
         const double scalars[] = {20.0, 0.5, 100.0, 1.0, 10.0, 10.0, 40.0};
         for (int k = 0; k < 7; ++k) in[static_cast<size_t>(10000 + k)] = scalars[k];
     },
     "Pelvar Results --- leakwriter --- Version: 1.06 --- 2015   KWB",
     {"Results", "brine", "brine-leakage-at-year_20.txt"}, "leakwriter.log", "File Name = ", 112,
     "   1.23450e+003,  -1.20000e-005,   1.00000e-001,"},
    {"sitewriter", "siteWriter", 27,
     [](std::vector<double>& in) {
         const double values[27] = {500.0, 2500.0, 35000.4, 41.27, -1200.0, 1.6, 2.0, 2.0, 0.3,
                                    0.5, 1e-5, 0.5, 0.5, 2.0, 1.0, 2.0, 2.0, 1.0, 2.0,
                                    0.5, 1.0, 0.1, 0.2, 0.5, 30.0, 20.0, 12.04};
         for (int k = 0; k < 27; ++k) in[static_cast<size_t>(k)] = values[k];
     },
     "Pelvar Run Results --- sitewriter Version: 2.01 --- 2015   KWB",
     {"Results", "input", "Pelvar conditions.txt"}, "sitewriter.log", "File Name = ", -1,
     "       Bubbling Pressure (MPa)    = 3.00000e-001"},
    {"porewriter", "poreWriter", 20002,
     [](std::vector<double>& in) {
         for (int c = 0; c < 10000; ++c) in[static_cast<size_t>(c)] = 0.001;
         for (int c = 10000; c < 20000; ++c) in[static_cast<size_t>(c)] = 0.15;
         in[20000] = 2.7;
         in[20001] = 0.0;
     },
     "Pelvar Results --- porewriter --- Version: 1.12 --- 2015   KWB",
     {"Results", "input", "Pelvar permeability-porosity.txt"}, "porewriter.log", "File Name  = ", 211,
     "  Option: --- Uniform Permeability"},
    {"layerwriter", "layerWriter", 10002,
     [](std::vector<double>& in) {
         for (int c = 0; c < 10000; ++c) in[static_cast<size_t>(c)] = 25.0;
         in[10000] = 3.2;
         in[10001] = 0.0;
     },
     "Pelvar Results --- layerwriter --- Version: 1.03 --- 2015   KWB",
     {"Results", "input", "Pelvar thickness grid.txt"}, "layerwriter.log", "File Name = ", 105,
     "  Option: --- User-Defined Thickness Variation"},
};

class PlatformFiles : public ::testing::TestWithParam<WriterCall> {
protected:
    // One calculate call on the writer, loaded as a host loads it, in the
    // current working directory; returns the status word.
    static int calculate(const WriterCall& call, double* out) {
        host::PluginLibrary library(testsupport::plugin(call.plugin));
        const host::EntryFunction entry = library.entry(call.entry);
        std::vector<double> in(static_cast<size_t>(call.inputCount), 0.0);
        call.fill(in);
        int status = -1;
        entry(1, &status, in.data(), out);
        return status;
    }
};

TEST_P(PlatformFiles, OneWritingCallGivesThePlatformsFiles) {
    const WriterCall& call = GetParam();
    testsupport::ScopedWorkingDirectory workdir;
    fs::create_directories(workdir.path() / "Results" / "brine");
    fs::create_directories(workdir.path() / "Results" / "input");
    double out[1] = {-1.0};
    const int status = calculate(call, out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[0], 0.0);

    fs::path result = workdir.path();
    std::string shownPath;
    for (const std::string& piece : call.resultPath) {
        result /= piece;
        shownPath += (shownPath.empty() ? "" : std::string(1, separator)) + piece;
    }
    ASSERT_TRUE(fs::is_regular_file(result)) << "no file " << result;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(workdir.path()))
        EXPECT_EQ(e.path().filename().string().find('\\'), std::string::npos) << e.path();

    std::string fault;
    const std::vector<std::string> lines = splitLines(readBytes(result), fault);
    EXPECT_EQ(fault, "") << result;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], call.header);
    if (call.linesAfterHeader >= 0) {
        EXPECT_EQ(static_cast<int>(lines.size()) - 1, call.linesAfterHeader);
    }
    bool found = false;
    for (const std::string& line : lines) found = found || line.rfind(call.firstNumberLine, 0) == 0;
    EXPECT_TRUE(found) << "no line starting with \"" << call.firstNumberLine << "\"";

    const std::vector<std::string> log =
        splitLines(readBytes(workdir.path() / "Results" / call.logName), fault);
    EXPECT_EQ(fault, "") << call.logName;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], std::string("File Created with ") + call.plugin + " ");
    EXPECT_EQ(log[1], call.fileNameLabel + shownPath);
    EXPECT_EQ(log.back(), "");
}

// A result folder that is missing is never created, and the lost report
// is not reported as a success.
TEST_P(PlatformFiles, AMissingFolderLosesTheReportWithStatusOne) {
    const WriterCall& call = GetParam();
    testsupport::ScopedWorkingDirectory workdir;
    fs::create_directories(workdir.path() / "Results");
    double out[1] = {-1.0};
    const int status = calculate(call, out);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out[0], 0.0);
    std::vector<std::string> created;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(workdir.path()))
        if (e.path().filename() != "Results") created.push_back(e.path().lexically_relative(workdir.path()).string());
    for (const std::string& name : created)
        EXPECT_EQ(name.rfind(std::string("Results") + separator + call.logName, 0), 0u)
            << "created " << name;
}

INSTANTIATE_TEST_SUITE_P(Writers, PlatformFiles, ::testing::ValuesIn(writerCalls),
                         [](const auto& param) { return std::string(param.param.plugin); });

}  // namespace
