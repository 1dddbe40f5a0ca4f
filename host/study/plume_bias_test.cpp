/*
 * Checks the bias figures built into the program against the measured ones in the source tree, and
 * pins the wording of the note that reports them. The first test walks plumeBiases and looks each
 * source up in the JSON file, so the table decides what is compared.
 */
#include "host/study/plume_bias.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace host {
namespace {

// The stated bias is the measured one (verification/plume_bias.json, as
// verification/opm/plume.py --write last wrote it), to the figure printed.
TEST(PlumeBias, StatedAsMeasured) {
    std::ifstream file(std::string(SEALFLOW_SOURCE_DIR) + "/verification/plume_bias.json");
    // A failed open ends the test here, before the parser meets an unreadable stream.
    ASSERT_TRUE(file) << "verification/plume_bias.json";
    const nlohmann::json measured = nlohmann::json::parse(file).at("sources");
    for (const PlumeBias& b : plumeBiases) {
        SCOPED_TRACE(std::string(b.source));
        const nlohmann::json& m = measured.at(std::string(b.source)).at("measures");
        const std::pair<const char*, std::pair<double, double>> stated[] = {
            {"radius", {b.radiusLow, b.radiusHigh}},
            {"dp_1km", {b.pressureLow, b.pressureHigh}},
            {"area", {b.areaLow, b.areaHigh}}};
        for (const auto& [name, range] : stated) {
            // Half a unit of the third decimal: a stated 0.123 accepts a measured 0.1234 and
            // rejects 0.1236.
            EXPECT_NEAR(range.first, m.at(name).at("low").get<double>(), 5e-4) << name;
            EXPECT_NEAR(range.second, m.at(name).at("high").get<double>(), 5e-4) << name;
        }
    }
}

TEST(PlumeBias, NoteNamesTheRanges) {
    EXPECT_EQ(plumeBiasNote("built-in"),
              "plume source: built-in, against OPM Flow on radial cases: plume radius -67 % to -19 %, overpressure "
              "within 1 km -62 % to +122 %, plume area -89 % to -55 %; illustrative and non-conservative: the plume "
              "too small and the pressure mostly too low (verification/README.md)");
}

}  // namespace
}  // namespace host
