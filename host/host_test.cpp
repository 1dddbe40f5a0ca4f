// The driver's own pieces: scenario files, sampling, result tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/command_line.h"
#include "host/journal.h"
#include "host/results.h"
#include "host/statistics.h"
#include "host/run_command.h"
#include "host/sampling.h"
#include "host/scenario.h"
#include "host/site.h"
#include "tests/testsupport.h"

namespace {

using host::P;

// The built-in text must equal examples/scenario.toml byte for byte, so an edit to one needs the
// same edit in the other. The second half is a round trip: the output of formatScenario is parsed
// again, and type, a, b and c must come back exactly equal, which holds only if the formatter
// writes enough digits to restore a double.
TEST(Scenario, BuiltInIsTheShippedFileAndWritesBackIdentically) {
    std::ifstream shipped(SEALFLOW_SOURCE_DIR "/examples/scenario.toml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    EXPECT_EQ(host::builtinScenarioText(), text);
    const host::Scenario builtin = host::builtinScenario();
    const host::Scenario again = host::parseScenario(host::formatScenario(builtin), "copy");
    for (int i = 0; i < host::parameterCount; ++i) {
        // Names the key in a failure, where the bare loop index would not tell which parameter
        // differs.
        SCOPED_TRACE(host::dottedKey(static_cast<P>(i)));
        EXPECT_EQ(again.values[i].type, builtin.values[i].type);
        EXPECT_EQ(again.values[i].a, builtin.values[i].a);
        EXPECT_EQ(again.values[i].b, builtin.values[i].b);
        EXPECT_EQ(again.values[i].c, builtin.values[i].c);
    }
}

// Only three keys are set. A choice written as text is held as a number like other parameters, so
// "let" reads back as 4, and the array of a distribution fills a, b and c in order, which puts the
// 4 of [1, 2, 4] in c. The duration stands for the keys that were left out.
TEST(Scenario, KeysLeftOutKeepTheBuiltInValues) {
    const host::Scenario s = host::parseScenario(
        "[run]\nrealizations = 7\n[two_phase]\nmodel = \"let\"\nentry_pressure = { triangular = [1, 2, 4] }\n", "f");
    EXPECT_EQ(s.realizations(), 7);
    EXPECT_EQ(s.fixedValue(P::relPermModel), 4);
    EXPECT_EQ(s[P::entryPressure].type, host::Distribution::triangular);
    EXPECT_EQ(s[P::entryPressure].c, 4);
    EXPECT_EQ(s.fixedValue(P::duration), host::builtinScenario().fixedValue(P::duration));
}

// One text that parseScenario must refuse. The message need only occur somewhere in the error, so
// a case may leave off the position or the end of the sentence.
struct BadFile {
    const char* text;
    const char* message;  // expected in the error, with file name and line
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// expected message; without it the struct would be printed as raw bytes.
void PrintTo(const BadFile& file, std::ostream* os) { *os << file.message; }

class BadScenario : public ::testing::TestWithParam<BadFile> {};

// FAIL is reached only if the text was accepted. It records the failure and returns instead of
// throwing, so the catch below does not see it.
TEST_P(BadScenario, NamesFileLineAndKey) {
    try {
        host::parseScenario(GetParam().text, "bad.toml");
        FAIL() << "accepted";
    } catch (const host::ScenarioError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenario,
    ::testing::Values(
        BadFile{"[run]\n\nrealizatons = 3\n", "bad.toml:3: run.realizatons: unknown key"},
        BadFile{"[sight]\nx = 1\n", "bad.toml:1: sight: unknown section"},
        BadFile{"seed = 3\n", "bad.toml:1: seed: unknown key"},
        BadFile{"[run]\nduration = \"long\"\n", "bad.toml:2: run.duration: must be a number"},
        BadFile{"[run]\nrealizations = 2.5\n", "bad.toml:2: run.realizations: must be a whole number"},
        BadFile{"[permeability]\nfractured = 1\n", "bad.toml:2: permeability.fractured: must be true or false"},
        BadFile{"[two_phase]\nmodel = \"corey\"\n", "bad.toml:2: two_phase.model: \"corey\" is not one of"},
        BadFile{"[permeability]\nporosity = 1.5\n", "bad.toml:2: permeability.porosity: 1.5 is outside its range [0, 1]"},
        BadFile{"[permeability]\nmean = 0\n", "permeability.mean: 0 is outside its range (0, 1e+05] mD"},
        BadFile{"[site]\nsalinity = nan\n", "bad.toml:2: site.salinity: nan is outside"},
        BadFile{"[run]\nduration = { uniform = [1, 2] }\n", "run.duration: must be a number; it cannot vary"},
        BadFile{"[site]\nsalinity = { normal = [1, 2] }\n", "site.salinity: unknown distribution \"normal\""},
        BadFile{"[site]\nsalinity = { uniform = [1] }\n", "site.salinity: uniform takes an array of 2 numbers"},
        BadFile{"[site]\nsalinity = { uniform = [2, 1] }\n", "site.salinity: uniform bounds must ascend"},
        BadFile{"[site]\nsalinity = { uniform = [1, 90000] }\n", "site.salinity: 90000 is outside its range"},
        BadFile{"[permeability]\nmean = { loguniform = [0, 1] }\n", "permeability.mean: 0 is outside"},
        BadFile{"[run]\ntime_step = 80.0\n", "bad.toml:2: run.time_step: longer than run.duration"},
        BadFile{"[two_phase]\nresidual_brine_saturation = 0.5\nresidual_co2_saturation = 0.6\n",
                "bad.toml:3: two_phase.residual_co2_saturation: the two residual saturations"},
        BadFile{"[injector]\nx = 20000.0\n", "bad.toml:2: injector.x: outside the grid"},
        BadFile{"[site]\nseal_base_depth = 5900.0\n", "bad.toml:2: site.seal_base_depth: pressure at the base"},
        BadFile{"[site]\ngeothermal_gradient = 0.2\n", "bad.toml:2: site.geothermal_gradient: the seal would be hotter"},
        BadFile{"[fractures]\ndensity_mode = 1e-5\n", "bad.toml:2: fractures.density_mode: below fractures.density_min"},
        BadFile{"[run]\nrealizations = \n", "bad.toml:2: "},
        BadFile{"[reservoir]\nstates = \"none.nc\"\n", "bad.toml:2: reservoir.states: \"none.nc\": no such file"},
        BadFile{"[reservoir]\n\nfile = \"a.nc\"\n", "bad.toml:3: reservoir.file: unknown key"},
        BadFile{"[reservoir]\nstates = 3\n", "bad.toml:2: reservoir.states: must be a file name or a list"},
        BadFile{"[reservoir]\nstates = []\n", "bad.toml:2: reservoir.states: must be a file name or a list"},
        BadFile{"reservoir = \"a.nc\"\n", "bad.toml:1: reservoir: must be a table of keys"}));

// Relative names in reservoir.states are resolved against the folder of the scenario file, not the
// working directory: a.nc in study/s.toml becomes study/a.nc below the test directory. Paths
// compare element by element, so runs/../runs/b.nc equals the expected path only once it is
// normalized.
TEST(Scenario, StatesFilesAreFoundBesideTheScenarioAndWrittenBack) {
    testsupport::ScopedWorkingDirectory dir;
    std::filesystem::create_directories("study/runs");
    // Empty files are enough here: loading asks that a named file exists, and these are not opened
    // as NetCDF.
    for (const char* file : {"study/a.nc", "study/runs/b.nc"}) std::ofstream{file};
    const std::filesystem::path a = dir.path() / "study/a.nc", b = dir.path() / "study/runs/b.nc";
    const std::pair<const char*, std::vector<std::filesystem::path>> cases[] = {
        {"[reservoir]\nstates = \"a.nc\"\n", {a}},
        {"[reservoir]\nstates = [\"a.nc\", \"runs/../runs/b.nc\"]\n", {a, b}},
    };
    for (const auto& [text, files] : cases) {
        std::ofstream("study/s.toml", std::ios::trunc) << text;
        const host::Scenario s = host::loadScenario("study/s.toml");
        EXPECT_EQ(s.statesFiles, files) << text;
        EXPECT_EQ(s.statesLine, 2);
        // The scenario as run names the files wherever it is read from.
        std::filesystem::create_directories("elsewhere");
        // The folder elsewhere holds no .nc file, so names written back as first typed, such as
        // a.nc, would make the second load fail.
        std::ofstream("elsewhere/again.toml") << host::formatScenario(s);
        EXPECT_EQ(host::loadScenario("elsewhere/again.toml").statesFiles, files) << host::formatScenario(s);
    }
}

TEST(Scenario, MissingFileIsAnError) {
    EXPECT_THROW(host::loadScenario("no/such/scenario.toml"), host::ScenarioError);
}

// A duration that is no multiple of the step ends in a shorter step: 10 in steps of 3 takes 4
// steps, which end at 3, 6, 9 and then 10, not 12.
TEST(Scenario, StepsEndExactlyAtTheDuration) {
    host::Scenario s = host::builtinScenario();
    // Member a holds the value of a fixed parameter. Setting it directly goes past the parser and
    // its checks, so a test has to keep the step below the duration itself.
    s[P::duration].a = 10;
    s[P::timeStep].a = 3;
    ASSERT_EQ(host::stepCount(s), 4);
    EXPECT_EQ(host::stepTime(s, 3), 9);
    EXPECT_EQ(host::stepTime(s, 4), 10);
    s[P::timeStep].a = 0.1;
    s[P::duration].a = 1;
    EXPECT_EQ(host::stepCount(s), 10);  // 1 / 0.1 is 10 up to rounding
}

// One path that loadScenario must refuse. Since make is a callable, the file is created in the
// test body, when the fixture's working directory is in place, and not while the table of cases is
// built.
struct UnusableFile {
    const char* name;
    std::function<std::string()> make;  // creates the file, returns its path
    const char* reason;
};

// Prints the short case name, as a std::function has no readable form of its own.
void PrintTo(const UnusableFile& f, std::ostream* os) { *os << f.name; }

// GoogleTest builds a new fixture for each case, so dir_ is set up before make runs. Three cases
// use the same name s.toml for a folder, a pipe and a large file, and would collide in a shared
// directory.
class UnusableScenarioFile : public ::testing::TestWithParam<UnusableFile> {
protected:
    testsupport::ScopedWorkingDirectory dir_;
};

// Refused from its type and size alone: none of these is read (reading the
// device or the pipe would never end).
TEST_P(UnusableScenarioFile, IsRefusedWithTheReason) {
    const std::string file = GetParam().make();
    try {
        host::loadScenario(file);
        FAIL() << "accepted";
    } catch (const host::ScenarioError& e) {
        // Compares the whole message, unlike BadScenario: the path as it was given, a fixed phrase
        // and the reason.
        EXPECT_EQ(std::string(e.what()), file + ": cannot use it as a scenario file: " + GetParam().reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableScenarioFile,
    ::testing::Values(
        UnusableFile{"folder",
                     [] {
                         std::filesystem::create_directory("s.toml");
                         return "s.toml";
                     },
                     "it is a folder, not a file"},
        UnusableFile{"device", [] { return "/dev/zero"; }, "it is a device, not a regular file"},
        UnusableFile{"fifo",
                     [] {
                         ::mkfifo("s.toml", 0600);
                         return "s.toml";
                     },
                     "it is a named pipe (FIFO), not a regular file"},
        UnusableFile{"over_16_MiB",
                     [] {
                         std::ofstream("s.toml") << "[run]\n";
                         // Extends the file to 17 * 1048576 = 17825792 bytes, the number in the
                         // reason, without writing them one by one. The limit of 16 MiB is
                         // 16777216 bytes.
                         std::filesystem::resize_file("s.toml", 17 << 20);
                         return "s.toml";
                     },
                     "it is 17825792 bytes, larger than the 16 MiB a scenario file may have"},
        UnusableFile{"missing", [] { return "no/such/s.toml"; }, "No such file or directory"}),
    [](const auto& tc) { return std::string(tc.param.name); });

// The only key stands behind a comment line of 300000 characters, so a reader that stopped at the
// end of a fixed buffer would lose realizations = 3 without any syntax error.
TEST(Scenario, LongFileIsReadToItsEnd) {
    testsupport::ScopedWorkingDirectory dir;
    std::ofstream("s.toml") << std::string(300000, '#') << "\n[run]\nrealizations = 3\n";
    EXPECT_EQ(host::loadScenario("s.toml").realizations(), 3);
}

// Sampling one number twice must give identical results, with nothing carried over from the call
// before. Shards and threads depend on this: realization 5 has the same values whichever process
// or thread draws it, and whatever was drawn earlier.
TEST(Sampling, RealizationsDependOnSeedAndNumberOnly) {
    const host::Scenario s = host::builtinScenario();
    const host::Realization a = host::sampleRealization(s, 5);
    const host::Realization b = host::sampleRealization(s, 5);
    const host::Realization c = host::sampleRealization(s, 6);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.thickness, b.thickness);
    EXPECT_EQ(a.matrixPermeability, b.matrixPermeability);
    EXPECT_NE(a[P::permeabilityMean], c[P::permeabilityMean]);
    EXPECT_NE(a.thickness, c.thickness);
    // A parameter's draw does not move when another parameter becomes fixed.
    host::Scenario fixedSalinity = s;
    // It is the entry pressure that becomes fixed here, with the value 1. If the parameters took
    // their numbers in turn from one shared stream, a parameter that no longer draws would shift
    // bcLambda.
    fixedSalinity[P::entryPressure] = host::Distribution{};
    fixedSalinity[P::entryPressure].a = 1;
    EXPECT_EQ(host::sampleRealization(fixedSalinity, 5)[P::bcLambda], a[P::bcLambda]);
}

// The statesFile of a realization is an index into statesFiles and stays 0 when no files are
// listed. Choosing it must not use up random numbers that other values are drawn from, or adding
// an ensemble would change a study's other inputs.
TEST(Sampling, StatesFileIsDrawnApartFromEveryOtherValue) {
    const host::Scenario plain = host::builtinScenario();
    host::Scenario ensemble = plain;
    ensemble.statesFiles = {"a.nc", "b.nc", "c.nc"};
    int counts[3] = {0, 0, 0};
    for (int n = 1; n <= 300; ++n) {
        const host::Realization r = host::sampleRealization(ensemble, n);
        ASSERT_GE(r.statesFile, 0);
        ASSERT_LT(r.statesFile, 3);
        ++counts[r.statesFile];
        // The value-by-value comparison covers realizations 1 to 3; the counting goes on to 300.
        if (n <= 3) {
            const host::Realization before = host::sampleRealization(plain, n);
            EXPECT_EQ(r.value, before.value);
            EXPECT_EQ(r.thickness, before.thickness);
            EXPECT_EQ(r.matrixPermeability, before.matrixPermeability);
            EXPECT_EQ(before.statesFile, 0);
        }
    }
    // An even choice gives 300 / 3 = 100 for each file, with a standard deviation of sqrt(300 *
    // 1/3 * 2/3), about 8.2, so the tolerance of 30 is more than three of them.
    for (int count : counts) EXPECT_NEAR(count, 100, 30);
}

// Bounds are checked for each draw, the mean only for uniform and triangular. The triangle 3, 3, 3
// has no width: a sampler that divided zero by zero there would return nan, which fails ASSERT_GE
// because comparisons with nan are false.
TEST(Sampling, DrawsStayInsideTheirDistributions) {
    using D = host::Distribution;
    for (const D& d : {D{D::uniform, 2, 5, 0}, D{D::loguniform, 1e-4, 1e-2, 0}, D{D::triangular, 1, 2, 6},
                       D{D::triangular, 3, 3, 3}}) {
        host::RandomStream stream(42);
        double sum = 0;
        for (int i = 0; i < 20000; ++i) {
            const double v = host::sample(d, stream);
            ASSERT_GE(v, d.lowest());
            ASSERT_LE(v, d.highest());
            sum += v;
        }
        if (d.type == D::uniform) {
            // The mean of 2 to 5 is 3.5. The standard deviation is 3 / sqrt(12) = 0.87, so the
            // mean of 20000 draws scatters by about 0.006, well below 0.05.
            EXPECT_NEAR(sum / 20000, 3.5, 0.05);
        }
        if (d.type == D::triangular) {
            // For 1, 2, 6 the mean is 9 / 3 = 3, and the triangle without width gives 3 as well.
            EXPECT_NEAR(sum / 20000, (d.a + d.b + d.c) / 3, 0.05);
        }
    }
}

// The field is stored row by row, gridSide values to a row. The radius is a half-width in cells,
// so a smoothed cell draws on 2r+1 cells in a direction and shares 2r of them with its neighbour:
// for radius 3 the expected correlation is 1 - 1/7 = 0.857.
TEST(Sampling, CorrelatedFieldKeepsUnitVarianceAndIsSmooth) {
    for (int radius : {0, 3, 10}) {
        SCOPED_TRACE(radius);
        host::RandomStream stream(7);
        const std::vector<double> z = host::gaussianField(stream, radius);
        double sum = 0, squares = 0, neighbours = 0;
        for (int c = 0; c < host::cellCount; ++c) {
            sum += z[c];
            squares += z[c] * z[c];
            // Leaves out the last cell of a row, whose successor in memory starts the next row,
            // and so also keeps c + 1 inside the vector. One pair per row is missing, hence the
            // divisor cellCount - gridSide below.
            if (c % host::gridSide + 1 < host::gridSide) neighbours += z[c] * z[c + 1];
        }
        const double variance = squares / host::cellCount - std::pow(sum / host::cellCount, 2);
        // With radius 10 far fewer cells are independent of each other, so the variance of a
        // single field strays further from 1 and gets the wider tolerance.
        EXPECT_NEAR(variance, 1.0, radius == 10 ? 0.5 : 0.1);
        // Correlation of horizontal neighbours: 0 for white noise, 1 - 1/(2r+1) smoothed.
        const double correlation = neighbours / (host::cellCount - host::gridSide) / (squares / host::cellCount);
        EXPECT_NEAR(correlation, radius == 0 ? 0.0 : 1.0 - 1.0 / (2 * radius + 1), 0.1);
    }
    // A first argument of 0 means no smoothing, and a very large one is held at 49: 1e6 / 100
    // alone would ask for thousands of cells.
    EXPECT_EQ(host::smoothingRadius(800, 100), 4);
    EXPECT_EQ(host::smoothingRadius(0, 100), 0);
    EXPECT_EQ(host::smoothingRadius(1e6, 100), 49);
}

// The position is p * (n - 1), counted from 0. For four values and p = 0.1 it is 0.3, three tenths
// of the way from 1 to 2, hence 1.3; for p = 0.9 it is 2.7, hence 3.7. A single value is its own
// percentile.
TEST(Statistics, PercentilesInterpolateBetweenOrderStatistics) {
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.1), 1.3);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ(host::percentile({5}, 0.9), 5);
    // By selection, from values in any order: the same bits.
    for (double p : {0.1, 0.5, 0.9, 1.0}) {
        // The values hold a duplicate, a negative and a tiny number. With p = 1.0 the position is
        // 6, the last of seven, where no higher value is left to interpolate towards. Both vectors
        // are made anew for each p, so the order one call leaves behind cannot affect the next.
        std::vector<double> shuffled = {7, -1, 3.5, 3.5, 1e-300, 42, 0};
        std::vector<double> sorted = shuffled;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(host::selectedPercentile(shuffled, p), host::percentile(sorted, p)) << p;
    }
}

// Known answers: equal values have no error and intervals of zero width; for
// 1..n the interval ranks are the order statistics themselves, and those of
// the median for n = 100 are the 40th and 61st (binomial tables); too few
// values give no 95 % interval.
TEST(Statistics, MeanErrorAndPercentileIntervals) {
    // 7.25 and the sum 362.5 are exact in binary, so the mean and the zero error can be compared
    // without a tolerance.
    std::vector<double> equal(50, 7.25);
    const host::Description e = host::describe(equal, host::intervalsFor(equal.size()));
    EXPECT_EQ(e.mean, 7.25);
    EXPECT_EQ(e.meanStderr, 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(e.low[i], 7.25);
        EXPECT_EQ(e.high[i], 7.25);
    }

    std::vector<double> uniform;
    // Filled in descending order, so describe cannot pass by relying on sorted input.
    for (int v = 100; v >= 1; --v) uniform.push_back(v);
    const host::Description u = host::describe(uniform, host::intervalsFor(uniform.size()));
    EXPECT_DOUBLE_EQ(u.mean, 50.5);
    // That is sqrt(10100 / 12) = 29.01 divided by sqrt(100), about 2.90.
    EXPECT_NEAR(u.meanStderr, std::sqrt(100 * 101 / 12.0 / 100), 1e-12);  // sd of 1..n is sqrt(n (n + 1) / 12)
    EXPECT_EQ(u.low[1], 40);
    EXPECT_EQ(u.high[1], 61);
    EXPECT_LT(u.low[0], u.percentile[0]);
    EXPECT_GT(u.high[2], u.percentile[2]);

    // Ranks count from 1, and 0, 0 means that no interval exists. With 5 values even the span from
    // smallest to largest covers the median with probability 1 - 2/32 = 0.9375, short of 0.95.
    // With 20 values and p = 0.9 the largest value lies below the percentile with probability
    // 0.9^20, about 0.12, so no upper rank is high enough.
    const struct {
        std::size_t n;
        double p;
        std::size_t low, high;
    } ranks[] = {{100, 0.5, 40, 61}, {1000, 0.9, 881, 919}, {20, 0.5, 6, 15}, {5, 0.5, 0, 0}, {20, 0.9, 0, 0}};
    for (const auto& c : ranks) {
        const host::RankInterval r = host::percentileInterval(c.n, c.p);
        EXPECT_EQ(r.low, c.low) << c.n << " " << c.p;
        EXPECT_EQ(r.high, c.high) << c.n << " " << c.p;
    }
    std::vector<double> few = {1, 2, 3};
    // A missing interval leaves describe as nan, so it cannot be mistaken for a bound of 0.
    EXPECT_TRUE(std::isnan(host::describe(few, host::intervalsFor(3)).low[1]));
}

// Makes one record per number, in the order given. The values are hard to carry through text:
// thirds and sevenths without a short decimal form, magnitudes near 1e-300 and 3e20. The numbers
// must not include 0, which would make 3e20 / r infinite.
std::vector<host::RealizationRecord> records(std::vector<int> realizations, int steps, int cells) {
    std::vector<host::RealizationRecord> out;
    for (int r : realizations) {
        host::RealizationRecord rec;
        rec.realization = r;
        rec.co2Density = 600 + r;
        for (int k = 0; k < steps; ++k) {
            rec.brineFlow.push_back(0.1 * r + k / 3.0);
            rec.co2Flow.push_back(-1e-300 * r);
            rec.cumulativeBrine.push_back(1.0 / 7 * r * k);
            rec.cumulativeCo2.push_back(3e20 / r);
        }
        for (int c = 0; c < cells; ++c) {
            rec.cellBrine.push_back(c * 0.5 + r);
            rec.cellCo2.push_back(c % 3 == 0 ? 0.0 : 1.0 / (c + r));
        }
        // One bit per cell, rounded up to whole bytes: 10 cells take (10 + 7) / 8 = 2 bytes, and 0
        // cells take none.
        rec.co2Leaks.assign(static_cast<std::size_t>((cells + 7) / 8), 0x5a);
        out.push_back(rec);
    }
    return out;
}

// The steps and cells must be those passed to records(), as they give the lengths of a record's
// arrays. With cellRealizations equal to count, the whole range carries cell data.
host::JournalIdentity identity(int first, int count, int steps, int cells) {
    host::JournalIdentity id;
    id.scenarioDigest = "sha256:abc";
    id.seed = 5;
    id.first = first;
    id.count = count;
    id.steps = steps;
    id.cells = cells;
    id.cellRealizations = count;
    return id;
}

// The range is 2 to 9, and the records are appended as 9, 2, 3, the way threads may finish them.
// The time-series file must list them in ascending order whatever the order in the journal.
TEST(Journal, RecordsReadBackBitForBitThroughTheTimeSeriesFile) {
    testsupport::ScopedWorkingDirectory dir;
    const std::vector<double> times = {0.5, 1, 1.5};
    const auto written = records({9, 2, 3}, 3, 10);
    {
        host::Journal j = host::Journal::create("j", identity(2, 8, 3, 10));
        for (const auto& r : written) j.append(r);
        host::writeTimeSeries(j, times, "t.csv");
        host::RealizationRecord back;
        // Finds the record by its realization number and not by its place; its density is 600 + 9.
        j.read(9, back);
        EXPECT_EQ(back.cellBrine, written[0].cellBrine);
        EXPECT_EQ(back.cellCo2, written[0].cellCo2);
        EXPECT_EQ(back.co2Leaks, written[0].co2Leaks);
        EXPECT_EQ(back.co2Density, 609);
    }
    // The comparisons below use exact equality on doubles that went through decimal text, so they
    // fail if the writer drops a digit that matters.
    const host::TimeSeries read = host::readTimeSeries("t.csv");
    EXPECT_EQ(read.times, times);
    ASSERT_EQ(read.rows.size(), 3u);
    const int order[] = {1, 2, 0};  // realizations ascending: 2, 3, 9
    for (size_t i = 0; i < 3; ++i) {
        const host::RealizationRecord& w = written[static_cast<size_t>(order[i])];
        EXPECT_EQ(read.rows[i].realization, w.realization);
        EXPECT_EQ(read.rows[i].brineFlow, w.brineFlow);
        EXPECT_EQ(read.rows[i].co2Flow, w.co2Flow);
        EXPECT_EQ(read.rows[i].cumulativeBrine, w.cumulativeBrine);
        EXPECT_EQ(read.rows[i].cumulativeCo2, w.cumulativeCo2);
    }
}

// A run killed while it wrote a record leaves it torn at any byte: the
// journal keeps the whole records before it and cuts the rest off.
TEST(Journal, TornLastRecordIsDroppedAndOtherStudiesAreRefused) {
    testsupport::ScopedWorkingDirectory dir;
    const auto written = records({1, 2, 3}, 4, 16);
    std::uintmax_t twoRecords = 0, full = 0;
    {
        host::Journal j = host::Journal::create("j", identity(1, 3, 4, 16));
        j.append(written[0]);
        j.append(written[1]);
        // Marks where the third record begins. This needs append to have handed its bytes to the
        // file system when it returns, not only when the journal is closed.
        twoRecords = std::filesystem::file_size("j");
        j.append(written[2]);
        full = std::filesystem::file_size("j");
    }
    std::ifstream in("j", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The cuts fall one byte into the third record, eight bytes in, well inside it and one byte
    // before its end.
    for (std::uintmax_t cut : {twoRecords + 1, twoRecords + 8, twoRecords + 100, full - 1}) {
        std::ofstream("torn", std::ios::binary | std::ios::trunc) << bytes.substr(0, cut);
        host::Journal j = host::Journal::resume("torn", identity(1, 3, 4, 16));
        EXPECT_EQ(j.held(), 2) << cut;
        EXPECT_FALSE(j.has(3));
        // A cut at twoRecords + 8 must report 8 dropped bytes. The file itself must shrink too, so
        // that the next append starts at a record boundary and not behind the torn bytes.
        EXPECT_EQ(j.droppedBytes(), static_cast<std::int64_t>(cut - twoRecords));
        EXPECT_EQ(std::filesystem::file_size("torn"), twoRecords);
        j.append(written[2]);  // the resumed run writes it again
    }
    // Opens the file from the last cut again: after the repair and the new append it must read as
    // three whole records.
    EXPECT_EQ(host::Journal::resume("torn", identity(1, 3, 4, 16)).held(), 3);
    // A flipped bit inside the last record is caught by its checksum.
    std::string flipped = bytes;
    // The byte lies 20 before the end, inside the third record. Changing one bit leaves the length
    // as it was, so a check of sizes alone would not notice it.
    flipped[static_cast<size_t>(full) - 20] ^= 4;
    std::ofstream("flipped", std::ios::binary | std::ios::trunc) << flipped;
    EXPECT_EQ(host::Journal::resume("flipped", identity(1, 3, 4, 16)).held(), 2);

    // Each identity differs from the journal's in a single field. Resuming under it would mix
    // realizations of two studies in one file.
    host::JournalIdentity otherSeed = identity(1, 3, 4, 16);
    otherSeed.seed = 6;
    host::JournalIdentity otherScenario = identity(1, 3, 4, 16);
    otherScenario.scenarioDigest = "sha256:def";
    EXPECT_THROW(host::Journal::resume("j", otherSeed), host::JournalMismatch);
    EXPECT_THROW(host::Journal::resume("j", otherScenario), host::JournalMismatch);
    std::ofstream("junk") << "not a journal";
    EXPECT_THROW(host::Journal::resume("junk", identity(1, 3, 4, 16)), host::JournalError);
}

// Takes a genuine header and first row from writeTimeSeries, so that each case below differs from
// a valid file in the one point it tests.
TEST(Results, ReadingRejectsForeignOrDamagedFiles) {
    testsupport::ScopedWorkingDirectory dir;
    {
        host::Journal j = host::Journal::create("j", identity(1, 2, 2, 0));
        for (const auto& r : records({1, 2}, 2, 0)) j.append(r);
        host::writeTimeSeries(j, {1, 2}, "t.csv");
    }
    std::ifstream in("t.csv");
    std::string header, first;
    std::getline(in, header);
    std::getline(in, first);
    const std::pair<std::string, std::string> cases[] = {
        {"a,b\n", "t2.csv:1: not a time-series file"},
        {header + "\n" + first + "\n1,2,x,4,5,6\n", "t2.csv:3: bad number \"x\""},
        {header + "\n" + first + "\n1,2,3\n", "t2.csv:3: expected 6 fields"},
        {header + "\n2,1,0,0,0,0\n1,1,0,0,0,0\n", "t2.csv:3: realizations out of order"},
        {header + "\n1,1,0,0,0,0\n2,2,0,0,0,0\n", "realization 2 has other times"},
    };
    for (const auto& [text, message] : cases) {
        std::ofstream("t2.csv", std::ios::trunc) << text;
        try {
            host::readTimeSeries("t2.csv");
            // Unlike FAIL, this does not return, so the remaining cases still run.
            ADD_FAILURE() << "accepted " << text;
        } catch (const host::ResultsError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

// A shard is two runs of digits with one colon between them, and both numbers are at least 1:
// 11:10 stands for realizations 11 to 20. Signs, spaces and fractions are refused even where a
// lenient number parser would skip or cut them.
TEST(Options, WholeNumbersAndShardsAreTakenOnlyAsTyped) {
    int first = 0, count = 0;
    EXPECT_TRUE(host::parseShard("11:10", first, count));
    EXPECT_EQ(first, 11);
    EXPECT_EQ(count, 10);
    for (const char* bad : {"10", "0:5", "3:0", "-1:4", "a:b", "1:2:3", "1.5:2", ":4", "4:", " 1:2", "+1:2"})
        EXPECT_FALSE(host::parseShard(bad, first, count)) << bad;
    EXPECT_EQ(host::parseWholeNumber("007", 0, 10), 7);
    // A refused text gives an empty result, which differs from the number 0. The twenty nines do
    // not fit in 64 bits and must be refused, not wrapped, and 1e3 is refused although its value
    // is whole.
    for (const char* bad : {"-1", "abc", "", "1e3", "99999999999999999999", " 5"})
        EXPECT_FALSE(host::parseWholeNumber(bad, 0, 1000)) << bad;
}

}  // namespace
