// The host protocol, checked for all nine plug-ins through the same loader
// the driver uses.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

#include "pluginhost/plugin_catalog.h"
#include "pluginhost/plugin_list.h"
#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

namespace {

using host::PluginDescription;

// Preset in buffers before a call. A slot that still equals it exactly was left alone, so the
// comparisons need no tolerance.
constexpr double sentinel = -12345.678;

// Runs once per catalog entry, loading the library anew for each test. The entry pointer comes
// from library_, which is therefore held as a member until the test ends.
class ProtocolTest : public ::testing::TestWithParam<PluginDescription> {
protected:
    void SetUp() override {
        library_ = std::make_unique<host::PluginLibrary>(testsupport::plugin(std::string(GetParam().name)));
        entry_ = library_->entry(std::string(GetParam().entry));
        in_.assign(static_cast<size_t>(GetParam().inputCount), 0.0);
        // Two slots beyond the declared outputs serve as guards: a plug-in with 3 outputs gets 5
        // elements, and indexes 3 and 4 must keep the sentinel.
        out_.assign(static_cast<size_t>(GetParam().outputCount) + 2, sentinel);
    }

    std::unique_ptr<host::PluginLibrary> library_;
    host::EntryFunction entry_ = nullptr;
    std::vector<double> in_;
    std::vector<double> out_;
};

TEST_P(ProtocolTest, ReportsVersionAndArraySizes) {
    const host::ReportedInfo info = host::queryInfo(entry_);
    EXPECT_EQ(info.versionStatus, 0);
    EXPECT_EQ(info.argumentsStatus, 0);
    EXPECT_EQ(info.version, GetParam().version);
    EXPECT_EQ(info.inputCount, GetParam().inputCount);
    EXPECT_EQ(info.outputCount, GetParam().outputCount);
}

TEST_P(ProtocolTest, ReportArgumentsWritesExactlyTwoDoubles) {
    double out[3] = {sentinel, sentinel, sentinel};
    // 7 is neither success (0) nor failure (1), so an entry that forgets to set the status is
    // caught.
    int status = 7;
    entry_(3, &status, nullptr, out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out[2], sentinel);
    // The array is not reset between the calls, so what method 3 left in out[1] stays unless
    // method 2 overwrites it. After both, that slot must hold the declared output count.
    entry_(2, &status, nullptr, out);
    EXPECT_EQ(out[1], static_cast<double>(GetParam().outputCount));
}

TEST_P(ProtocolTest, UnknownMethodsFailAndTouchNothing) {
    // Neighbours of the methods used elsewhere in these tests (0 to 3 and 99), plus a negative
    // number and both ends of int.
    for (int method : {4, 98, 100, -1, 5, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}) {
        SCOPED_TRACE(method);
        std::vector<double> in(in_.size(), sentinel);
        std::vector<double> out(out_.size(), sentinel);
        // Starts as success, so the 1 expected below can only come from the plug-in.
        int status = 0;
        entry_(method, &status, in.data(), out.data());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(in, std::vector<double>(in_.size(), sentinel));
        EXPECT_EQ(out, std::vector<double>(out_.size(), sentinel));
    }
}

TEST_P(ProtocolTest, InitializeAndCleanupDoNothingBeforeOrAfterCalculate) {
    testsupport::ScopedWorkingDirectory workdir;  // writers may touch files
    int status = 7;
    for (int method : {0, 99}) {
        status = 7;
        entry_(method, &status, nullptr, out_.data());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out_, std::vector<double>(out_.size(), sentinel));
    }
    // Inputs are all zero here and either status is accepted; what counts is the guard and the
    // outputs left behind.
    entry_(1, &status, in_.data(), out_.data());
    EXPECT_EQ(out_.back(), sentinel) << "calculate wrote past its outputs";
    // Later calls are compared with this copy using ==, so a NaN among the outputs would fail even
    // if untouched.
    const std::vector<double> afterCalculate = out_;
    // Covers cleanup straight after calculate, initialize after cleanup, and a repeated cleanup.
    for (int method : {99, 0, 99}) {
        status = 7;
        entry_(method, &status, nullptr, out_.data());
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out_, afterCalculate);
    }
}

// The plug-in name becomes the test name suffix, so catalog names must be unique and valid in a
// GoogleTest name.
INSTANTIATE_TEST_SUITE_P(AllPlugins, ProtocolTest, ::testing::ValuesIn(host::pluginCatalog),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(PluginLoader, NamesTheMissingFile) {
    const auto missing = std::filesystem::path(SEALFLOW_PLUGIN_DIR) / "nosuchplugin.so";
    try {
        host::PluginLibrary library(missing);
        FAIL() << "loaded a missing file";
    } catch (const host::PluginError& e) {
        EXPECT_NE(std::string(e.what()).find("nosuchplugin.so"), std::string::npos) << e.what();
    }
}

TEST(PluginLoader, NamesTheMissingEntry) {
    // Loaded outside the try block, so a failure to load cannot pass for the missing entry.
    host::PluginLibrary library(testsupport::plugin("rhotab"));
    try {
        library.entry("Solubility");
        FAIL() << "found an entry rhotab does not export";
    } catch (const host::PluginError& e) {
        EXPECT_NE(std::string(e.what()).find("Solubility"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("rhotab"), std::string::npos) << e.what();
    }
}

TEST(PluginLoader, RejectsAFileThatIsNoLibrary) {
    testsupport::ScopedWorkingDirectory workdir;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load.
    std::ofstream("fake.so") << "not a shared library\n";
    EXPECT_THROW(host::PluginLibrary library(workdir.path() / "fake.so"), host::PluginError);
}

TEST(ListCommand, ListsAllNinePlugins) {
    std::ostringstream out, err;
    EXPECT_EQ(host::listPlugins(SEALFLOW_PLUGIN_DIR, out, err), 0) << err.str();
    for (const PluginDescription& plugin : host::pluginCatalog)
        EXPECT_NE(out.str().find(std::string(plugin.entry)), std::string::npos) << plugin.entry;
    EXPECT_EQ(err.str(), "");
}

TEST(ListCommand, FailsNamingEachMissingPlugin) {
    testsupport::ScopedWorkingDirectory workdir;
    std::ostringstream out, err;
    // The folder is empty, so every plug-in is missing, yet the result is 1: a failure flag, not a
    // count. The loop below then requires that listing carried on past the first failure.
    EXPECT_EQ(host::listPlugins(workdir.path(), out, err), 1);
    for (const PluginDescription& plugin : host::pluginCatalog)
        EXPECT_NE(err.str().find(host::pluginFileName(std::string(plugin.name))), std::string::npos);
}

}  // namespace
