// The bound fuzz_case.h puts on a crackgrid case: whatever the bytes, an
// ordinary case holds at most maxFuzzFractures fractures or is refused by
// the library's limit before any fracture is drawn, and a limit case lies
// above the limit.  The fracture counts are those the library draws, for
// several count seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "crackgrid/crackgrid.h"
#include "fuzz/fuzz_case.h"

namespace {

namespace fs = std::filesystem;
using fuzzcase::Case;
namespace input = fuzzcase::crackgridInput;

const host::PluginDescription& plugin = fuzzcase::pluginDescription("crackgrid");

// The fractures a call of `c` draws with count seed s2 (negative counts
// draw none), as the library sums them before its limit.
double fracturesOf(const Case& c, std::uint32_t s2) {
    std::vector<std::int32_t> counts(crackgrid::cellCount);
    crackgrid::sampleFractureCounts({c.in[input::densityMin], c.in[input::densityMode], c.in[input::densityMax]},
                                    c.in[input::densityPercent], c.in.data(), s2, counts.data());
    double total = 0;
    for (std::int32_t n : counts) total += std::max<std::int32_t>(n, 0);
    return total;
}

void expectCheapOrRefused(const Case& c, const std::string& name) {
    for (std::uint32_t s2 : {1u, 424242u, 4294967295u}) {
        const double n = fracturesOf(c, s2);
        if (c.fractureLimit)
            EXPECT_GT(n, fuzzcase::fractureCountLimit) << name << ", s2 " << s2;
        else
            EXPECT_TRUE(n <= fuzzcase::maxFuzzFractures || n > fuzzcase::fractureCountLimit)
                << name << ", s2 " << s2 << ": " << n << " fractures would be drawn";
    }
}

TEST(FuzzCaseBound, EveryCrackgridSeedOfTheCorpus) {
    const fs::path folder = fs::path(SEALFLOW_FUZZ_CORPUS) / "crackgrid";
    ASSERT_TRUE(fs::is_regular_file(folder / "regression-timeout-58f2de86"));
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        expectCheapOrRefused(fuzzcase::decode(plugin, bytes.data(), bytes.size()), e.path().filename().string());
    }
}

// Cases built directly where a bound formed by plain products overflows:
// the cells it hides would be drawn in full once the percentage is scaled.
TEST(FuzzCaseBound, MagnitudesWhoseProductsOverflow) {
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Shape {
        const char* name;
        std::function<void(double*)> fill;
    };
    const Shape shapes[] = {
        {"areas 0 to 3e5 in steps of 31, percent 1e308",
         [](double* in) {
             for (int k = 0; k < crackgrid::cellCount; ++k) in[k] = 31.0 * k;
             in[input::densityMode] = 2e-4;
             in[input::densityMax] = 4e-4;
             in[input::densityPercent] = 1e308;
         }},
        {"densities of 1e308, areas of 1e-303",
         [](double* in) {
             std::fill(in, in + crackgrid::cellCount, 1e-303);
             in[input::densityMin] = in[input::densityMode] = in[input::densityMax] = 1e308;
             in[input::densityPercent] = 100;
         }},
        {"the largest density and percentage, subnormal areas",
         [](double* in) {
             std::fill(in, in + crackgrid::cellCount, 4.9e-324);
             in[input::densityMin] = in[input::densityMode] = in[input::densityMax] = largest;
             in[input::densityPercent] = largest;
         }},
        {"negative areas and densities, infinite areas beside them, percent -1e300",
         [](double* in) {
             for (int k = 0; k < crackgrid::cellCount; ++k) in[k] = k % 100 == 0 ? inf : -1e4;
             in[input::densityMin] = in[input::densityMode] = -1e-3;
             in[input::densityMax] = -5e-4;
             in[input::densityPercent] = -1e300;
         }},
    };
    for (const Shape& shape : shapes) {
        Case c;
        c.in.assign(static_cast<std::size_t>(plugin.inputCount), 0.0);
        shape.fill(c.in.data());
        fuzzcase::shapeCrackgrid(c);
        expectCheapOrRefused(c, shape.name);
    }
}

}  // namespace
