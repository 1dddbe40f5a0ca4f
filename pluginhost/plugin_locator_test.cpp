// Where the driver looks for its plug-ins: a folder named by the user wins,
// then the folders beside the executable (build tree, installed layout), then
// the build folder; when none holds them, the message lists every place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "pluginhost/plugin_loader.h"
#include "pluginhost/plugin_locator.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;

struct Layout {
    const char* name;
    std::vector<const char*> holding;  // folders (under the test folder) that hold the plug-ins
    std::optional<fs::path> commandLine;
    std::optional<std::string> environment;
    const char* expected;
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

class PluginSearch : public ::testing::TestWithParam<Layout> {
protected:
    testsupport::ScopedWorkingDirectory dir_;
};

// The driver sits at <test folder>/bin/sealhost; the build folder is <test folder>/build/plugins.
TEST_P(PluginSearch, FindsTheFirstFolderHoldingThem) {
    const Layout& l = GetParam();
    const fs::path root = dir_.path();
    for (const char* folder : l.holding) {
        fs::create_directories(root / folder);
        std::ofstream(root / folder / host::pluginFileName("barrierflux"));
    }
    const auto candidates =
        host::pluginDirCandidates(l.commandLine, l.environment, root / "bin/sealhost", root / "build/plugins");
    EXPECT_EQ(fs::absolute(host::choosePluginDir(candidates)).lexically_normal(), (root / l.expected).lexically_normal());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PluginSearch,
    ::testing::Values(
        Layout{"copied beside its plugins folder", {"bin/plugins", "lib/sealflow/plugins", "build/plugins"}, {}, {},
               "bin/plugins"},
        Layout{"installed", {"lib/sealflow/plugins", "build/plugins"}, {}, {}, "lib/sealflow/plugins"},
        Layout{"only the build folder", {"build/plugins"}, {}, {}, "build/plugins"},
        Layout{"empty environment variable ignored", {"build/plugins"}, {}, "", "build/plugins"},
        Layout{"environment variable wins", {"bin/plugins", "env"}, {}, "env", "env"},
        Layout{"command line wins", {"bin/plugins", "env", "cli"}, fs::path("cli"), "env", "cli"},
        // A folder the user named is used even without plug-ins, so that the
        // error names it instead of other plug-ins being run.
        Layout{"named folder without plug-ins", {"bin/plugins"}, fs::path("cli"), {}, "cli"},
        Layout{"nowhere: the first place is named", {}, {}, {}, "bin/plugins"}),
    [](const auto& tc) {
        std::string name = tc.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST(PluginSearch, MessageListsEveryPlaceLooked) {
    const auto candidates = host::pluginDirCandidates({}, {}, "/opt/sf/bin/sealhost", "/src/build/plugins");
    EXPECT_EQ(host::describePluginSearch(candidates),
              "  /opt/sf/bin/plugins (beside the executable)\n"
              "  /opt/sf/lib/sealflow/plugins (beside the executable)\n"
              "  /src/build/plugins (build folder)\n");
}

TEST(PluginSearch, ThisProcessReadsItsExecutableAndTheEnvironment) {
    EXPECT_EQ(host::executablePath().filename(), "plugin_locator_test");
    testsupport::ScopedWorkingDirectory dir;
    ::setenv("SEALFLOW_PLUGINS", dir.path().c_str(), 1);
    EXPECT_EQ(host::findPluginDir(std::nullopt), dir.path());
    EXPECT_NE(host::describePluginSearch(std::nullopt).find("(SEALFLOW_PLUGINS)"), std::string::npos);
    ::unsetenv("SEALFLOW_PLUGINS");
    EXPECT_EQ(host::findPluginDir(std::nullopt), fs::path(SEALFLOW_PLUGIN_DIR));
}

}  // namespace
