// The fluid-property tables and their look-ups: the fixed layout and values
// of the tables, the cell location, the interpolation and its edge rules,
// and the physical sense of the table bodies.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "proptables/axes.h"
#include "proptables/interpolation.h"
#include "proptables/lookups.h"
#include "proptables/tables.h"

namespace {

using namespace proptables;

// NaN compares unequal even to itself, so tests that expect it in a result use std::isnan or
// compare bit patterns, not EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Index of a value that must be a node of the axis.
template <std::size_t N>
std::size_t node(const std::array<double, N>& axis, double value) {
    // The comparison is exact, so callers must pass the very double stored in the axis: 0.10133 is
    // a node of the brine density pressures, 0.101325 is not. A miss marks the running test as
    // failed but does not stop it.
    const auto it = std::find(axis.begin(), axis.end(), value);
    EXPECT_NE(it, axis.end()) << value << " is not a node";
    return static_cast<std::size_t>(it - axis.begin());
}

// Flat positions of a node given by its axis values, as tables.h lays them out.
std::size_t brineDensityAt(double s, double t, double p) {
    // Pressure runs fastest, then temperature, then salinity, with 16 pressures and 68
    // temperatures as strides. For 40000, 30, 30 the nodes are 4, 29 and 9, which gives 9 + 16 *
    // (29 + 68 * 4) = 4825. The strides must follow the axis lengths if an axis gains or loses a
    // node.
    return node(brineDensityPressures, p) +
           16 * (node(brineDensityTemperatures, t) + 68 * node(brineDensitySalinities, s));
}
std::size_t brineViscosityAt(double m, double t, double p) {
    // Same order as the brine density table, pressure fastest, but with 25 pressures and 39
    // temperatures.
    return node(brineViscosityPressures, p) +
           25 * (node(brineViscosityTemperatures, t) + 39 * node(brineViscosityMolalities, m));
}
// Here temperature runs fastest and pressure second, the reverse of the brine tables, and the
// parameters follow that storage order. lookupCo2Solubility takes temperature before pressure;
// since all are doubles, swapping two arguments still compiles.
std::size_t co2SolubilityAt(double m, double p, double t) {
    return node(co2SolubilityTemperatures, t) +
           39 * (node(co2SolubilityPressures, p) + 66 * node(co2SolubilityMolalities, m));
}
// Temperature comes first here, while lookupCo2Density and lookupCo2Viscosity take pressure first.
// For 4 C and 1 MPa the nodes are 6 and 1, so the position is 1 + 28 * 6 = 169. The CO2 density
// and viscosity tables share this layout.
std::size_t co2At(double t, double p) { return node(co2Pressures, p) + 28 * node(co2Temperatures, t); }

// Distance in units in the last place between two finite doubles of the same sign.
std::int64_t ulps(double a, double b) {
    // Read as integers, the bit patterns of finite doubles of one sign are in order of magnitude
    // and neighbours differ by 1, so the difference counts the representable steps between a and
    // b.
    return std::abs(std::bit_cast<std::int64_t>(a) - std::bit_cast<std::int64_t>(b));
}

// A look-up result that stands for a node value, "up to rounding in the last
// digits": the weights pass through the reciprocal of the cell area and the
// outer step, which may each move the result by an ulp or so.
constexpr std::int64_t nodeUlps = 4;
// As a macro, it reports a failure at the line of the calling test instead of inside a helper. The
// arguments are evaluated a second time for the message when the check fails, so they should have
// no side effects.
#define EXPECT_NODE_VALUE(actual, expected) \
    EXPECT_LE(ulps((actual), (expected)), nodeUlps) << "actual " << (actual) << ", expected " << (expected)

// Each value is computed from i and not by repeated addition, so rounding cannot build up, and
// last is included when a step lands on it. The steps in use (0.5, 1, 5, 10000) are exact in
// binary, which lets the axes be compared with ==.
std::vector<double> steps(double first, double last, double step) {
    std::vector<double> v;
    for (int i = 0; first + i * step <= last; ++i) v.push_back(first + i * step);
    return v;
}
// The pieces are appended as they are, neither sorted nor merged, so they must be given in
// ascending order and without a shared end value.
std::vector<double> join(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Copying into a vector gives axes of different lengths one type, so that they fit the same field
// of a case table.
template <std::size_t N>
std::vector<double> values(const std::array<double, N>& axis) {
    return {axis.begin(), axis.end()};
}

// ---------------------------------------------------------------- axes

TEST(Axes, HoldTheirDefinedNodes) {
    // Brine viscosity and CO2 solubility are both checked against these two lists, which also
    // holds their molality and temperature axes equal to each other. The fused look-up of the two
    // properties takes one molality and one temperature for both.
    const std::vector<double> molalities = {0, 1, 2, 3, 4, 5, 6};
    const std::vector<double> temperatures39 = {10,  20,  26,  27,  28,  29,  30,  30.978, 32,  33,
                                                34,  36,  38,  40,  42,  44,  46,  48,     50,  55,
                                                60,  65,  70,  75,  80,  85,  90,  95,     100, 105,
                                                110, 115, 120, 130, 140, 150, 160, 170,    180};
    // Vector equality compares the length as well as each node, so these cases also support the
    // strides used in the flat positions. For example, 4 listed pressures plus the 12 from 5 to 60
    // make the 16 pressures of the brine density table.
    const struct {
        const char* name;
        std::vector<double> actual;
        std::vector<double> expected;
    } cases[] = {
        {"brineDensitySalinities", values(brineDensitySalinities), steps(0, 80000, 10000)},
        {"brineDensityTemperatures", values(brineDensityTemperatures), join(steps(1, 40, 1), steps(45, 180, 5))},
        {"brineDensityPressures", values(brineDensityPressures),
         join({0.10133, 0.5, 1, 2}, steps(5, 60, 5))},
        {"brineViscosityMolalities", values(brineViscosityMolalities), molalities},
        {"co2SolubilityMolalities", values(co2SolubilityMolalities), molalities},
        {"brineViscosityTemperatures", values(brineViscosityTemperatures), temperatures39},
        {"co2SolubilityTemperatures", values(co2SolubilityTemperatures), temperatures39},
        {"brineViscosityPressures", values(brineViscosityPressures),
         join({0, 1, 2, 3, 5, 7.4}, steps(10, 100, 5))},
        {"co2SolubilityPressures", values(co2SolubilityPressures), join(join({0.1}, steps(1, 64, 1)), {64.8})},
        {"co2Pressures", values(co2Pressures),
         join(join({0.1, 1, 2}, steps(3, 7, 0.5)), {7.4, 8, 9, 10, 12, 14, 16, 20, 25, 30, 35, 40, 45, 50, 55, 60})},
        {"co2Temperatures", values(co2Temperatures), join(steps(1, 35, 0.5), steps(40, 180, 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// ---------------------------------------------------------------- cells

// bracketNode on a small fixture axis: the search of its comment.
TEST(Bracket, FollowsTheSearchRule) {
    constexpr std::array<double, 4> axis = {0, 1, 2.5, 4};
    // The expected u is the number of nodes not greater than x: 2 has the nodes 0 and 1 below it,
    // so u is 2, and a value on a node counts that node. The result therefore runs from 0, below
    // the axis, to 4, at or beyond its last node; it is up to the caller to limit it to a real
    // cell.
    const struct {
        double x;
        std::size_t u;
    } cases[] = {
        {-1, 0}, {0, 1}, {0.5, 1}, {1, 2}, {2, 2}, {2.5, 3}, {3.9, 3}, {4, 4}, {5, 4}, {-inf, 0}, {inf, 4},
        {nan, 2},  // stops at the first probe, mid = 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(bracketNode(c.x, axis), c.u);
    }
}

// The constant-time cell of cellOf must be the cell of the binary search
// for every argument: on and beside every node, on and beside every bin edge
// of its index, and at random.
template <const auto& axis>
void expectCellsOfTheSearch(const char* name) {
    SCOPED_TRACE(name);
    // Index supplies K, range and scale, from which the bin edges below are formed, so the probed
    // points move along if the number of bins changes.
    constexpr std::size_t N = axis.size();
    using Index = AxisIndex<axis>;
    std::vector<double> xs;
    // Adds x and the three nearest doubles on either side. A bin number computed with rounding is
    // most likely to be off by one this close to an edge.
    auto around = [&xs](double x) {
        double below = x;
        double above = x;
        xs.push_back(x);
        for (int i = 0; i < 3; ++i) {
            below = std::nextafter(below, -inf);
            above = std::nextafter(above, inf);
            xs.push_back(below);
            xs.push_back(above);
        }
    };
    // The midpoints add one plain interior point for each cell, however narrow the cell is.
    for (std::size_t i = 0; i < N; ++i) {
        around(axis[i]);
        if (i > 0) xs.push_back(0.5 * (axis[i - 1] + axis[i]));
    }
    // The edge of bin k is computed in two ways, from range and from scale, because they may round
    // to different doubles; the neighbours of both are tried. k runs up to K inclusive, so the
    // upper end of the last bin is covered too.
    for (std::size_t k = 0; k <= Index::K; ++k) {
        around(axis[0] + Index::range * static_cast<double>(k) / static_cast<double>(Index::K));
        around(axis[0] + static_cast<double>(k) / Index::scale);
    }
    // The fixed seed gives the same points on each run, so a failure can be reproduced.
    std::mt19937_64 engine(7);
    std::uniform_real_distribution<double> uniform(axis[0], axis[N - 1]);
    for (int i = 0; i < 100000; ++i) xs.push_back(uniform(engine));
    // These lie outside the axis, some of them far beyond what an integer bin number could hold,
    // so the cell is right only if the argument is clamped before it is turned into a bin.
    xs.insert(xs.end(), {axis[0] - 1, axis[N - 1] + 1, -inf, inf, -1e300, 1e300});

    // Only the first five mismatches are printed, since a wrong bin rule could fail at thousands
    // of points; the check after the loop reports the total.
    int mismatches = 0;
    for (double x : xs) {
        const double clamped = std::clamp(x, axis[0], axis[N - 1]);
        // After clamping, the search gives at least 1, and at the last node it gives N. The
        // minimum puts that node into the last cell: on the solubility pressures 64.8 gives 66,
        // reduced to 65, the cell from 64 to 64.8. So u - 1 and u are both valid nodes.
        const std::size_t expected = std::min(bracketNode(clamped, axis), N - 1);
        const AxisCell cell = cellOf<axis>(x);
        if (cell.u != expected || cell.x != clamped || cell.lo != axis[cell.u - 1] || cell.hi != axis[cell.u]) {
            if (++mismatches <= 5) ADD_FAILURE() << "x = " << x << ": cell " << cell.u << ", search " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);

    // For NaN there is no right cell to compare with. What is required is that x stays NaN, so
    // that it reaches the result, and that u stays between 1 and N - 1, so that the reads at u - 1
    // and u stay inside the axis.
    const AxisCell cell = cellOf<axis>(nan);
    EXPECT_TRUE(std::isnan(cell.x));
    EXPECT_GE(cell.u, 1u);
    EXPECT_LE(cell.u, N - 1);
}

// The axis is a template argument, so the axes cannot be looped over at run time; a new axis needs
// a line of its own here. The string only labels failures.
TEST(Bracket, ConstantTimeCellIsTheCellOfTheSearch) {
    expectCellsOfTheSearch<brineDensitySalinities>("brineDensitySalinities");
    expectCellsOfTheSearch<brineDensityTemperatures>("brineDensityTemperatures");
    expectCellsOfTheSearch<brineDensityPressures>("brineDensityPressures");
    expectCellsOfTheSearch<brineViscosityMolalities>("brineViscosityMolalities");
    expectCellsOfTheSearch<brineViscosityTemperatures>("brineViscosityTemperatures");
    expectCellsOfTheSearch<brineViscosityPressures>("brineViscosityPressures");
    expectCellsOfTheSearch<co2SolubilityMolalities>("co2SolubilityMolalities");
    expectCellsOfTheSearch<co2SolubilityTemperatures>("co2SolubilityTemperatures");
    expectCellsOfTheSearch<co2SolubilityPressures>("co2SolubilityPressures");
    expectCellsOfTheSearch<co2Temperatures>("co2Temperatures");
    expectCellsOfTheSearch<co2Pressures>("co2Pressures");
}

// ---------------------------------------------------------------- table layout and fixed values

TEST(Tables, HoldTheirTellingEntries) {
    // The first and last entries are read by plain position and the others through the node
    // functions, so a shift of the data and a wrong stride show up separately. The values must
    // match exactly. The solubility labels list pressure before temperature, as co2SolubilityAt
    // does.
    const struct {
        const char* what;
        double actual;
        double expected;
    } cases[] = {
        {"brine density 0, 1, 0.10133", brineDensityTable[brineDensityAt(0, 1, 0.10133)], 999.90184},
        {"brine density first", brineDensityTable[0], 999.90184},
        {"brine density 0, 1, 60", brineDensityTable[brineDensityAt(0, 1, 60)], 1028.17532},
        {"brine density 40000, 30, 30", brineDensityTable[brineDensityAt(40000, 30, 30)], 1037.810658},
        {"brine density 80000, 1, 60", brineDensityTable[brineDensityAt(80000, 1, 60)], 1089.230799},
        {"brine density last", brineDensityTable[brineDensityTableSize - 1], 982.967907},
        {"brine density 0, 180, 0.10133", brineDensityTable[brineDensityAt(0, 180, 0.10133)], 0.48754},
        {"brine viscosity first", brineViscosityTable[0], 0.0013058997},
        {"brine viscosity 0, 30.978, 0", brineViscosityTable[brineViscosityAt(0, 30.978, 0)], 0.000780896},
        {"brine viscosity 6, 10, 0", brineViscosityTable[brineViscosityAt(6, 10, 0)], 0.0025717671},
        {"brine viscosity last", brineViscosityTable[brineViscosityTableSize - 1], 0.00031168641},
        {"solubility first", co2SolubilityTable[0], 0.049913913},
        {"solubility 0, 10, 10", co2SolubilityTable[co2SolubilityAt(0, 10, 10)], 1.707632},
        {"solubility 0, 64.8, 180", co2SolubilityTable[co2SolubilityAt(0, 64.8, 180)], 2.5444766},
        {"solubility last", co2SolubilityTable[co2SolubilityTableSize - 1], 1.0434766},
        {"co2 density first", co2DensityTable[0], 1.96944},
        {"co2 density 1, 3.5", co2DensityTable[co2At(1, 3.5)], 97.0857},
        {"co2 density 1, 4", co2DensityTable[co2At(1, 4)], 925.4078},
        {"co2 density 1, 60", co2DensityTable[co2At(1, 60)], 1121.67518},
        {"co2 density 31, 7.4", co2DensityTable[co2At(31, 7.4)], 565.95268},
        {"co2 density 180, 0.1", co2DensityTable[co2At(180, 0.1)], 1.1849},
        {"co2 density 4, 1 (rhotab edge case)", co2DensityTable[co2At(4, 1)], 20.45862},
        {"co2 density last", co2DensityTable[co2DensityTableSize - 1], 683.33539},
        {"co2 viscosity first", co2ViscosityTable[0], 1.375985e-05},
        {"co2 viscosity 1, 3.5", co2ViscosityTable[co2At(1, 3.5)], 1.482527e-05},
        {"co2 viscosity 1, 4", co2ViscosityTable[co2At(1, 4)], 9.877098e-05},
        {"co2 viscosity 1, 60", co2ViscosityTable[co2At(1, 60)], 0.00018290163},
        {"co2 viscosity last", co2ViscosityTable[co2ViscosityTableSize - 1], 5.982647e-05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST(Tables, HoldTheirTellingRows) {
    // One full pressure row pins the order along the fastest index. The step from 97.0857 at 3.5
    // MPa to 925.4078 at 4 MPa is the change from vapour to liquid, so a row shifted by one place
    // is plain to see.
    const double co2AtOneDegree[28] = {
        1.96944,    20.7406,    45.32553,   76.60912,   97.0857,    925.4078,   929.93762,
        934.23953,  938.34187,  942.2674,   946.03474,  949.65942,  952.46532,  956.53127,
        962.9669,   969.02975,  980.22464,  990.40616,  999.77136,  1016.5818,  1034.881,
        1050.96307, 1065.36699, 1078.44923, 1090.4595,  1101.58038, 1111.94989, 1121.67518};
    const double waterAtOneDegree[16] = {999.90184,  1000.10309, 1000.35523, 1000.85863, 1002.36188, 1004.84428,
                                         1007.29832, 1009.72443, 1012.12302, 1014.49449, 1016.83925, 1019.15766,
                                         1021.45011, 1023.71696, 1025.95858, 1028.17532};
    for (std::size_t j = 0; j < 28; ++j) EXPECT_EQ(co2DensityTable[co2At(1, co2Pressures[j])], co2AtOneDegree[j]) << j;
    for (std::size_t k = 0; k < 16; ++k)
        EXPECT_EQ(brineDensityTable[brineDensityAt(0, 1, brineDensityPressures[k])], waterAtOneDegree[k]) << k;
}

// Zeros sit exactly at the fixed low-pressure, high-temperature nodes, and
// nowhere else in any table.
TEST(Tables, HoldZerosExactlyAtTheirFixedNodes) {
    // States the rule of the zero nodes: none at molality 0, and at the other molalities a
    // temperature limit that rises with pressure. The comparisons with == work because p and t are
    // taken from the axes themselves.
    auto viscosityZero = [](double m, double t, double p) {
        if (m == 0) return false;
        return (p == 0 && t >= 48) || (p == 1 && t >= 100) || (p == 2 && t >= 130) || (p == 3 && t >= 140) ||
               (p == 5 && t >= 160) || (p == 7.4 && t >= 170);
    };
    int viscosityZeros = 0;
    for (double m : brineViscosityMolalities)
        for (double t : brineViscosityTemperatures)
            for (double p : brineViscosityPressures) {
                const double v = brineViscosityTable[brineViscosityAt(m, t, p)];
                viscosityZeros += v == 0 ? 1 : 0;
                EXPECT_EQ(v == 0, viscosityZero(m, t, p)) << m << " mol/kg, " << t << " C, " << p << " MPa: " << v;
            }
    // The separate count guards the rule itself against a slip. Each molality above 0 has 22 + 11
    // + 6 + 5 + 3 + 2 = 49 zero nodes for the pressures 0, 1, 2, 3, 5 and 7.4, and six such
    // molalities give 294.
    EXPECT_EQ(viscosityZeros, 294);

    int solubilityZeros = 0;
    for (double m : co2SolubilityMolalities)
        for (double p : co2SolubilityPressures)
            for (double t : co2SolubilityTemperatures) {
                const double v = co2SolubilityTable[co2SolubilityAt(m, p, t)];
                // Only the lowest pressure has zeros, from 100 C at molality 0 and from 48 C at
                // the others. That is 11 temperatures once and 22 temperatures six times, 143 in
                // total.
                const bool zero = p == 0.1 && t >= (m == 0 ? 100 : 48);
                solubilityZeros += v == 0 ? 1 : 0;
                EXPECT_EQ(v == 0, zero) << m << " mol/kg, " << p << " MPa, " << t << " C: " << v;
            }
    EXPECT_EQ(solubilityZeros, 143);

    // A span lets tables of different sizes stand in one list without being copied.
    const struct {
        const char* name;
        std::span<const double> table;
    } others[] = {{"brine density", brineDensityTable}, {"co2 density", co2DensityTable},
                  {"co2 viscosity", co2ViscosityTable}};
    for (const auto& o : others)
        EXPECT_EQ(std::count(o.table.begin(), o.table.end(), 0.0), 0) << o.name;
}

// Every entry is a finite, non-negative number, and the largest and
// smallest entries sit where the tables' description says.
TEST(Tables, AreFiniteWithTheirExtremesInPlace) {
    // largest and smallest are flat positions and not values, so the 0 for CO2 viscosity means the
    // first entry, at 1 C and 0.1 MPa. The two tables with SIZE_MAX have many equal zeros as their
    // minimum, so no single place can be named.
    const struct {
        const char* name;
        std::span<const double> table;
        std::size_t largest;
        std::size_t smallest;  // SIZE_MAX: not stated (a zero entry)
    } cases[] = {
        {"brine density", brineDensityTable, brineDensityAt(80000, 1, 60), brineDensityAt(0, 180, 0.10133)},
        {"brine viscosity", brineViscosityTable, brineViscosityAt(6, 10, 0), SIZE_MAX},
        {"co2 solubility", co2SolubilityTable, co2SolubilityAt(0, 64.8, 180), SIZE_MAX},
        {"co2 density", co2DensityTable, co2At(1, 60), co2At(180, 0.1)},
        {"co2 viscosity", co2ViscosityTable, co2At(1, 60), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fatal check has to come first: a NaN would break the ordering that max_element and
        // min_element rely on, and their positions would mean nothing.
        for (double v : c.table) ASSERT_TRUE(std::isfinite(v) && v >= 0) << v;
        // With equal entries max_element returns the first, so a tie at an earlier position would
        // also fail the check.
        EXPECT_EQ(std::max_element(c.table.begin(), c.table.end()) - c.table.begin(),
                  static_cast<std::ptrdiff_t>(c.largest));
        if (c.smallest != SIZE_MAX) {
            EXPECT_EQ(std::min_element(c.table.begin(), c.table.end()) - c.table.begin(),
                      static_cast<std::ptrdiff_t>(c.smallest));
        }
    }
}

// ---------------------------------------------------------------- look-ups

// Each look-up at every node of its table returns that node's entry; zero
// entries come back exactly 0.
TEST(Lookups, ReturnTheEntryAtEveryNode) {
    // On a node one corner carries the whole cell area as its weight and the others carry 0. The
    // result is the entry times the area times the rounded reciprocal of the area, which need not
    // give back the exact entry; hence the tolerance in ulps.
    for (double s : brineDensitySalinities)
        for (double t : brineDensityTemperatures)
            for (double p : brineDensityPressures)
                EXPECT_NODE_VALUE(lookupBrineDensity(s, t, p), brineDensityTable[brineDensityAt(s, t, p)]);
    for (double m : brineViscosityMolalities)
        for (double t : brineViscosityTemperatures)
            for (double p : brineViscosityPressures)
                EXPECT_NODE_VALUE(lookupBrineViscosity(m, t, p), brineViscosityTable[brineViscosityAt(m, t, p)]);
    // The look-up takes temperature before pressure while the position takes pressure first, so
    // the two argument lists differ on purpose.
    for (double m : co2SolubilityMolalities)
        for (double t : co2SolubilityTemperatures)
            for (double p : co2SolubilityPressures)
                EXPECT_NODE_VALUE(lookupCo2Solubility(m, t, p), co2SolubilityTable[co2SolubilityAt(m, p, t)]);
    for (double t : co2Temperatures)
        for (double p : co2Pressures) {
            EXPECT_NODE_VALUE(lookupCo2Density(p, t), co2DensityTable[co2At(t, p)]);
            EXPECT_NODE_VALUE(lookupCo2Viscosity(p, t), co2ViscosityTable[co2At(t, p)]);
        }
}

TEST(Lookups, MeetTheirDocumentedEdgeCases) {
    // For CO2 the arguments are pressure, then temperature. The jump case lies halfway between 3.5
    // and 4 MPa at 1 C, so the expected value is (97.0857 + 925.4078) / 2 = 511.24675, a plain
    // blend of vapour and liquid. The last-node cases depend on the last node being treated as the
    // upper end of the last cell.
    const struct {
        const char* what;
        double actual;
        double expected;
    } cases[] = {
        {"on a node", lookupCo2Density(4, 1), 925.4078},
        {"on an interior node", lookupBrineDensity(40000, 30, 30), 1037.810658},
        {"first nodes", lookupCo2Viscosity(0.1, 1), 1.375985e-05},
        {"first nodes", lookupBrineViscosity(0, 10, 0), 0.0013058997},
        {"last nodes", lookupCo2Density(60, 180), 683.33539},
        {"last nodes", lookupCo2Solubility(6, 180, 64.8), 1.0434766},
        {"last nodes", lookupBrineDensity(80000, 180, 60), 982.967907},
        {"across the liquid-vapour jump", lookupCo2Density(3.75, 1), 511.24675},
        {"zero entry", lookupCo2Solubility(1, 48, 0.1), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NODE_VALUE(c.actual, c.expected);
    }
    // Checked again with ==, because within a few ulps of 0 the macro would also accept the
    // smallest subnormal numbers.
    EXPECT_EQ(lookupCo2Solubility(1, 48, 0.1), 0.0);
}

// The look-ups written out plainly from their definition: clamp, binary
// search with the last-node rule, the reciprocal of the cell area times the
// sum of the weighted corners, then (U - L) / (S1 - S0) (s - S0) + L.
template <std::size_t N>
struct ReferenceCell {
    // x must stay declared before u: members are initialised in the order of declaration, and the
    // initialiser of u searches with the clamped x. lo and hi depend on u and are therefore set in
    // the constructor body.
    double x;
    double lo;
    double hi;
    std::size_t u;
    explicit ReferenceCell(double value, const std::array<double, N>& a)
        : x(std::clamp(value, a[0], a[N - 1])), u(std::min(bracketNode(x, a), N - 1)) {
        // A clamped number is never below a[0], so the search gives at least 1 and a[u - 1]
        // exists.
        lo = a[u - 1];
        hi = a[u];
    }
};

// V(i, j): entry at temperature node i and pressure node j of one plane.
template <typename Entry, typename TCell, typename PCell>
double referencePlane(Entry V, const TCell& t, const PCell& p) {
    const std::size_t c = t.u;
    const std::size_t e = p.u;
    // Each corner is weighted by the part of the cell opposite to it. For CO2 density at 3.6 MPa
    // and 1 C the cell is 1 to 1.5 C by 3.5 to 4 MPa, so the result is 4 * (97.0857 * 0.5 * 0.4 +
    // 925.4078 * 0.5 * 0.1) = 262.75012. The results are compared bit for bit, so the reciprocal,
    // the order of the factors and the order of the sum must stay as written; an algebraically
    // equal form may round differently.
    return (1 / ((t.hi - t.lo) * (p.hi - p.lo))) *
           (V(c - 1, e - 1) * (t.hi - t.x) * (p.hi - p.x) + V(c, e - 1) * (t.x - t.lo) * (p.hi - p.x) +
            V(c - 1, e) * (t.hi - t.x) * (p.x - p.lo) + V(c, e) * (t.x - t.lo) * (p.x - p.lo));
}

template <typename SCell>
double referenceOuter(double L, double U, const SCell& s) {
    // L belongs to the plane at s.lo and U to the plane at s.hi. On the lower plane the first term
    // is 0 and L comes back unchanged. The division comes before the multiplication, and that
    // order affects the last bits too.
    return (U - L) / (s.hi - s.lo) * (s.x - s.lo) + L;
}

double referenceBrineDensity(double sv, double tv, double pv) {
    const ReferenceCell s(sv, brineDensitySalinities);
    const ReferenceCell t(tv, brineDensityTemperatures);
    const ReferenceCell p(pv, brineDensityPressures);
    // plane(d) returns a function that captures d by value and maps temperature node i and
    // pressure node j to the entry. Evaluating it for the planes s.u - 1 and s.u at the same t and
    // p gives the two values that the outer step joins.
    auto plane = [](std::size_t d) {
        return [d](std::size_t i, std::size_t j) { return brineDensityTable[j + 16 * (i + 68 * d)]; };
    };
    return referenceOuter(referencePlane(plane(s.u - 1), t, p), referencePlane(plane(s.u), t, p), s);
}
double referenceBrineViscosity(double mv, double tv, double pv) {
    const ReferenceCell m(mv, brineViscosityMolalities);
    const ReferenceCell t(tv, brineViscosityTemperatures);
    const ReferenceCell p(pv, brineViscosityPressures);
    auto plane = [](std::size_t d) {
        return [d](std::size_t i, std::size_t j) { return brineViscosityTable[j + 25 * (i + 39 * d)]; };
    };
    return referenceOuter(referencePlane(plane(m.u - 1), t, p), referencePlane(plane(m.u), t, p), m);
}
double referenceCo2Solubility(double mv, double tv, double pv) {
    const ReferenceCell m(mv, co2SolubilityMolalities);
    const ReferenceCell t(tv, co2SolubilityTemperatures);
    const ReferenceCell p(pv, co2SolubilityPressures);
    auto plane = [](std::size_t d) {  // stored (molality, pressure, temperature)
        // i is still the temperature node and j the pressure node, as referencePlane expects; only
        // the index formula changes places, with i added directly and j multiplied by the 39
        // temperatures.
        return [d](std::size_t i, std::size_t j) { return co2SolubilityTable[i + 39 * (j + 66 * d)]; };
    };
    return referenceOuter(referencePlane(plane(m.u - 1), t, p), referencePlane(plane(m.u), t, p), m);
}
// The two CO2 tables share their axes and layout, so one function serves both through the table
// pointer. There is no salinity or molality, so a single plane is the whole result.
double referenceCo2(const double* table, double pv, double tv) {
    const ReferenceCell t(tv, co2Temperatures);
    const ReferenceCell p(pv, co2Pressures);
    return referencePlane([table](std::size_t i, std::size_t j) { return table[j + 28 * i]; }, t, p);
}

// Bit for bit, at random points inside and beyond the domains and on nodes.
TEST(Lookups, EqualTheirDefinitionBitForBit) {
    std::mt19937_64 engine(3);
    // Each range reaches past both ends of its axes, so clamped arguments are mixed with inner
    // ones. The tables end at different pressures, from 60 to 100 MPa, so one point can be inside
    // one table and beyond another.
    std::uniform_real_distribution<double> salinity(-5000, 90000), molality(-0.5, 6.5), temperature(-5, 190),
        pressure(-2, 110);
    // Comparing bits also tells +0 from -0, which == would not. Two NaNs count as equal whatever
    // their payload, because the order of operations may decide which one survives.
    auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    std::vector<std::array<double, 4>> points;
    for (int i = 0; i < 50000; ++i)
        points.push_back({salinity(engine), molality(engine), temperature(engine), pressure(engine)});
    // The pressures include the last nodes of the tables, 60, 64.8 and 100, so the last-node rule
    // is compared at every temperature of this axis.
    for (double t : brineViscosityTemperatures)
        for (double p : {0.1, 1.0, 7.4, 10.0, 60.0, 64.8, 100.0}) points.push_back({40000, 3, t, p});
    // Only salinity and molality are NaN in this point; the CO2 look-ups still get finite
    // arguments from it.
    points.push_back({nan, nan, 50, 10});
    for (const auto& [s, m, t, p] : points) {
        // The fatal checks stop at the first difference, since one wrong step would otherwise fail
        // at thousands of points.
        ASSERT_TRUE(same(lookupBrineDensity(s, t, p), referenceBrineDensity(s, t, p))) << s << ", " << t << ", " << p;
        ASSERT_TRUE(same(lookupBrineViscosity(m, t, p), referenceBrineViscosity(m, t, p)))
            << m << ", " << t << ", " << p;
        ASSERT_TRUE(same(lookupCo2Solubility(m, t, p), referenceCo2Solubility(m, t, p))) << m << ", " << t << ", " << p;
        ASSERT_TRUE(same(lookupCo2Density(p, t), referenceCo2(co2DensityTable, p, t))) << p << ", " << t;
        ASSERT_TRUE(same(lookupCo2Viscosity(p, t), referenceCo2(co2ViscosityTable, p, t))) << p << ", " << t;
    }
}

// Inside a cell the result is a straight line in each argument: quarter
// points along each axis lie on the chord between the cell's ends, the
// other arguments held off the nodes.
TEST(Lookups, AreLinearAlongEachAxisInsideACell) {
    using F = double (*)(double, double, double);
    // lo and hi must be neighbouring nodes on each axis, because across a node the slope may
    // change and the chord would no longer fit. The CO2 look-ups are wrapped to ignore the first
    // argument and to swap the other two; along that first axis their result is constant, so the
    // check holds trivially.
    const struct {
        const char* name;
        F f;
        std::array<double, 3> lo;  // lower corner of a cell, in argument order
        std::array<double, 3> hi;
    } cases[] = {
        {"brine density", lookupBrineDensity, {30000, 45, 2}, {40000, 50, 5}},
        {"brine density, vapour-liquid cell", lookupBrineDensity, {0, 175, 0.10133}, {10000, 180, 0.5}},
        {"brine viscosity", lookupBrineViscosity, {2, 30, 5}, {3, 30.978, 7.4}},
        {"brine viscosity, zero corners", lookupBrineViscosity, {0, 46, 0}, {1, 48, 1}},
        {"co2 solubility", lookupCo2Solubility, {5, 120, 64}, {6, 130, 64.8}},
        {"co2 density, liquid-vapour jump", [](double, double t, double p) { return lookupCo2Density(p, t); },
         {0, 1, 3.5}, {1, 1.5, 4}},
        {"co2 viscosity", [](double, double t, double p) { return lookupCo2Viscosity(p, t); },
         {0, 30.5, 7}, {1, 31, 7.4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            std::array<double, 3> point;
            // Starts with all arguments at 0.3 of the cell; at(w) then moves only the one under
            // test. For the first case along temperature with w = 0.25 the point is 33000, 46.25,
            // 2.9.
            for (std::size_t a = 0; a < 3; ++a) point[a] = c.lo[a] + 0.3 * (c.hi[a] - c.lo[a]);
            auto at = [&](double w) {
                std::array<double, 3> q = point;
                q[axis] = c.lo[axis] + w * (c.hi[axis] - c.lo[axis]);
                return c.f(q[0], q[1], q[2]);
            };
            const double start = at(0);
            // The upper node is assigned to the next cell, where there is one, so this end value
            // also shows that the two cells agree on their common border.
            const double end = at(1);
            for (double w : {0.25, 0.5, 0.75}) {
                const double chord = start + w * (end - start);
                EXPECT_NEAR(at(w), chord, 1e-13 * std::max(std::abs(start), std::abs(end)))
                    << "axis " << axis << ", w " << w;
            }
        }
    }
    // 3.6 lies 0.2 of the way from 3.5 to 4 MPa, so the expected value is 262.75012.
    EXPECT_NODE_VALUE(lookupCo2Density(3.6, 1), 97.0857 + 0.2 * (925.4078 - 97.0857));
}

// Halfway between two molality (or salinity) planes the result is the mean
// of the two planes' results.
TEST(Lookups, HalfwayBetweenPlanesIsTheMean) {
    const double s0 = lookupCo2Solubility(0, 45, 15.5);
    const double s1 = lookupCo2Solubility(1, 45, 15.5);
    // Shows that the two planes really differ; with equal planes the check of the mean would say
    // little about the blending.
    EXPECT_LT(s1, s0);
    // The tolerance is only a few times the double rounding error, and it is scaled by the larger
    // of the two values.
    EXPECT_NEAR(lookupCo2Solubility(0.5, 45, 15.5), 0.5 * (s0 + s1), 1e-15 * s0);
    const double v3 = lookupBrineViscosity(3, 63, 41);
    const double v4 = lookupBrineViscosity(4, 63, 41);
    EXPECT_NEAR(lookupBrineViscosity(3.5, 63, 41), 0.5 * (v3 + v4), 1e-15 * v4);
    const double d1 = lookupBrineDensity(10000, 12.5, 17);
    const double d2 = lookupBrineDensity(20000, 12.5, 17);
    EXPECT_NEAR(lookupBrineDensity(15000, 12.5, 17), 0.5 * (d1 + d2), 1e-13 * d2);
}

// A zero entry blends linearly into its neighbours: at 1 mol/kg and 0.1 MPa
// the solubility falls on a straight line from its value at 46 C to 0 at 48 C.
TEST(Lookups, BlendZeroEntriesLinearly) {
    const double at46 = lookupCo2Solubility(1, 46, 0.1);
    // Without a positive value at 46 C the checks below would pass for a result that is 0
    // throughout.
    ASSERT_GT(at46, 0);
    for (double w : {0.25, 0.5, 0.75})
        EXPECT_NEAR(lookupCo2Solubility(1, 46 + 2 * w, 0.1), (1 - w) * at46, 1e-15 * at46) << w;
    // The weights of the non-zero neighbours are exactly 0 on a node, so the result must be
    // exactly 0 and not merely small.
    EXPECT_EQ(lookupCo2Solubility(1, 48, 0.1), 0.0);
    EXPECT_EQ(lookupCo2Solubility(1, 60, 0.1), 0.0);
}

// The five look-ups with their arguments in an array, and the first and last
// node of each argument's axis, for the rules that hold for all of them.
struct LookupCase {
    const char* name;
    double (*f)(const std::array<double, 3>&);
    // The number of leading array elements that f reads. The tests loop only up to it, because for
    // the CO2 look-ups the third element is filler.
    std::size_t arity;
    // In the order of the look-up's own arguments, so the CO2 cases start with pressure: 0.1, then
    // 1.
    std::array<double, 3> first;
    std::array<double, 3> last;
};

// The lambdas capture nothing, so they convert to the plain function pointer in LookupCase. The
// end nodes are written out here and must be changed together with the axes, or the clamping test
// would compare at the wrong ends.
const LookupCase lookupCases[] = {
    {"lookupBrineDensity", [](const std::array<double, 3>& a) { return lookupBrineDensity(a[0], a[1], a[2]); }, 3,
     {0, 1, 0.10133}, {80000, 180, 60}},
    {"lookupBrineViscosity", [](const std::array<double, 3>& a) { return lookupBrineViscosity(a[0], a[1], a[2]); },
     3, {0, 10, 0}, {6, 180, 100}},
    {"lookupCo2Solubility", [](const std::array<double, 3>& a) { return lookupCo2Solubility(a[0], a[1], a[2]); }, 3,
     {0, 10, 0.1}, {6, 180, 64.8}},
    {"lookupCo2Density", [](const std::array<double, 3>& a) { return lookupCo2Density(a[0], a[1]); }, 2, {0.1, 1, 0},
     {60, 180, 0}},
    {"lookupCo2Viscosity", [](const std::array<double, 3>& a) { return lookupCo2Viscosity(a[0], a[1]); }, 2,
     {0.1, 1, 0}, {60, 180, 0}},
};

// A point inside the domain, off the nodes.
std::array<double, 3> inside(const LookupCase& c) {
    std::array<double, 3> point;
    // The fraction 0.37 misses the nodes on every axis used: brine density gets 29600 and 67.23 C,
    // brine viscosity 2.22 mol/kg and 37 MPa. The unused third element of the CO2 cases stays 0.
    for (std::size_t a = 0; a < 3; ++a) point[a] = c.first[a] + 0.37 * (c.last[a] - c.first[a]);
    return point;
}

TEST(Lookups, GiveNaNForANaNArgument) {
    for (const LookupCase& c : lookupCases) {
        for (std::size_t a = 0; a < c.arity; ++a) {
            SCOPED_TRACE(std::string(c.name) + ", argument " + std::to_string(a));
            // The end nodes are tried as well because some weights are 0 there; 0 times NaN is
            // still NaN, so the result must not fall back to a number.
            for (const std::array<double, 3>& base : {inside(c), c.first, c.last}) {
                std::array<double, 3> point = base;
                point[a] = nan;
                EXPECT_TRUE(std::isnan(c.f(point)));
            }
        }
    }
}

// An argument beyond either end of its axis gets the value at that end node,
// bit for bit, with the other arguments inside, on a node or beyond too.
TEST(Lookups, ClampEachArgumentToItsAxis) {
    for (const LookupCase& c : lookupCases) {
        for (std::size_t a = 0; a < c.arity; ++a) {
            SCOPED_TRACE(std::string(c.name) + ", argument " + std::to_string(a));
            for (std::array<double, 3> point : {inside(c), c.first, c.last}) {
                // The reference value is taken with the same other arguments, so only the clamping
                // of argument a is compared. This also covers corners where several arguments sit
                // on an end node.
                point[a] = c.first[a];
                const double atFirst = c.f(point);
                point[a] = c.last[a];
                const double atLast = c.f(point);
                // The steps go from just past the end to infinity. An infinite argument has to be
                // clamped before the weights are formed, because inf - inf would turn the result
                // into NaN.
                for (double beyond : {1e-9, 1.0, 1e300, inf}) {
                    point[a] = c.first[a] - beyond;
                    EXPECT_EQ(c.f(point), atFirst) << "below by " << beyond;
                    point[a] = c.last[a] + beyond;
                    EXPECT_EQ(c.f(point), atLast) << "above by " << beyond;
                }
            }
        }
    }
    // the domains differ between the tables
    EXPECT_EQ(lookupBrineViscosity(1, 5, 20), lookupBrineViscosity(1, 10, 20));
    // 5 C lies below the first viscosity temperature, 10, but inside the density axis, which
    // starts at 1; so viscosity is clamped and density is not. In the same way 60 MPa is the end
    // for CO2 but an inner node for brine viscosity.
    EXPECT_NE(lookupBrineDensity(10000, 5, 20), lookupBrineDensity(10000, 10, 20));
    EXPECT_EQ(lookupCo2Density(70, 50), lookupCo2Density(60, 50));
    EXPECT_NE(lookupBrineViscosity(1, 50, 70), lookupBrineViscosity(1, 50, 60));
}

// The fused look-ups give exactly the separate results, over the domain,
// beyond it, on nodes and for NaN.
TEST(Lookups, FusedLookupsEqualTheSeparateOnes) {
    std::mt19937_64 engine(11);
    std::uniform_real_distribution<double> m(-1, 7), t(-5, 190), p(-1, 110);
    std::vector<std::array<double, 3>> points;
    for (int i = 0; i < 20000; ++i) points.push_back({m(engine), t(engine), p(engine)});
    // 100 MPa is beyond the solubility axis but the last node for brine viscosity, so the fused
    // look-up must clamp the one pressure separately for each table.
    for (double tn : co2SolubilityTemperatures)
        for (double pn : {0.1, 7.4, 10.0, 64.8, 100.0}) points.push_back({2, tn, pn});
    for (double tn : co2Temperatures)
        for (double pn : co2Pressures) points.push_back({0, tn, pn});
    // Each argument is NaN in turn, including a molality that the CO2 pair does not take.
    points.push_back({nan, 50, 10});
    points.push_back({1, nan, 10});
    points.push_back({1, 50, nan});

    // Stricter than the comparison with the definition: NaN results must have the same bits too.
    auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    for (const auto& [molality, temperature, pressure] : points) {
        // The fused look-ups return their results through the last two arguments, so each variable
        // is set by the call before it is compared.
        double density;
        double co2Viscosity;
        lookupCo2DensityViscosity(pressure, temperature, density, co2Viscosity);
        ASSERT_TRUE(same(density, lookupCo2Density(pressure, temperature))) << pressure << ", " << temperature;
        ASSERT_TRUE(same(co2Viscosity, lookupCo2Viscosity(pressure, temperature))) << pressure << ", " << temperature;
        double brineViscosity;
        double solubility;
        lookupBrineViscositySolubility(molality, temperature, pressure, brineViscosity, solubility);
        ASSERT_TRUE(same(brineViscosity, lookupBrineViscosity(molality, temperature, pressure)))
            << molality << ", " << temperature << ", " << pressure;
        ASSERT_TRUE(same(solubility, lookupCo2Solubility(molality, temperature, pressure)))
            << molality << ", " << temperature << ", " << pressure;
    }
}

// ---------------------------------------------------------------- physical sense of the bodies

TEST(Physics, CO2DensityRisesWithPressureAtEveryTemperature) {
    // Pressure runs fastest, so j - 1 and j at one i are neighbouring pressures at the same
    // temperature. The rise must be strict, so two equal entries in a row fail as well.
    for (std::size_t i = 0; i < co2Temperatures.size(); ++i)
        for (std::size_t j = 1; j < co2Pressures.size(); ++j)
            EXPECT_GT(co2DensityTable[j + 28 * i], co2DensityTable[j - 1 + 28 * i])
                << co2Temperatures[i] << " C, " << co2Pressures[j] << " MPa";
}

TEST(Physics, BrineDensityRisesWithSalinityAtEveryNode) {
    // One plane holds 1088 entries, and the same n in two planes means the same temperature and
    // pressure. To find a reported node, n / 16 is the temperature index and n % 16 the pressure
    // index.
    constexpr std::size_t plane = 68 * 16;
    for (std::size_t i = 1; i < brineDensitySalinities.size(); ++i)
        for (std::size_t n = 0; n < plane; ++n)
            EXPECT_GT(brineDensityTable[n + plane * i], brineDensityTable[n + plane * (i - 1)])
                << brineDensitySalinities[i] << " ppm, node " << n;
}

// Salting out: less CO2 dissolves in saltier brine, strictly wherever any
// dissolves at the lower molality.
TEST(Physics, SolubilityFallsWithMolalityAtEveryNode) {
    // In this table the temperature index is n % 39 and the pressure index n / 39, because
    // temperature runs fastest.
    constexpr std::size_t plane = 66 * 39;
    for (std::size_t i = 1; i < co2SolubilityMolalities.size(); ++i)
        for (std::size_t n = 0; n < plane; ++n) {
            const double fresher = co2SolubilityTable[n + plane * (i - 1)];
            const double saltier = co2SolubilityTable[n + plane * i];
            // Once nothing dissolves, more salt must leave it at exactly 0. At 48 C and 0.1 MPa
            // the entry is positive at molality 0 and 0 at 1, which passes as a fall; from 1 to 2
            // the second branch applies.
            if (fresher > 0) {
                EXPECT_LT(saltier, fresher) << co2SolubilityMolalities[i] << " mol/kg, node " << n;
            } else {
                EXPECT_EQ(saltier, 0.0) << co2SolubilityMolalities[i] << " mol/kg, node " << n;
            }
        }
}

// Independent published values, each within the stated uncertainty of the
// correlation that the table follows there.
TEST(Physics, AgreeWithPublishedReferenceValues) {
    // All these points are nodes, so the cases test the table entries and not the blending between
    // them. The solubility reference scales the value per atm by the CO2 partial pressure: 0.0384
    // * 0.09766 / 0.101325 is about 0.0370 mol/kg.
    const struct {
        const char* what;
        double actual;
        double reference;
        double relativeTolerance;
    } cases[] = {
        // Span & Wagner (1996), uncertainty 0.03-0.05 % in density away from the critical point.
        {"CO2 density, 40 C, 10 MPa, 628.61 kg/m3", lookupCo2Density(10, 40), 628.61, 1e-3},
        {"CO2 density, 25 C, 1 atm, 1.808 kg/m3", lookupCo2Density(0.1, 25), 1.808, 1e-3},
        // Vesovic et al. (1990), zero-density viscosity 14.93 uPa s at 25 C, uncertainty 0.3 %.
        {"CO2 viscosity, 25 C, 1 atm", lookupCo2Viscosity(0.1, 25), 14.93e-6, 5e-3},
        // IAPWS-95 (Wagner & Pruss 2002): water at 4 and 25 C and 0.101325 MPa.
        {"water density, 4 C", lookupBrineDensity(0, 4, 0.10133), 999.975, 1e-5},
        {"water density, 25 C", lookupBrineDensity(0, 25, 0.10133), 997.047, 1e-5},
        // IAPWS 2008 (Huber et al. 2009): water at 20 C, 0.1 MPa, 1001.6 uPa s.
        {"water viscosity, 20 C", lookupBrineViscosity(0, 20, 0), 1.0016e-3, 2e-3},
        // Henry's law for CO2 in water at 20 C (Carroll, Slupsky & Mather 1991):
        // 0.0384 mol/kg per atm of CO2, at 0.1 MPa less 2.34 kPa water vapour.
        {"CO2 solubility, 20 C, 0.1 MPa", lookupCo2Solubility(0, 20, 0.1), 0.0384 * (0.1 - 0.00234) / 0.101325,
         0.03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT_NEAR takes an absolute bound, so the relative tolerance is multiplied by the
        // reference: 1e-3 of 628.61 allows about 0.63 kg/m3.
        EXPECT_NEAR(c.actual, c.reference, c.relativeTolerance * c.reference);
    }
}

}  // namespace
