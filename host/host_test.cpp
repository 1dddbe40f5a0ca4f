// The driver's own pieces: scenario files, sampling, result tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "host/results.h"
#include "host/run_command.h"
#include "host/sampling.h"
#include "host/scenario.h"
#include "host/site.h"
#include "tests/testsupport.h"

namespace {

using host::P;

TEST(Scenario, BuiltInIsTheShippedFileAndWritesBackIdentically) {
    std::ifstream shipped(SEALFLOW_SOURCE_DIR "/examples/scenario.toml", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    EXPECT_EQ(host::builtinScenarioText(), text);
    const host::Scenario builtin = host::builtinScenario();
    const host::Scenario again = host::parseScenario(host::formatScenario(builtin), "copy");
    for (int i = 0; i < host::parameterCount; ++i) {
        SCOPED_TRACE(host::dottedKey(static_cast<P>(i)));
        EXPECT_EQ(again.values[i].type, builtin.values[i].type);
        EXPECT_EQ(again.values[i].a, builtin.values[i].a);
        EXPECT_EQ(again.values[i].b, builtin.values[i].b);
        EXPECT_EQ(again.values[i].c, builtin.values[i].c);
    }
}

TEST(Scenario, KeysLeftOutKeepTheBuiltInValues) {
    const host::Scenario s = host::parseScenario(
        "[run]\nrealizations = 7\n[two_phase]\nmodel = \"let\"\nentry_pressure = { triangular = [1, 2, 4] }\n", "f");
    EXPECT_EQ(s.realizations(), 7);
    EXPECT_EQ(s.fixedValue(P::relPermModel), 4);
    EXPECT_EQ(s[P::entryPressure].type, host::Distribution::triangular);
    EXPECT_EQ(s[P::entryPressure].c, 4);
    EXPECT_EQ(s.fixedValue(P::duration), host::builtinScenario().fixedValue(P::duration));
}

struct BadFile {
    const char* text;
    const char* message;  // expected in the error, with file name and line
};

void PrintTo(const BadFile& file, std::ostream* os) { *os << file.message; }

class BadScenario : public ::testing::TestWithParam<BadFile> {};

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

TEST(Scenario, StatesFilesAreFoundBesideTheScenarioAndWrittenBack) {
    testsupport::ScopedWorkingDirectory dir;
    std::filesystem::create_directories("study/runs");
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
        std::ofstream("elsewhere/again.toml") << host::formatScenario(s);
        EXPECT_EQ(host::loadScenario("elsewhere/again.toml").statesFiles, files) << host::formatScenario(s);
    }
}

TEST(Scenario, MissingFileIsAnError) {
    EXPECT_THROW(host::loadScenario("no/such/scenario.toml"), host::ScenarioError);
}

TEST(Scenario, StepsEndExactlyAtTheDuration) {
    host::Scenario s = host::builtinScenario();
    s[P::duration].a = 10;
    s[P::timeStep].a = 3;
    ASSERT_EQ(host::stepCount(s), 4);
    EXPECT_EQ(host::stepTime(s, 3), 9);
    EXPECT_EQ(host::stepTime(s, 4), 10);
    s[P::timeStep].a = 0.1;
    s[P::duration].a = 1;
    EXPECT_EQ(host::stepCount(s), 10);  // 1 / 0.1 is 10 up to rounding
}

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
    fixedSalinity[P::entryPressure] = host::Distribution{};
    fixedSalinity[P::entryPressure].a = 1;
    EXPECT_EQ(host::sampleRealization(fixedSalinity, 5)[P::bcLambda], a[P::bcLambda]);
}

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
        if (n <= 3) {
            const host::Realization before = host::sampleRealization(plain, n);
            EXPECT_EQ(r.value, before.value);
            EXPECT_EQ(r.thickness, before.thickness);
            EXPECT_EQ(r.matrixPermeability, before.matrixPermeability);
            EXPECT_EQ(before.statesFile, 0);
        }
    }
    for (int count : counts) EXPECT_NEAR(count, 100, 30);
}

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
            EXPECT_NEAR(sum / 20000, 3.5, 0.05);
        }
        if (d.type == D::triangular) {
            EXPECT_NEAR(sum / 20000, (d.a + d.b + d.c) / 3, 0.05);
        }
    }
}

TEST(Sampling, CorrelatedFieldKeepsUnitVarianceAndIsSmooth) {
    for (int radius : {0, 3, 10}) {
        SCOPED_TRACE(radius);
        host::RandomStream stream(7);
        const std::vector<double> z = host::gaussianField(stream, radius);
        double sum = 0, squares = 0, neighbours = 0;
        for (int c = 0; c < host::cellCount; ++c) {
            sum += z[c];
            squares += z[c] * z[c];
            if (c % host::gridSide + 1 < host::gridSide) neighbours += z[c] * z[c + 1];
        }
        const double variance = squares / host::cellCount - std::pow(sum / host::cellCount, 2);
        EXPECT_NEAR(variance, 1.0, radius == 10 ? 0.5 : 0.1);
        // Correlation of horizontal neighbours: 0 for white noise, 1 - 1/(2r+1) smoothed.
        const double correlation = neighbours / (host::cellCount - host::gridSide) / (squares / host::cellCount);
        EXPECT_NEAR(correlation, radius == 0 ? 0.0 : 1.0 - 1.0 / (2 * radius + 1), 0.1);
    }
    EXPECT_EQ(host::smoothingRadius(800, 100), 4);
    EXPECT_EQ(host::smoothingRadius(0, 100), 0);
    EXPECT_EQ(host::smoothingRadius(1e6, 100), 49);
}

TEST(Results, PercentilesInterpolateBetweenOrderStatistics) {
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.1), 1.3);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(host::percentile({1, 2, 3, 4}, 0.9), 3.7);
    EXPECT_DOUBLE_EQ(host::percentile({5}, 0.9), 5);
    const host::Summary s = host::summarize({4, 1, 3, 2});
    EXPECT_DOUBLE_EQ(s.mean, 2.5);
    EXPECT_DOUBLE_EQ(s.p50, 2.5);
}

host::TimeSeries series(std::vector<int> realizations, std::vector<double> times) {
    host::TimeSeries t;
    t.times = times;
    for (int r : realizations) {
        host::SeriesRow row{r, {}, {}, {}, {}};
        for (size_t k = 0; k < times.size(); ++k) {
            row.brineFlow.push_back(0.1 * r + static_cast<double>(k) / 3);
            row.co2Flow.push_back(-1e-300 * r);
            row.cumulativeBrine.push_back(1.0 / 7 * r * static_cast<double>(k));
            row.cumulativeCo2.push_back(3e20 / r);
        }
        t.rows.push_back(row);
    }
    return t;
}

TEST(Results, TimeSeriesReadsBackBitForBit) {
    testsupport::ScopedWorkingDirectory dir;
    const host::TimeSeries written = series({2, 3, 9}, {0.5, 1, 1.5});
    host::writeTimeSeries(written, "t.csv");
    const host::TimeSeries read = host::readTimeSeries("t.csv");
    EXPECT_EQ(read.times, written.times);
    ASSERT_EQ(read.rows.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(read.rows[i].realization, written.rows[i].realization);
        EXPECT_EQ(read.rows[i].brineFlow, written.rows[i].brineFlow);
        EXPECT_EQ(read.rows[i].co2Flow, written.rows[i].co2Flow);
        EXPECT_EQ(read.rows[i].cumulativeBrine, written.rows[i].cumulativeBrine);
        EXPECT_EQ(read.rows[i].cumulativeCo2, written.rows[i].cumulativeCo2);
    }
}

TEST(Results, ReadingRejectsForeignOrDamagedFiles) {
    testsupport::ScopedWorkingDirectory dir;
    host::writeTimeSeries(series({1, 2}, {1, 2}), "t.csv");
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
            ADD_FAILURE() << "accepted " << text;
        } catch (const host::ResultsError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(Results, MergeOrdersRealizationsAndRefusesOverlapsAndOtherTimes) {
    const host::TimeSeries merged = host::mergeSeries({series({4, 5}, {1, 2}), series({1, 2}, {1, 2})}, {"a", "b"});
    ASSERT_EQ(merged.rows.size(), 4u);
    EXPECT_EQ(merged.rows[0].realization, 1);
    EXPECT_EQ(merged.rows[3].realization, 5);
    EXPECT_THROW(host::mergeSeries({series({1, 2}, {1, 2}), series({2, 3}, {1, 2})}, {"a", "b"}), host::ResultsError);
    EXPECT_THROW(host::mergeSeries({series({1}, {1, 2}), series({2}, {1, 3})}, {"a", "b"}), host::ResultsError);
}

TEST(Options, ShardsAreTwoWholeNumbers) {
    int first = 0, count = 0;
    EXPECT_TRUE(host::parseShard("11:10", first, count));
    EXPECT_EQ(first, 11);
    EXPECT_EQ(count, 10);
    for (const char* bad : {"10", "0:5", "3:0", "-1:4", "a:b", "1:2:3", "1.5:2", ":4", "4:"})
        EXPECT_FALSE(host::parseShard(bad, first, count)) << bad;
}

}  // namespace
