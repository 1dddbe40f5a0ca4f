// Memory bounds of every entry, checked by the hardware: `in` lies in
// read-only memory and each array ends exactly where an inaccessible page
// begins, so a write into `in` or an access one element past either array
// faults in this process.  Each plug-in is loaded as a host loads it and
// called with every method, on the ordinary and hostile cases of the fuzz
// seed corpus and on inputs filled with one hostile value.  The checks of
// fuzz/call_checks.h run after every call.  POSIX only (mmap, mprotect).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/call_checks.h"
#include "fuzz/fuzz_case.h"
#include "pluginhost/plugin_catalog.h"
#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace host {
// Names the plug-in in test output instead of dumping the record's bytes.
inline void PrintTo(const PluginDescription& plugin, std::ostream* os) { *os << plugin.name; }
}  // namespace host

namespace {

namespace fs = std::filesystem;
using fuzzcase::Case;

// n doubles whose last element ends at a page boundary, followed by an
// inaccessible page.  With n = 0 the pointer is the inaccessible page itself.
class GuardedArray {
public:
    explicit GuardedArray(size_t n) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        dataBytes_ = (n * sizeof(double) + page - 1) / page * page;
        mapped_ = dataBytes_ + page;
        void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::bad_alloc();
        base_ = static_cast<char*>(base);
        mprotect(base_ + dataBytes_, page, PROT_NONE);
        data_ = reinterpret_cast<double*>(base_ + dataBytes_) - n;
    }
    ~GuardedArray() { munmap(base_, mapped_); }
    GuardedArray(const GuardedArray&) = delete;
    GuardedArray& operator=(const GuardedArray&) = delete;

    double* data() { return data_; }
    void makeReadOnly() {
        if (dataBytes_ > 0) mprotect(base_, dataBytes_, PROT_READ);
    }

private:
    size_t dataBytes_ = 0;
    size_t mapped_ = 0;
    char* base_ = nullptr;
    double* data_ = nullptr;
};

// A fault inside a plug-in kills the test program; the handler first names
// the call that made it.
char currentCall[256] = "";

extern "C" void reportFault(int signal) {
    const char head[] = "\nguard page or read-only memory hit (signal ";
    [[maybe_unused]] ssize_t w = write(2, head, sizeof head - 1);
    const char digits[3] = {static_cast<char>('0' + signal / 10), static_cast<char>('0' + signal % 10), ')'};
    w = write(2, digits, 3);
    w = write(2, " during ", 8);
    w = write(2, currentCall, strnlen(currentCall, sizeof currentCall));
    w = write(2, "\n", 1);
    _exit(3);
}

void installFaultHandler() {
    struct sigaction action {};
    action.sa_handler = reportFault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
}

std::vector<uint8_t> readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

const int everyMethod[] = {1, 0, 2, 3, 99, 4, -1};

class GuardPageTest : public ::testing::TestWithParam<host::PluginDescription> {
protected:
    void SetUp() override {
        installFaultHandler();
        library_ = std::make_unique<host::PluginLibrary>(testsupport::plugin(std::string(GetParam().name)));
        entry_ = library_->entry(std::string(GetParam().entry));
        fuzzcase::makeResultFolders(workdir_.path());
    }

    // Calls the entry with guarded arrays of exactly the sizes the method
    // reads and writes, then checks what it left.
    void call(const std::string& label, const Case& c) {
        const host::PluginDescription& plugin = GetParam();
        const bool writer = fuzzcase::isWriter(plugin);
        const size_t inSize = fuzzcase::inputSizeFor(plugin, c.method);
        const size_t outSize = fuzzcase::outputSizeFor(plugin, c.method);
        GuardedArray in(inSize), out(outSize);
        std::copy(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(inSize), in.data());
        in.makeReadOnly();
        std::fill(out.data(), out.data() + outSize, -7.25);
        const unsigned missing = writer ? c.missingFolders : 0u;
        fuzzcase::removeMissingFolders(workdir_.path(), missing);

        const std::string what = std::string(plugin.name) + " " + label + " method " + std::to_string(c.method);
        std::snprintf(currentCall, sizeof currentCall, "%s", what.c_str());
        int status = 12345;
        entry_(c.method, &status, in.data(), out.data());
        currentCall[0] = '\0';

        EXPECT_EQ(fuzzcase::checkCall(plugin, c, status, in.data(), inSize, out.data(), outSize), "") << what;
        EXPECT_EQ(fuzzcase::checkOutputs(plugin, c, status, out.data()), "") << what;
        EXPECT_EQ(fuzzcase::checkWorkingDirectory(workdir_.path(), writer, missing), "") << what;
        fuzzcase::resetResults(workdir_.path());
    }

    std::unique_ptr<host::PluginLibrary> library_;
    host::EntryFunction entry_ = nullptr;
    testsupport::ScopedWorkingDirectory workdir_;
};

TEST_P(GuardPageTest, EverySeedOfTheCorpusWithEveryMethod) {
    const fs::path folder = fs::path(SEALFLOW_FUZZ_CORPUS) / std::string(GetParam().name);
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    std::vector<fs::path> seeds;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    for (const fs::path& seed : seeds) {
        const std::vector<uint8_t> bytes = readFile(seed);
        Case c = fuzzcase::decode(GetParam(), bytes.data(), bytes.size());
        call(seed.filename().string(), c);
        for (int method : everyMethod) {
            c.method = method;
            call(seed.filename().string(), c);
        }
    }
}

TEST_P(GuardPageTest, InputsFilledWithOneHostileValue) {
    const double hostile[] = {std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::signaling_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::max(),
                              -std::numeric_limits<double>::max(),
                              1e308,
                              std::numeric_limits<double>::denorm_min(),
                              0.0,
                              -0.0,
                              -1.0,
                              0.01,
                              1e-6,
                              2147483648.0,
                              -2147483649.0};
    for (double value : hostile) {
        Case c;
        c.in.assign(static_cast<size_t>(GetParam().inputCount), value);
        if (GetParam().name == "crackgrid") fuzzcase::shapeCrackgrid(c);
        for (int method : everyMethod) {
            c.method = method;
            call("filled with " + std::to_string(value), c);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, GuardPageTest, ::testing::ValuesIn(host::pluginCatalog),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
