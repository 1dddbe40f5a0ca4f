// crackgrid's seeds through the loaded plug-in: the clock when the seed
// variable is not set, its two seeds when it is, a failed call when it
// holds anything else.  The plug-in is loaded before the variable is set,
// as a host would do it, so the Windows build shows that the DLL sees what
// its host sets after loading it.
#include "crackgrid/seeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "crackgrid/crackgrid.h"
#include "pluginhost/plugin_loader.h"
#include "tests/testsupport.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

using namespace crackgrid;

constexpr double sentinel = -12345.678;

// Sets the seed variable (nullptr: removes it) for the life of the object,
// then removes it.  On Windows the process environment itself is written,
// which is where the plug-in reads it.
class ScopedSeedVariable {
public:
    explicit ScopedSeedVariable(const char* value) { assign(value); }
    ~ScopedSeedVariable() { assign(nullptr); }
    ScopedSeedVariable(const ScopedSeedVariable&) = delete;
    ScopedSeedVariable& operator=(const ScopedSeedVariable&) = delete;

private:
    static void assign(const char* value) {
#if defined(_WIN32)
        const BOOL done = SetEnvironmentVariableA(seedVariable, value);
        if (value != nullptr) {
            EXPECT_TRUE(done) << "cannot set " << seedVariable;
        }
#else
        if (value != nullptr) {
            EXPECT_EQ(setenv(seedVariable, value, 1), 0) << "cannot set " << seedVariable;
        } else {
            unsetenv(seedVariable);
        }
#endif
    }
};

class CrackGridSeeds : public ::testing::Test {
protected:
    // Every cell holds about 2.3 fractures of random length and aperture:
    // the counts depend on s2, the fields on s1 as well.
    CrackGridSeeds() : library_(testsupport::plugin("crackgrid")), entry_(library_.entry("crackGrid")) {
        in_.assign(info.inputCount, 10000.0);
        in_[densityMin] = 0.0001;
        in_[densityMode] = 0.0002;
        in_[densityMax] = 0.0004;
        in_[densityPercent] = 100.0;
        in_[lengthLogMean] = 1.0;
        in_[lengthLogStdDev] = 0.5;
        in_[apertureLogMean] = -1.0;
        in_[apertureLogStdDev] = 0.8;
        in_[apertureScale] = 1e-4;
        in_[fixedLength] = in_[fixedAperture] = in_[useStress] = 0.0;
    }

    // One calculate call of the plug-in; its status and outputs.
    int calculate(std::vector<double>& out) {
        out.assign(info.outputCount, sentinel);
        int status = 7;
        entry_(1, &status, in_.data(), out.data());
        return status;
    }

    std::vector<double> seeded(std::uint32_t s1, std::uint32_t s2) {
        std::vector<double> out(info.outputCount, sentinel);
        int status = 7;
        computeFractureField(in_.data(), out.data(), &status, s1, s2);
        EXPECT_EQ(status, 0);
        return out;
    }

    host::PluginLibrary library_;
    host::EntryFunction entry_;
    std::vector<double> in_;
};

TEST_F(CrackGridSeeds, WithoutTheVariableEveryCallDrawsFromTheClock) {
    const ScopedSeedVariable unset(nullptr);
    std::vector<double> first;
    std::vector<double> second;
    ASSERT_EQ(calculate(first), 0);
    ASSERT_EQ(calculate(second), 0);
    EXPECT_NE(first, second);
}

TEST_F(CrackGridSeeds, TheVariableGivesThePopulationOfItsSeedsOnEveryCall) {
    const struct {
        const char* value;
        std::uint32_t s1, s2;
    } cases[] = {
        {"7,8", 7, 8},
        {"0,4294967295", 0, 4294967295u},
        {"4294967295,0", 4294967295u, 0},
        {"0000000012,0000000034", 12, 34},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.value);
        const ScopedSeedVariable set(k.value);
        std::vector<double> first;
        std::vector<double> second;
        ASSERT_EQ(calculate(first), 0);
        ASSERT_EQ(calculate(second), 0);
        EXPECT_TRUE(first == seeded(k.s1, k.s2)) << "not the population of s1 = " << k.s1 << ", s2 = " << k.s2;
        EXPECT_TRUE(second == first) << "the second call drew another population";
        EXPECT_FALSE(first == seeded(k.s2, k.s1)) << "the fixture does not tell s1 from s2";
    }
}

TEST_F(CrackGridSeeds, AVariableThatHoldsNoTwoSeedsFailsTheCall) {
    const std::string tooLong = std::string(40, '1') + ",1";
    const char* values[] = {
        "",
        "7",
        "7,",
        ",8",
        "7,8,",
        "7,8,9",
        "7,,8",
        "7;8",
        "7 8",
        " 7,8",
        "7,8 ",
        "7, 8",
        "-1,8",
        "+7,8",
        "7,-8",
        "4294967296,8",
        "7,18446744073709551617",
        "00000000007,8",  // 11 digits
        "0x7,8",
        "7.0,8",
        "7e0,8",
        "seven,eight",
        tooLong.c_str(),
    };
    for (const char* value : values) {
        SCOPED_TRACE(testing::Message() << '"' << value << '"');
        const ScopedSeedVariable set(value);
        std::vector<double> out;
        EXPECT_EQ(calculate(out), 1);
        EXPECT_TRUE(out == std::vector<double>(info.outputCount, 0.0)) << "outputs not all 0";
    }
}

}  // namespace
