// Reservoir states: mapping synthetic states files onto a small seal grid in
// space and time, and the files that are refused.
#include <gtest/gtest.h>

#include <netcdf.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/study/reservoir_states.h"
#include "tests/states_file_writer.h"
#include "tests/testsupport.h"

namespace {

using testsupport::StatesFile;
// The marker for a cell without reservoir. Cases that use it put it into both fields at the same
// cells, except where the mismatch itself is tested.
constexpr double fill = StatesFile::fill;

// centres(5, 80, 40) gives 40, 120, 200, 280, 360. For evenly spaced cells that start at 0,
// `first` is half the spacing.
std::vector<double> centres(int n, double spacing, double first) {
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(first + i * spacing);
    return c;
}

// The seal grid of the tests: 4 x 4 cells of 100 m.
constexpr host::SealGrid grid{4, 100};
// Equals 3652.5 days, which is why the time lists below end at that value unless a case is about
// ending too early.
constexpr double durationYears = 10;

// One mapping to check: the file is written and loaded, its states are taken at timeYears, and
// each seal cell is compared with what the three functions give for its column and row.
struct MappingCase {
    const char* name;
    StatesFile file;
    double timeYears;
    // Expected at the seal cell of column i, row j (centre at 100 i + 50,
    // 100 j + 50 m); activity 0 expects pressure and saturation 0.
    std::function<double(int i, int j)> pressure, saturation, activity;
};

// GoogleTest finds this by argument lookup and prints the case's name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

// Starts from the default states file and applies one change, so a case shows just what sets it
// apart. The default has 4 x 4 states cells that coincide with the seal cells.
StatesFile with(std::function<void(StatesFile&)> change) {
    StatesFile f;
    change(f);
    return f;
}

// one() is the activity expected when each seal cell has reservoir below; zero() is the saturation
// expected where a case leaves the default field alone.
double one(int, int) { return 1.0; }
double zero(int, int) { return 0.0; }

// States value of a linear field at (x, y) and its bilinear clamped reading.
double plane(double x, double y) { return 10 + 0.01 * x + 0.002 * y; }
// 100 and 300 are the outermost centres of the 2 x 2 grid of 200 m cells. Seal centres at 50 and
// 350 lie outside them and read the value at 100 and 300, with no extrapolation.
double clamped(double v) { return std::clamp(v, 100.0, 300.0); }

// Coarser grid (2 x 2 cells of 200 m) with the corner cell (0, 0) empty.
double coarseWithHole(int k, int i, int j) {
    // Adding k makes the two records differ, so reading the wrong record would show in the result.
    return i == 0 && j == 0 ? fill : plane(100 + 200 * i, 100 + 200 * j) + k;
}

// Bilinear reading at seal cell (i, j) of that grid from the three corner
// values v10, v01, v11 of the states cells (1, 0), (0, 1), (1, 1), the empty
// corner's weight left out.
double withoutCorner(int i, int j, double v10, double v01, double v11) {
    // Fractions of the way from the centre at 100 to the one at 300. Seal column 1 has its centre
    // at 150, so tx is 0.25; column 0 is clamped and gets 0.
    const double tx = (clamped(100 * i + 50) - 100) / 200, ty = (clamped(100 * j + 50) - 100) / 200;
    const double w10 = tx * (1 - ty), w01 = (1 - tx) * ty, w11 = tx * ty;
    // For seal cell (1, 1) the weights are 0.1875, 0.1875 and 0.0625, with a sum of 0.4375 to
    // divide by. For seal cell (0, 0) both fractions are 0, the whole weight sits on the empty
    // corner and the sum is 0, hence the separate result.
    const double sum = w10 + w01 + w11;
    return sum == 0 ? 0.0 : (w10 * v10 + w01 * v01 + w11 * v11) / sum;
}

class Mapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mapping, SealCellsGetTheExpectedStates) {
    const MappingCase& c = GetParam();
    // Each case writes the same file name, so each needs a directory of its own.
    testsupport::ScopedWorkingDirectory dir;
    c.file.write("states.nc");
    const host::ReservoirStates states = host::ReservoirStates::load("states.nc", grid, durationYears);
    // Starts at -1, a value no case expects, so a cell that at() failed to write would be noticed
    // even where 0 is expected.
    std::vector<double> p(16, -1), s(16, -1);
    states.at(c.timeYears, p.data(), s.data());
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("seal cell " + std::to_string(i) + ", " + std::to_string(j));
            // Row by row, the cell order that SealGrid defines.
            const int cell = j * 4 + i;
            // Activity is stored as exactly 0 or 1, so it is compared exactly; the two fields are
            // weighted sums and get a margin for rounding.
            EXPECT_EQ(states.activity()[cell], c.activity(i, j));
            EXPECT_NEAR(p[cell], c.pressure(i, j), 1e-12);
            EXPECT_NEAR(s[cell], c.saturation(i, j), 1e-12);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mapping,
    ::testing::Values(
        MappingCase{"equal grids: each seal cell takes its states cell",
                    with([](StatesFile& f) {
                        // Different factors for i and j give each cell its own pressure, so
                        // exchanged axes could not go unnoticed. The largest, 10 + 3 + 30 = 43
                        // MPa, stays below the limit of 60.
                        f.pressure = [](int, int i, int j) { return 10 + i + 10 * j; };
                        f.saturation = [](int, int i, int j) { return 0.01 * (i + 4 * j); };
                    }),
                    0, [](int i, int j) { return 10.0 + i + 10 * j; },
                    [](int i, int j) { return 0.01 * (i + 4 * j); }, one},
        MappingCase{"coarser grid: bilinear between centres, clamped to the outermost",
                    with([](StatesFile& f) {
                        // Half as many cells as the seal grid along both axes, which selects the
                        // bilinear rule.
                        f.x = f.y = centres(2, 200, 100);
                        // Bilinear interpolation reproduces a linear field, so the expected value
                        // is the field itself at the clamped centre. Seal cell (1, 0) reads it at
                        // (150, 100): 10 + 1.5 + 0.2 = 11.7.
                        f.pressure = [](int, int i, int j) { return plane(100 + 200 * i, 100 + 200 * j); };
                    }),
                    0, [](int i, int j) { return plane(clamped(100 * i + 50), clamped(100 * j + 50)); },
                    zero, one},
        MappingCase{"coarser grid: an empty states cell is left out and the weights renormalised",
                    with([](StatesFile& f) {
                        f.x = f.y = centres(2, 200, 100);
                        f.pressure = coarseWithHole;
                        // Empty in the same corner as the pressure, as load() demands. At time 0
                        // the other three cells hold 0.1, 0.1 and 0.2, the values handed to
                        // withoutCorner() below.
                        f.saturation = [](int k, int i, int j) { return i == 0 && j == 0 ? fill : 0.1 * (i + j + k); };
                    }),
                    0, [](int i, int j) { return withoutCorner(i, j, plane(300, 100), plane(100, 300), plane(300, 300)); },
                    [](int i, int j) { return withoutCorner(i, j, 0.1, 0.1, 0.2); },
                    [](int i, int j) { return i == 0 && j == 0 ? 0.0 : 1.0; }},
        MappingCase{"finer grid: mean of the states cells inside the seal cell",
                    with([](StatesFile& f) {
                        // Eight states cells of 50 m per axis, so two by two of them lie inside
                        // each seal cell and weigh the same.
                        f.x = f.y = centres(8, 50, 25);
                        // Seal column i averages states columns 2i and 2i + 1, whose mean index is
                        // 2i + 0.5, and rows work alike. Seal cell (1, 0) expects 10 + 2.5 + 2 *
                        // 0.5 = 13.5.
                        f.pressure = [](int, int i, int j) { return 10 + i + 2 * j; };
                    }),
                    0, [](int i, int j) { return 10 + 2 * i + 0.5 + 2 * (2 * j + 0.5); }, zero, one},
        MappingCase{"finer grid, cells not aligned: weights are the overlapping lengths",
                    with([](StatesFile& f) {
                        // Only x changes, so the rows still coincide with the seal rows and the
                        // weights of one axis can be seen alone.
                        f.x = centres(5, 80, 40);  // edges 0, 80, 160, 240, 320, 400
                        f.pressure = [](int, int i, int) { return 10.0 + i; };
                    }),
                    0,
                    [](int i, int) {
                        // Seal column 1 spans 100 to 200 m: 60 m of it lie in states cell 1 (80 to
                        // 160) and 40 m in cell 2 (160 to 240), which gives 10 + 0.6 + 0.8 = 11.4.
                        const double expected[4] = {10 + 0.8 * 0 + 0.2 * 1, 10 + 0.6 * 1 + 0.4 * 2,
                                                    10 + 0.4 * 2 + 0.6 * 3, 10 + 0.2 * 3 + 0.8 * 4};
                        return expected[i];
                    },
                    zero, one},
        MappingCase{"finer grid: an empty states cell drops out of the mean",
                    with([](StatesFile& f) {
                        f.x = f.y = centres(8, 50, 25);
                        // Seal cell (0, 0) loses one of its four states cells and averages the
                        // remaining 11, 11 and 12, which is 34 / 3. Counting the empty cell with
                        // weight but no value would give 34 / 4.
                        f.pressure = [](int, int i, int j) { return i == 0 && j == 0 ? fill : 10.0 + i + j; };
                        f.saturation = [](int, int i, int j) { return i == 0 && j == 0 ? fill : 0.5; };
                    }),
                    0, [](int i, int j) { return i == 0 && j == 0 ? 34.0 / 3 : 10 + 2 * i + 2 * j + 1.0; },
                    [](int, int) { return 0.5; }, one},
        MappingCase{"a seal cell above only empty states cells is inactive",
                    with([](StatesFile& f) {
                        // On equal grids seal cell (3, 1) has no other states cell to draw on, so
                        // nothing is left to renormalise. Its neighbours must keep their 12 and
                        // not borrow from the gap.
                        f.pressure = [](int, int i, int j) { return i == 3 && j == 1 ? fill : 12.0; };
                        f.saturation = [](int, int i, int j) { return i == 3 && j == 1 ? fill : 0.3; };
                    }),
                    0, [](int i, int j) { return i == 3 && j == 1 ? 0.0 : 12.0; },
                    [](int i, int j) { return i == 3 && j == 1 ? 0.0 : 0.3; },
                    [](int i, int j) { return i == 3 && j == 1 ? 0.0 : 1.0; }},
        MappingCase{"at a record: its values exactly",
                    with([](StatesFile& f) {
                        // Record 1 stands at one driver year, 365.25 days, so at(1) lands on it
                        // and takes the branch that copies.
                        f.time = {0, 365.25, 730.5, 3652.5};
                        f.pressure = [](int k, int, int) { return 10.0 + k; };
                        f.saturation = [](int k, int, int) { return 0.1 * k; };
                    }),
                    1, [](int, int) { return 11.0; }, [](int, int) { return 0.1; }, one},
        MappingCase{"between records: linear in time",
                    with([](StatesFile& f) {
                        // 1.25 years are 456.5625 days, a quarter of the way from record 1 to
                        // record 2: 11 + 0.25 and 0.1 + 0.025.
                        f.time = {0, 365.25, 730.5, 3652.5};
                        f.pressure = [](int k, int, int) { return 10.0 + k; };
                        f.saturation = [](int k, int, int) { return 0.1 * k; };
                    }),
                    1.25, [](int, int) { return 11.25; }, [](int, int) { return 0.125; }, one},
        MappingCase{"before the first record: held at it",
                    with([](StatesFile& f) {
                        // A record before the start of injection is allowed. The request at -2
                        // years lies earlier still, at -730.5 days, and must get record 0 and not
                        // a value extrapolated from it.
                        f.time = {-365.25, 0, 3652.5};
                        f.pressure = [](int k, int, int) { return 10.0 + k; };
                    }),
                    -2, [](int, int) { return 10.0; }, zero, one},
        MappingCase{"time in days since a date: days from the start of injection",
                    with([](StatesFile& f) {
                        // The date has no effect on the numbers: 1.5 years are still counted from
                        // 0, halfway between records 1 and 2.
                        f.timeUnits = "days since 2031-07-01 00:00:00";
                        f.time = {0, 365.25, 730.5, 3652.5};
                        f.pressure = [](int k, int, int) { return 10.0 + k; };
                    }),
                    1.5, [](int, int) { return 11.5; }, zero, one},
        MappingCase{"at the end of the run: the last record",
                    with([](StatesFile& f) { f.pressure = [](int k, int, int) { return 10.0 + k; }; }),
                    durationYears, [](int, int) { return 11.0; }, zero, one}));

// One way to spoil the default file. The rest of the file stays valid, so the expected message can
// come from that change alone.
struct Refusal {
    const char* name;
    std::function<void(StatesFile&)> change;
    const char* message;  // expected in the error, after the file name
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public ::testing::TestWithParam<Refusal> {};

// Shared body of the refusals: the loaded file must throw a StatesError that has the file name
// directly before the cause.
TEST_P(Refused, NamesFileAndCause) {
    testsupport::ScopedWorkingDirectory dir;
    StatesFile f;
    GetParam().change(f);
    f.write("states.nc");
    try {
        host::ReservoirStates::load("states.nc", grid, durationYears);
        // Reached when load() did not throw; without it an accepted file would pass the test
        // silently.
        FAIL() << "accepted";
    } catch (const host::StatesError& e) {
        // Searches for a part of the text, so a case may give just the beginning of a long
        // message.
        EXPECT_NE(std::string(e.what()).find(std::string("states.nc: ") + GetParam().message), std::string::npos)
            << e.what();
    }
}

// The default file's fill value is a number, so NaN does not count as empty here and must be
// refused as a value out of range.
double nan(int, int, int) { return std::nan(""); }

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"no x dimension", [](StatesFile& f) { f.xName = "lon"; }, "no dimension \"x\""},
        Refusal{"no saturation", [](StatesFile& f) { f.saturationName = "sgas"; }, "no variable \"co2_saturation\""},
        Refusal{"pressure in bar", [](StatesFile& f) { f.pressureUnits = "bar"; },
                "variable \"pressure\" has units \"bar\", not \"MPa\""},
        Refusal{"saturation in percent", [](StatesFile& f) { f.saturationUnits = "%"; },
                "variable \"co2_saturation\" has units \"%\", not \"1\""},
        Refusal{"time in hours since a date", [](StatesFile& f) { f.timeUnits = "hours since 2025-01-01"; },
                "variable \"time\" has units \"hours since 2025-01-01\", not \"days\" or \"days since <date>\""},
        Refusal{"time in days since no date", [](StatesFile& f) { f.timeUnits = "days since "; },
                "variable \"time\" has units \"days since \", not \"days\" or \"days since <date>\""},
        Refusal{"x in km", [](StatesFile& f) { f.xUnits = "km"; }, "variable \"x\" has units \"km\", not \"m\""},
        Refusal{"pressure over (time, x, y)", [](StatesFile& f) { f.pressureYX = false; },
                "variable \"pressure\" is over (time, x, y), not (time, y, x)"},
        Refusal{"x descending", [](StatesFile& f) { f.x = {350, 250, 150, 50}; },
                "x does not ascend: 350 then 250 m at index 1"},
        Refusal{"time repeats", [](StatesFile& f) { f.time = {0, 0, 3652.5}; }, "time does not ascend: 0 then 0 days"},
        Refusal{"one cell along x", [](StatesFile& f) { f.x = {200}; }, "the states grid needs at least 2 cells along x and y, not 1 x 4"},
        Refusal{"first record after the start", [](StatesFile& f) { f.time = {10, 3652.5}; },
                "time: the first record is at 10 days, after the start of injection"},
        Refusal{"last record before the end", [](StatesFile& f) { f.time = {0, 3650}; },
                "time: the last record is at 3650 days, before the end of the run (10 years = 3652.5 days)"},
        Refusal{"grid short of the seal grid's far edge", [](StatesFile& f) { f.x = {50, 150, 250, 340}; },
                "x: the states cells span 0 to 385 m, which does not cover the seal grid's 0 to 400 m"},
        Refusal{"grid short of the near edge", [](StatesFile& f) { f.y = centres(3, 100, 100); },
                "y: the states cells span 50 to 350 m"},
        Refusal{"pressure not positive",
                [](StatesFile& f) { f.pressure = [](int k, int i, int) { return k == 1 && i == 2 ? 0.0 : 12.0; }; },
                "pressure 0 MPa at time 3652.5 days, x 250 m, y 50 m is outside (0, 60] MPa"},
        Refusal{"pressure beyond the property tables", [](StatesFile& f) {
                    // One above the limit of 60 MPa. Each cell is wrong, and the first one of the
                    // first record is the one reported.
                    f.pressure = [](int, int, int) { return 61.0; }; }, "pressure 61 MPa at time 0 days"},
        Refusal{"pressure not a number", [](StatesFile& f) { f.pressure = nan; }, "pressure nan MPa at time 0 days"},
        Refusal{"saturation above 1",
                [](StatesFile& f) { f.saturation = [](int, int, int j) { return j == 3 ? 1.2 : 0.0; }; },
                "co2_saturation 1.2 at time 0 days, x 50 m, y 350 m is outside [0, 1]"},
        Refusal{"empty in pressure only", [](StatesFile& f) {
                    // The saturation keeps its default there, so one field calls the cell empty
                    // and the other does not. Column 1 and row 1 have their centre at 150 m, as
                    // the message says.
                    f.pressure = [](int, int i, int j) { return i == 1 && j == 1 ? fill : 12.0; }; },
                "pressure is _FillValue and co2_saturation is not at time 0 days, x 150 m, y 150 m"},
        Refusal{"empty cells change between records",
                [](StatesFile& f) {
                    // Both fields become empty together in record 1. They agree with each other,
                    // so the check between the two fields passes and the one between records has
                    // to catch it.
                    f.pressure = [](int k, int i, int) { return k == 1 && i == 0 ? fill : 12.0; };
                    f.saturation = [](int k, int i, int) { return k == 1 && i == 0 ? fill : 0.0; };
                },
                "the cells marked _FillValue change between records: no reservoir at time 3652.5 days, x 50 m"}));

// A placed grid's states carry the site's CRS coordinates: the grid's
// corner is subtracted, and a states file that covers the grid only in the
// grid's own coordinates is refused.
TEST(StatesFiles, PlacedGridReadsCoordinatesFromItsOrigin) {
    testsupport::ScopedWorkingDirectory dir;
    StatesFile local;
    local.pressure = [](int, int i, int j) { return 10 + i + 10 * j; };
    StatesFile placed = local;
    // The centres of the local file, 50 to 350 m, shifted by the site's corner at 430000 and
    // 5800000. load() must bring them back to the same numbers.
    placed.x = centres(4, 100, 430050);
    placed.y = centres(4, 100, 5800050);
    local.write("local.nc");
    placed.write("placed.nc");
    const host::SealGrid site{4, 100, 430000, 5800000};
    std::vector<double> p1(16), s1(16), p2(16), s2(16);
    host::ReservoirStates::load("local.nc", grid, durationYears).at(0, p1.data(), s1.data());
    host::ReservoirStates::load("placed.nc", site, durationYears).at(0, p2.data(), s2.data());
    // Exact equality holds because these coordinates are whole numbers that a double stores and
    // subtracts without rounding.
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(s1, s2);
    // Less the site's corner, the local coordinates end hundreds of kilometres short of the grid,
    // so the coverage check refuses them.
    EXPECT_THROW(host::ReservoirStates::load("local.nc", site, durationYears), host::StatesError);
}

TEST(StatesFiles, UnreadableFilesAreRefusedWithTheReason) {
    testsupport::ScopedWorkingDirectory dir;
    // The temporary stream is destroyed at the end of this statement, so the text is on disk
    // before load() opens the file.
    std::ofstream("text.nc") << "time,x,y,pressure\n";
    // The two files stop at different points: the text file is hashed and then fails to open as
    // NetCDF, while the absent one is refused by the path check before anything is read.
    const std::pair<const char*, const char*> cases[] = {
        {"text.nc", "text.nc: cannot read it as NetCDF: NetCDF: Unknown file format"},
        {"missing.nc", "missing.nc: does not exist"},
    };
    for (const auto& [file, message] : cases) {
        try {
            host::ReservoirStates::load(file, grid, durationYears);
            // Records the failure and goes on to the next file, where FAIL() would leave the test.
            ADD_FAILURE() << "accepted " << file;
        } catch (const host::StatesError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// The seal grid of the driver, 100 x 100 cells of 100 m, and a 2 x 2 states
// grid of 5000 m cells that covers it.
constexpr host::SealGrid sealGrid{100, 100};
// Edges at 0, 5000 and 10000 m, so the two cells just cover the 10000 m of the seal grid.
const std::vector<double> coarse{2500, 7500};

// A states file with `records` records on the coarse grid, time an unlimited
// dimension; only the times are written and the fields are left unwritten,
// so that a million records take a few MB.
std::string longStatesFile(std::size_t records) {
    // Throws on a failed NetCDF call, so a file that could not be made is not mistaken for one
    // that load() refused.
    auto ok = [](int status) {
        if (status != NC_NOERR) throw std::runtime_error(nc_strerror(status));
    };
    int nc = 0, dims[3] = {}, vt = 0, vy = 0, vx = 0, var = 0;
    ok(nc_create("states.nc", NC_NETCDF4 | NC_CLOBBER, &nc));
    ok(nc_def_dim(nc, "time", NC_UNLIMITED, &dims[0]));
    ok(nc_def_dim(nc, "y", 2, &dims[1]));
    ok(nc_def_dim(nc, "x", 2, &dims[2]));
    // `over` points to the first of `count` dimension ids. The axes pass the address of a single
    // id and the fields pass the whole array, in the order time, y, x that load() requires.
    auto define = [&](const char* name, int count, const int* over, const char* units, int& id) {
        ok(nc_def_var(nc, name, NC_DOUBLE, count, over, &id));
        ok(nc_put_att_text(nc, id, "units", std::string(units).size(), units));
    };
    define("time", 1, &dims[0], "days", vt);
    define("y", 1, &dims[1], "m", vy);
    define("x", 1, &dims[2], "m", vx);
    // Both fields store their id in the same `var`, since neither is written afterwards. They are
    // defined to make the file complete; the memory bound refuses it before a field is looked at.
    define("pressure", 3, dims, "MPa", var);
    define("co2_saturation", 3, dims, "1", var);
    // Shuffle and the lowest deflate level, for the times alone: steadily rising numbers compress
    // well.
    ok(nc_def_var_deflate(nc, vt, 1, 1, 1));
    std::vector<double> time(records);
    for (std::size_t k = 0; k < records; ++k) time[k] = static_cast<double>(k);
    const std::size_t start = 0;
    // Writing `records` times is what gives the unlimited dimension its length, the number that
    // load() multiplies by the seal cells. No nc_enddef is needed, because NetCDF-4 files leave
    // define mode by themselves.
    ok(nc_put_vara_double(nc, vt, &start, &records, time.data()));
    ok(nc_put_var_double(nc, vy, coarse.data()));
    ok(nc_put_var_double(nc, vx, coarse.data()));
    ok(nc_close(nc));
    return "states.nc";
}

// A states file on the coarse grid in which `empty` marks the cells with
// no reservoir below.
std::string statesWithout(std::function<bool(int i, int j)> empty, std::vector<double> centres = coarse) {
    StatesFile f;
    // The same centres serve both axes, so the grid is square.
    f.x = f.y = std::move(centres);
    // Captures `empty` by value, and the field below uses the same function, so both mark the same
    // cells. Any difference would end in another refusal than the one wanted.
    f.pressure = [empty](int, int i, int j) { return empty(i, j) ? fill : 12.0; };
    f.saturation = [empty](int, int i, int j) { return empty(i, j) ? fill : 0.0; };
    f.write("states.nc");
    return "states.nc";
}

// A path or file that load() must turn down, with the complete error text, so that wording and
// figures are checked as well.
struct HostileCase {
    const char* name;
    // A function and not a finished path, because the file must be made while the test runs,
    // inside the fixture's directory. The list of cases is built before that directory exists.
    std::function<std::string()> make;  // creates the states, returns the path to load
    std::string message;                // the whole error
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostileStates : public ::testing::TestWithParam<HostileCase> {
protected:
    // Built before the test body runs, so what make() creates lands in it.
    testsupport::ScopedWorkingDirectory dir_;
};

// Each is refused before anything large is allocated and without opening
// what is not a regular file (reading the device or the FIFO would not end).
TEST_P(HostileStates, AreRefusedWithWhatIsWrong) {
    const std::string file = GetParam().make();
    try {
        host::ReservoirStates::load(file, sealGrid, durationYears);
        FAIL() << "accepted";
    } catch (const host::StatesError& e) {
        // Compares the whole message, in contrast to the search in Refused, because the sizes and
        // hints at its end are part of what is tested.
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileStates,
    ::testing::Values(
        HostileCase{"a_million_records", [] { return longStatesFile(1'000'000); },
                    "states.nc: the states would take 149 GiB of memory, more than the 2 GiB they may take: 1000000 "
                    "records mapped onto 10000 seal cells take 149 GiB, plus 7.63 MiB read; keep fewer records"},
        // 13421 records of 10000 cells take just under 2 GiB.
        HostileCase{"one_record_beyond_the_bound", [] { return longStatesFile(13'422); },
                    "states.nc: the states would take 2147627476 bytes of memory, more than the 2147483648 bytes "
                    "(2 GiB) they may take: 13422 records mapped onto 10000 seal cells take 2 GiB, plus 105 KiB "
                    "read; keep fewer records"},
        HostileCase{"every_cell_empty", [] { return statesWithout([](int, int) { return true; }); },
                    "states.nc: no reservoir under the seal: every states cell under the seal grid (0 to 10000 m "
                    "along x and y) is _FillValue"},
        // As from a wrong origin: the seal cells' centres, all below 10000 m,
        // draw on the two lower states cells of each axis alone.
        HostileCase{"reservoir_only_beyond_the_seal_grid",
                    [] { return statesWithout([](int i, int j) { return i < 2 && j < 2; }, {2500, 10000, 17500}); },
                    "states.nc: no reservoir under the seal: every states cell under the seal grid (0 to 10000 m "
                    "along x and y) is _FillValue"},
        HostileCase{"directory",
                    [] {
                        std::filesystem::create_directory("states.nc");
                        return "states.nc";
                    },
                    "states.nc: is a directory"},
        HostileCase{"device", [] { return "/dev/zero"; }, "/dev/zero: is a character device, not a file"},
        HostileCase{"fifo",
                    [] {
                        ::mkfifo("states.nc", 0600);
                        // Nothing ever writes to this FIFO, so opening it for reading would block
                        // the test; finishing at all shows that load() did not open it.
                        return "states.nc";
                    },
                    "states.nc: is a FIFO (named pipe), not a file"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The bound holds for all the states files of a study together: a file that
// fits alone is refused after others that took most of it.
TEST(StatesFiles, MemoryOfEarlierFilesCountsAgainstTheBound) {
    testsupport::ScopedWorkingDirectory dir;
    StatesFile{}.write("states.nc");
    // 2 records of 16 seal cells, plus the 2 + 8 coordinates and one record
    // of 16 states cells as read.
    constexpr double bytes = 2 * 16 * 16 + (2 + 8) * 8 + 16 * 17;
    // 512 + 80 + 272 = 864 bytes. Whole numbers of this size are exact in a double, so the
    // comparison needs no margin.
    EXPECT_EQ(host::ReservoirStates::load("states.nc", grid, durationYears).memoryBytes(), bytes);
    // Lands exactly on the bound, which is still accepted.
    EXPECT_NO_THROW(host::ReservoirStates::load("states.nc", grid, durationYears, host::statesMemoryBound - bytes));
    try {
        // One byte more is refused. Both totals would read "2 GiB", so the message falls back to
        // bytes, and it suggests fewer states files because this one would fit alone.
        host::ReservoirStates::load("states.nc", grid, durationYears, host::statesMemoryBound - bytes + 1);
        FAIL() << "accepted";
    } catch (const host::StatesError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "states.nc: the states would take 2147483649 bytes of memory, more than the 2147483648 bytes "
                  "(2 GiB) they may take: 2 records mapped onto 16 seal cells take 512 B, plus 352 B read, plus "
                  "2 GiB for the states files before it; keep fewer records or fewer states files");
    }
}

// The median of the seal cells with reservoir below at the first record,
// which tells a file of gauge pressures or pressure changes from absolute
// pressures.
TEST(StatesFiles, MedianInitialPressureIsOverTheCellsWithReservoirAtTheFirstRecord) {
    testsupport::ScopedWorkingDirectory dir;
    // With 16 values the median lies between 8 and 9. Without the 1 there are 15 and the middle
    // one is 9; without 1 and 2 there are 14 and it lies between 9 and 10. An empty cell counted
    // as 0 would shift the last two.
    const std::pair<std::function<bool(int i, int j)>, double> cases[] = {
        {[](int, int) { return false; }, 8.5},                         // 1 to 16
        {[](int i, int j) { return i == 0 && j == 0; }, 9},            // 2 to 16
        {[](int i, int j) { return j == 0 && i < 2; }, 9.5},           // 3 to 16
    };
    for (const auto& [empty, median] : cases) {
        StatesFile f;
        // The second record is 30 MPa higher, so including it would raise the median. Its largest
        // value, 46, stays within the accepted range.
        f.pressure = [empty](int k, int i, int j) { return empty(i, j) ? fill : 1.0 + i + 4 * j + 30 * k; };
        f.saturation = [empty](int, int i, int j) { return empty(i, j) ? fill : 0.0; };
        f.write("states.nc");
        EXPECT_EQ(host::ReservoirStates::load("states.nc", grid, durationYears).medianInitialPressure(), median);
    }
}

// The states file of the OPM example (examples/opm/run.sh), where the test
// run provides it: 20 x 20 cells of 500 m mapped onto the 100 x 100 seal grid.
TEST(OpmExample, StatesMapOntoTheSealGrid) {
    const char* file = std::getenv("SEALFLOW_OPM_STATES");
    if (!file) GTEST_SKIP() << "SEALFLOW_OPM_STATES is not set (ctest sets it after running the example)";
    // Seal cells of 100 m in states cells of 500 m, so the fields are interpolated between
    // centres.
    const host::ReservoirStates states = host::ReservoirStates::load(file, {100, 100}, 10);
    EXPECT_EQ(states.records(), 11u);
    // Each of the 100 x 100 seal cells must have reservoir below, so the file may leave no hole
    // under the grid.
    EXPECT_EQ(states.activeCells(), 10000);
    std::vector<double> p(10000), s(10000);
    states.at(0, p.data(), s.data());
    // Comes to about 12.1 MPa, the pressure expected in each cell before injection.
    const double hydrostatic = 0.101325 + 1019.6 * 9.80665 * 1200e-6;
    for (int c = 0; c < 10000; ++c) {
        // ASSERT stops at the first wrong cell; EXPECT could report ten thousand of them.
        ASSERT_NEAR(p[c], hydrostatic, 0.002) << "cell " << c;
        ASSERT_EQ(s[c], 0) << "cell " << c;
    }
    // Ten years are 3652.5 days, the end of the run that load() was given. The same vectors are
    // filled again, so the state at time 0 is gone from here on.
    states.at(10, p.data(), s.data());
    // Row 47 times 100 plus column 47. The point is also the centre of a 500 m states cell, so the
    // reading is that cell's own value, not blended with its neighbours.
    const int injector = 47 * 100 + 47;  // centre at 4750 m, 4750 m
    EXPECT_GT(s[injector], 0.1);
    EXPECT_GT(p[injector], hydrostatic + 0.1);
    EXPECT_EQ(s[0], 0);  // the plume stays away from the corner
}

}  // namespace
