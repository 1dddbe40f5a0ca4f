// CRS texts as users write them, compared through PROJ.
#include "host/geo/crs.h"

#include <gtest/gtest.h>

namespace host::geo {
namespace {

// The WKT2 and ESRI texts come from normaliseCrs itself, so the first two rows also check that its
// output reads back as the system it started from.
TEST(Crs, EquivalentAndDifferentSystems) {
    const std::string utm31 = normaliseCrs("EPSG:32631").wkt2;
    const std::string esri = normaliseCrs("EPSG:32631").esriWkt;
    struct Case {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"code and its WKT2", "EPSG:32631", utm31, true},
        {"code and its ESRI .prj", "EPSG:32631", esri, true},
        {"code and PROJ string", "EPSG:32631", "+proj=utm +zone=31 +datum=WGS84 +units=m +no_defs +type=crs", true},
        {"geographic, either axis order", "EPSG:4326", "OGC:CRS84", true},
        {"neighbouring zones", "EPSG:32631", "EPSG:32632", false},
        {"other datum", "EPSG:32631", "EPSG:23031", false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed name
    // tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(sameCrs(c.a, c.b), c.same) << c.name;
}

TEST(Crs, EpsgCodeFoundForWktWithoutOne) {
    EXPECT_EQ(normaliseCrs("EPSG:32631").epsg, 32631);
    // The ESRI text goes back in as input, so the code has to be found from that text alone.
    EXPECT_EQ(normaliseCrs(normaliseCrs("EPSG:32631").esriWkt).epsg, 32631);
    // A central meridian of 4.1 degrees matches no registered system, so the code stays 0.
    EXPECT_EQ(normaliseCrs("+proj=tmerc +lon_0=4.1 +ellps=WGS84 +type=crs").epsg, 0);
    EXPECT_EQ(describeCrs(normaliseCrs("EPSG:32631").esriWkt), "EPSG:32631");
}

TEST(Crs, ErrorsQuoteTheText) {
    // One unknown code, one WKT text cut short and one text in no CRS form.
    for (const char* text : {"EPSG:99999999", "PROJCS[broken", "not a crs"}) {
        try {
            normaliseCrs(text);
            ADD_FAILURE() << text << " accepted";
        } catch (const CrsError& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    }
}

TEST(Crs, CfGridMappingOfUtm) {
    const CfGridMapping cf = cfGridMapping("EPSG:32631");
    EXPECT_EQ(cf.name, "transverse_mercator");
    auto param = [&](const std::string& n) {
        for (const auto& [k, v] : cf.parameters)
            if (k == n) return v;
        ADD_FAILURE() << "no " << n;
        return 0.0;
    };
    // Zone 31 has its central meridian at 6 * 31 - 183 = 3 degrees.
    EXPECT_EQ(param("longitude_of_central_meridian"), 3);
    EXPECT_EQ(param("scale_factor_at_central_meridian"), 0.9996);
    EXPECT_EQ(param("false_easting"), 500000);
    EXPECT_EQ(param("semi_major_axis"), 6378137);
    EXPECT_TRUE(cfGridMapping("EPSG:3035").name.empty());  // LAEA: crs_wkt alone
}

}  // namespace
}  // namespace host::geo
