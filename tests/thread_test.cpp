// Concurrent calls: no library keeps shared state, so calls on different
// arrays from several threads at once give bit for bit the results of the
// same calls made one after another.  Built under ThreadSanitizer by the
// "tsan" preset, where a data race fails the test even when the results
// happen to agree.
//
// The cases are the calculate seeds of the fuzz corpus (ordinary and
// hostile).  crackgrid draws from the clock through its entry, so its
// seeded calculation is called with fixed seeds.  The four writers run at
// the same time as one another (each writer's own calls stay one after
// another: two calls of one writer write the same files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "barrierflux/barrierflux.h"
#include "crackgrid/crackgrid.h"
#include "dissolvtab/dissolvtab.h"
#include "fuzz/call_checks.h"
#include "fuzz/fuzz_case.h"
#include "layerwriter/layerwriter.h"
#include "leakwriter/leakwriter.h"
#include "plumefield/plumefield.h"
#include "porewriter/porewriter.h"
#include "rhotab/rhotab.h"
#include "sitewriter/sitewriter.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Calculation = void (*)(const double*, double*, int*);

constexpr int threadCount = 4;
constexpr int rounds = 2;

void seededFractureField(const double* in, double* out, int* status) {
    crackgrid::computeFractureField(in, out, status, 5489u, 20240601u);
}

struct Library {
    const char* name;
    Calculation calculate;
};
void PrintTo(const Library& library, std::ostream* os) { *os << library.name; }

const Library computationLibraries[] = {
    {"barrierflux", barrierflux::computeSealFlow}, {"crackgrid", seededFractureField},
    {"plumefield", plumefield::computePlumeField}, {"dissolvtab", dissolvtab::calculate},
    {"rhotab", rhotab::calculate},
};

const Library writers[] = {
    {"leakwriter", leakwriter::writeLeakReport}, {"sitewriter", sitewriter::writeSiteReport},
    {"porewriter", porewriter::writePoreReport}, {"layerwriter", layerwriter::writeLayerReport},
};

struct Result {
    int status = 0;
    std::vector<double> out;
    bool operator==(const Result& other) const {
        return status == other.status && out.size() == other.out.size() &&
               std::memcmp(out.data(), other.out.data(), out.size() * sizeof(double)) == 0;
    }
};

// The calculate cases of a library's seed corpus, in file-name order.
std::vector<fuzzcase::Case> calculateCases(const host::PluginDescription& plugin, bool withMissingFolders) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(SEALFLOW_FUZZ_CORPUS) / std::string(plugin.name)))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<fuzzcase::Case> cases;
    for (const fs::path& file : files) {
        std::ifstream stream(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        fuzzcase::Case c = fuzzcase::decode(plugin, bytes.data(), bytes.size());
        if (c.method == 1 && (withMissingFolders || c.missingFolders == 0)) cases.push_back(std::move(c));
    }
    return cases;
}

Result run(Calculation calculate, const host::PluginDescription& plugin, const fuzzcase::Case& c) {
    Result r;
    r.out.assign(static_cast<size_t>(plugin.outputCount), -7.25);
    calculate(c.in.data(), r.out.data(), &r.status);
    return r;
}

class ThreadSafety : public ::testing::TestWithParam<Library> {};

TEST_P(ThreadSafety, ConcurrentCallsGiveTheSequentialResults) {
    const host::PluginDescription& plugin = fuzzcase::pluginDescription(GetParam().name);
    const std::vector<fuzzcase::Case> cases = calculateCases(plugin, false);
    ASSERT_FALSE(cases.empty());
    std::vector<Result> expected;
    for (const fuzzcase::Case& c : cases) expected.push_back(run(GetParam().calculate, plugin, c));

    // Each thread takes the cases in its own order, so different cases run
    // against one another.
    std::vector<std::vector<std::string>> faults(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round)
                for (size_t i = 0; i < cases.size(); ++i) {
                    const size_t k = (i + static_cast<size_t>(t) * 7) % cases.size();
                    if (!(run(GetParam().calculate, plugin, cases[k]) == expected[k]))
                        faults[static_cast<size_t>(t)].push_back("case " + std::to_string(k));
                }
        });
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t)
        EXPECT_TRUE(faults[static_cast<size_t>(t)].empty())
            << "thread " << t << " differs from the sequential result in " << faults[static_cast<size_t>(t)].size()
            << " calls, first " << faults[static_cast<size_t>(t)].front();
}

INSTANTIATE_TEST_SUITE_P(ComputationLibraries, ThreadSafety, ::testing::ValuesIn(computationLibraries),
                         [](const auto& param) { return std::string(param.param.name); });

std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// The result files under Results/brine and Results/input (log files hold
// time stamps and are left out).
std::map<std::string, std::string> resultFiles(const fs::path& workdir) {
    std::map<std::string, std::string> files;
    for (const char* folder : {"brine", "input"})
        for (const fs::directory_entry& e : fs::directory_iterator(workdir / "Results" / folder))
            files[std::string(folder) + "/" + e.path().filename().string()] = readText(e.path());
    return files;
}

// Each writer runs through its cases; with `concurrently` the four writers
// do so at the same time.
std::map<std::string, std::string> runWriters(bool concurrently, std::vector<std::string>& faults) {
    testsupport::ScopedWorkingDirectory workdir;
    fuzzcase::makeResultFolders(workdir.path());
    auto writeAll = [](const Library& writer, std::string& fault) {
        const host::PluginDescription& plugin = fuzzcase::pluginDescription(writer.name);
        for (const fuzzcase::Case& c : calculateCases(plugin, false)) {
            const Result r = run(writer.calculate, plugin, c);
            const std::string check = fuzzcase::checkCall(plugin, c, r.status, c.in.data(), 0, r.out.data(), 1);
            if (!check.empty() && fault.empty()) fault = check;
        }
    };
    std::vector<std::string> threadFaults(std::size(writers));
    if (concurrently) {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < std::size(writers); ++w)
            threads.emplace_back([&, w] { writeAll(writers[w], threadFaults[w]); });
        for (std::thread& thread : threads) thread.join();
    } else {
        for (size_t w = 0; w < std::size(writers); ++w) writeAll(writers[w], threadFaults[w]);
    }
    for (const std::string& fault : threadFaults)
        if (!fault.empty()) faults.push_back(fault);
    return resultFiles(workdir.path());
}

TEST(ThreadSafetyOfWriters, FourWritersAtOnceWriteTheSequentialFiles) {
    std::vector<std::string> faults;
    const std::map<std::string, std::string> sequential = runWriters(false, faults);
    const std::map<std::string, std::string> concurrent = runWriters(true, faults);
    EXPECT_TRUE(faults.empty()) << faults.front();
    ASSERT_EQ(concurrent.size(), sequential.size());
    for (const auto& [name, text] : sequential) {
        const auto found = concurrent.find(name);
        ASSERT_NE(found, concurrent.end()) << name;
        EXPECT_TRUE(found->second == text) << name << " differs when written beside the other writers";
    }
}

}  // namespace
