// The driver end to end: sealhost's run and merge commands over the real
// plug-ins (and over a spy plug-in that records every call it receives).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include <netcdf.h>

#include "host/commands/exit_codes.h"
#include "host/geo/crs.h"
#include "host/geo/geotiff_writer.h"
#include "host/geo/map_reader.h"
#include "host/geo/test_support.h"
#include "host/commands/merge_command.h"
#include "host/commands/run_command.h"
#include "host/results/series_tables.h"
#include "host/results/timeseries_netcdf.h"
#include "host/study/scenario.h"
#include "host/study/realization.h"
#include "pluginhost/plugin_loader.h"
#include "tests/states_file_writer.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Six realizations of four yearly steps on a uniform seal; only the
// pressure build-up varies between realizations.
constexpr const char* smallScenario = R"(
[run]
realizations = 6
seed = 11
duration = 4.0
time_step = 1.0
report_interval = 2

[site]
cell_size = 100.0
seal_base_depth = 1200.0
salinity = 35000.0
brine_density = 1025.0
surface_temperature = 12.0
geothermal_gradient = 0.03

[thickness]
mean = 30.0
sd = 0.0

[permeability]
mean = 0.01
log10_sd = 0.0

[two_phase]
model = "brooks-corey"
residual_brine_saturation = 0.3
residual_co2_saturation = 0.1
entry_pressure = 0.8
min_pressure = 0.2
max_pressure = 60.0
bc_lambda = 2.0
bubbling_pressure = 1.0

[injector]
x = 5000.0
y = 5000.0
pressure_buildup = { uniform = [1.0, 3.0] }
pressure_decay_length = 2500.0
pressure_decay_time = 40.0
plume_saturation = 0.5
plume_saturation_offset = 0.05
plume_saturation_decay_length = 1500.0
plume_initial_radius = 200.0
plume_growth_rate = 500.0
plume_start_time = 0.0
)";

// A file that cannot be opened gives an empty string, because nothing is inserted from its buffer.
// Binary mode keeps line endings as they are, which the byte-for-byte comparisons of result files
// rely on.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns. An existing file is replaced; the parent folder has to exist already.
void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// `scenario` with its grid placed at the example site's corner in UTM zone
// 31N (the injector moved into the CRS) and its line `from` replaced by
// `to`.
std::string placed(std::string scenario, const std::string& from = "", const std::string& to = "") {
    // The newline in front of the key anchors the match to the start of a line, and replacing from
    // at + 1 keeps that newline. The grid is 100 cells of 100 m a side, so the injector at 5000 m
    // in its middle becomes 430000 + 5000 = 435000 east and 5800000 + 5000 = 5805000 north.
    for (const char* key : {"x = 5000.0", "y = 5000.0"}) {
        const std::size_t at = scenario.find(std::string("\n") + key);
        scenario.replace(at + 1, std::string(key).size(),
                         key[0] == 'x' ? std::string("x = 435000.0") : std::string("y = 5805000.0"));
    }
    // Seven is the length of "[site]\n": the two keys become the first lines of that table, ahead
    // of cell_size.
    const std::size_t at = scenario.find("[site]\n") + 7;
    scenario.insert(at, "crs = \"EPSG:32631\"\norigin = [430000, 5800000]\n");
    // Replaces the first occurrence alone. A `from` that is not in the text makes find return npos
    // and replace throw, so a misspelt line ends the test instead of running an unchanged
    // scenario.
    if (!from.empty()) scenario.replace(scenario.find(from), from.size(), to);
    return scenario;
}

// What a caller of the executable would see of one run: its exit code and the text of its two
// output streams.
struct Outcome {
    int code;
    std::string out, err;
};

// Runs the driver in-process with `dir` as the working directory.
Outcome runIn(const fs::path& dir, host::RunOptions options) {
    // The driver puts Results and its staging folder in the working directory, so each `dir` holds
    // one run's output. The working directory belongs to the whole process: paths in `options`
    // have to be absolute before this call, and the previous directory is put back for the
    // relative paths the tests use afterwards.
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    // An empty plug-in folder stands for the real plug-ins; tests that want the spy set the folder
    // themselves.
    if (options.pluginDir.empty()) options.pluginDir = SEALFLOW_PLUGIN_DIR;
    std::ostringstream out, err;
    const int code = host::runCommand(options, out, err);
    fs::current_path(previous);
    return {code, out.str(), err.str()};
}

// With the default first = 1 and count = 0 the whole study runs; otherwise `count` realizations
// from `first` on, so 3 and 4 mean realizations 3 to 6. The scenario's path is made absolute here,
// while the working directory is still the test's own.
host::RunOptions withScenario(const fs::path& file, int jobs = 1, int first = 1, int count = 0) {
    host::RunOptions o;
    o.scenarioFile = fs::absolute(file);
    o.jobs = jobs;
    o.first = first;
    o.count = count;
    return o;
}

// A folder holding the spy plug-in under the nine plug-in names.
fs::path spyFolder() {
    const fs::path folder = fs::absolute("spy");
    fs::create_directories(folder);
    // One binary is copied under nine names, so whichever plug-in the driver loads, the same code
    // answers. Overwriting matters because a test may ask for the folder more than once, as the
    // resume case does for each of its input files.
    for (const char* name : {"barrierflux", "crackgrid", "plumefield", "dissolvtab", "rhotab", "leakwriter",
                             "sitewriter", "porewriter", "layerwriter"})
        fs::copy_file(SPY_PLUGIN, folder / host::pluginFileName(name), fs::copy_options::overwrite_existing);
    return folder;
}

// Gives each test a working directory and a fresh small.toml. The tests name their files relative
// to that directory and run the driver in subfolders of it.
class DriverTest : public ::testing::Test {
protected:
    // dir_ is constructed with the fixture object, before SetUp is called, so the scenario is
    // written into the directory it provides.
    void SetUp() override { writeFile("small.toml", smallScenario); }
    testsupport::ScopedWorkingDirectory dir_;
};

TEST_F(DriverTest, BadScenarioStopsBeforeAnyPluginIsCalled) {
    const fs::path spy = spyFolder();
    // The message has to carry the place of the value: "mean = -3.0" is the fifth line of this
    // text, counting the blank one.
    writeFile("bad.toml", "[run]\nrealizations = 4\n\n[thickness]\nmean = -3.0\n");
    host::RunOptions options = withScenario("bad.toml");
    options.pluginDir = spy;
    const Outcome o = runIn("run", options);
    EXPECT_EQ(o.code, host::exitBadInput);
    EXPECT_NE(o.err.find("bad.toml:5: thickness.mean: -3 is outside its range"), std::string::npos) << o.err;
    // The spy writes its log into the working directory of the run, which is "run" here, so a
    // missing log shows that no call reached a plug-in.
    EXPECT_FALSE(fs::exists("run/spy-calls.log")) << readFile("run/spy-calls.log");
    EXPECT_FALSE(fs::exists("run/Results"));

    // The options still point at the spy, so a scenario that cannot be found is held to the same
    // rule as one that cannot be accepted.
    options.scenarioFile = fs::absolute("missing.toml");
    EXPECT_EQ(runIn("run", options).code, host::exitBadInput);
    EXPECT_FALSE(fs::exists("run/spy-calls.log"));
}

TEST_F(DriverTest, FaultyLawsAndCorrelationsStopBeforeAnyPluginIsCalled) {
    const fs::path spy = spyFolder();
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[correlations]\n\"permeability.mean, two_phase.entry_pressure\" = 0.9\n"
         "\"two_phase.entry_pressure, injector.pressure_buildup\" = 0.9\n"
         "\"permeability.mean, injector.pressure_buildup\" = -0.9\n",
         "is not positive definite (smallest eigenvalue -0."},
        {"[correlations]\n\"permeability.mean, site.salinity\" = 0.5\n",
         "bad.toml:2: correlations.\"permeability.mean, site.salinity\": site.salinity is fixed"},
        {"[two_phase]\nmodel = { choice = [\"brooks-corey\", \"let\"], weights = [0.7, 0.2] }\n",
         "bad.toml:2: two_phase.model: choice weights sum to 0.9, not 1"},
        {"[permeability]\nporosity = { normal = [0.1, 0.02] }\n",
         "bad.toml:2: permeability.porosity: normal reaches -0.0199561 at its 1e-9 quantile, outside the range [0, 1]"},
        {"[run]\nsampling = \"saltelli\"\n[correlations]\n\"permeability.mean, two_phase.entry_pressure\" = -0.7\n",
         "bad.toml:2: run.sampling: a Saltelli design's Sobol indices assume independent keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        writeFile("bad.toml", c.text);
        host::RunOptions options = withScenario("bad.toml");
        options.pluginDir = spy;
        const Outcome o = runIn("run", options);
        EXPECT_EQ(o.code, host::exitBadInput);
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists("run/spy-calls.log"));
        EXPECT_FALSE(fs::exists("run/Results"));
    }
}

TEST_F(DriverTest, ExecutableExitsNonZeroWithTheMessage) {
    const fs::path spy = spyFolder();
    writeFile("bad.toml", "[site]\nsalinity = \"salty\"\n");
    // One case fails while the scenario is read, the other before a command is even chosen; both
    // must give the exit code for bad input, with their message on the error stream.
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"run bad.toml", "bad.toml:2: site.salinity: must be a number"},
        {"bogus", "error: unknown command \"bogus\" (the commands are run, merge and list; see sealhost --help)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The command runs through the shell in the test's own directory, not in a subfolder, so
        // bad.toml is given by its plain name and a spy log would appear beside it. The quotes
        // keep paths with spaces in one piece.
        const std::string command = std::string("\"") + SEALHOST_EXE + "\" --plugins \"" + spy.string() + "\" " +
                                    c.arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        // The exit status can be read from the value system() returns only if the process ended by
        // itself rather than by a signal, hence the assertion before the next line.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), host::exitBadInput);
        EXPECT_NE(readFile("err.txt").find(c.message), std::string::npos) << readFile("err.txt");
        EXPECT_FALSE(fs::exists("spy-calls.log"));
    }
}

TEST_F(DriverTest, PluginThatFailsIsNamedWithRealizationAndTime) {
    // Three jobs share realizations 2 to 5, and the spy lets the run fail. The message must name
    // realization 2, the first of the shard in its numbering within the study, not 1.
    host::RunOptions options = withScenario("small.toml", 3, 2, 4);
    options.pluginDir = spyFolder();
    const Outcome o = runIn("run", options);
    EXPECT_EQ(o.code, host::exitFailure);
    EXPECT_NE(o.err.find("plug-in dissolvtab (Solubility) returned status 1 on calculate in realization 2 at time 0"),
              std::string::npos)
        << o.err;
    // Checked first: every plug-in's version and array sizes; the calculate
    // calls are made inside the staging folder, where the writers write.
    const std::string calls = readFile("run/spy-calls.log") + readFile("run/Results.partial/spy-calls.log");
    for (const char* entry : {"barrierFlux 2", "barrierFlux 3", "layerWriter 2", "layerWriter 3"})
        EXPECT_NE(calls.find(entry), std::string::npos) << entry;
    // The log of the run folder was put in front of the staging folder's, so a position in the
    // joined text stands for order in time. The number after the name is the action asked for, and
    // 1 is calculate, as in the direct calls of the next test.
    EXPECT_LT(calls.find("layerWriter 3"), calls.find("Solubility 1"));
}

TEST_F(DriverTest, WritesTheResultFilesAndTotalsAreSumsOverCells) {
    const Outcome o = runIn("full", withScenario("small.toml"));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.out.find("results in"), std::string::npos);
    // Steps of one year and a report interval of 2 give reports at years 2 and 4. Year 1 is a time
    // step but no report time, so its brine file must be missing.
    for (const char* file :
         {"timeseries.csv", "statistics.csv", "brine_map.csv", "cell_statistics.csv", "scenario.toml", "run.json",
          "brine/brine-leakage-at-year_2.txt",
          "brine/brine-leakage-at-year_4.txt", "input/Pelvar conditions.txt", "input/Pelvar permeability-porosity.txt",
          "input/Pelvar thickness grid.txt", "leakwriter.log", "sitewriter.log", "porewriter.log", "layerwriter.log"})
        EXPECT_TRUE(fs::is_regular_file(fs::path("full/Results") / file)) << file;
    EXPECT_FALSE(fs::exists("full/Results/brine/brine-leakage-at-year_1.txt"));

    // Realization 2 at 3 years, wired by hand from the scenario's values.
    const host::Scenario scenario = host::loadScenario("small.toml");
    // Uses the driver's own sampler with the realization's number, so the draw is the one the run
    // used. The rest of the calculation below is independent of the driver and goes straight to
    // the two plug-ins.
    const double buildup = host::sampleRealization(scenario, 2)[host::P::pressureBuildup];
    // Atmospheric pressure plus the brine column down to the seal's base, in MPa: 1025 * 9.80665 *
    // 1200 * 1e-6 = 12.062, and with 0.101 on top about 12.164.
    const double reservoir = 0.101325 + 1025.0 * 9.80665 * 1200.0 * 1e-6;
    // A plug-in takes one flat array: blocks of 10000 cells one after the other, then the scalars.
    // The plume has three blocks and 13 scalars, 30013 in all; the flow has nine blocks and 28
    // scalars, 90028. The results come back as two and four blocks.
    std::vector<double> plumeIn(30013), plumeOut(20000), flowIn(90028), flowOut(40000);
    for (int c = 0; c < 10000; ++c) {
        plumeIn[c] = 1;                           // cellActivity
        // Cells run along x first, and the half puts the point at the cell's centre. Cell 1234 is
        // column 34 of row 12, at x = 3450 m and y = 1250 m.
        plumeIn[10000 + c] = (c % 100 + 0.5) * 100;  // cellX, m
        plumeIn[20000 + c] = (c / 100 + 0.5) * 100;  // cellY
    }
    // The order is fixed by position. The build-up goes in with its sign reversed and the decay
    // lengths as reciprocals, 1 / 2500 = 0.0004 per metre; the last value is the time, 3 years.
    const double plumeScalars[13] = {5000, 5000, reservoir, -buildup, 1 / 2500.0, 1e6 / 40.0, 0.05, 0.5,
                                     1 / 1500.0, 500 * 1e6, 200, 0, 3.0};
    std::copy(plumeScalars, plumeScalars + 13, plumeIn.begin() + 30000);
    // The libraries are opened here directly, without the driver, so the expected sums do not pass
    // through the code under test.
    host::PluginLibrary plume(testsupport::plugin("plumefield")), flow(testsupport::plugin("barrierflux"));
    int status = 0;
    plume.entry("plumeField")(1, &status, plumeIn.data(), plumeOut.data());
    ASSERT_EQ(status, 0);
    for (int c = 0; c < 10000; ++c) {
        flowIn[c] = 1;                                                  // cellActivity
        flowIn[10000 + c] = 0.01;                                       // sealPermeability, mD
        flowIn[20000 + c] = 30;                                         // sealThickness, m
        // The temperature is taken halfway through the seal: the middle lies at 1200 - 15 = 1185
        // m, which gives 12 + 0.03 * 1185 = 47.55 degrees.
        flowIn[30000 + c] = 12 + 0.03 * (1200 - 0.5 * 30);              // sealTemperature, mid-seal
        flowIn[40000 + c] = 100 * 100;                                  // cellArea
        // The top lies 30 m of brine above the base, which takes off about 0.302 MPa and leaves
        // 11.862. It starts from the undisturbed reservoir pressure, so the injector's build-up
        // acts at the base alone.
        flowIn[50000 + c] = reservoir - 1025.0 * 9.80665 * 30 * 1e-6;  // topPressure, hydrostatic
        flowIn[60000 + c] = 0;                                          // topCo2Saturation
        // The plume's two output blocks, pressure first and saturation second, become the
        // conditions under the seal. This is why the plume has to be calculated before this array
        // is filled.
        flowIn[70000 + c] = plumeOut[c];                                // basePressure
        flowIn[80000 + c] = plumeOut[10000 + c];                        // baseCo2Saturation
    }
    // A salinity of 35000 parts per million is a mass fraction of 0.035. Dividing by the remaining
    // 0.965 refers the salt to the water alone and gives about 0.621 mol per kilogram.
    const double molality = 0.035 / (0.05844277 * (1 - 0.035));
    // Brooks-Corey with lambda 2: exponents (2 + 3 lambda) / lambda and (2 + lambda) / lambda; the
    // parameters of the other models are not used by model 2 and are left 0.
    const double flowScalars[28] = {35000, molality, 0.3, 0.1, 0.8, 60, 0.2, 2, 2.0, 1.0, 4, 2, 0, 0,
                                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::copy(flowScalars, flowScalars + 28, flowIn.begin() + 90000);
    flow.entry("barrierFlux")(1, &status, flowIn.data(), flowOut.data());
    ASSERT_EQ(status, 0);
    double brine = 0, co2 = 0;
    for (int c = 0; c < 10000; ++c) {
        brine += flowOut[c];
        co2 += flowOut[10000 + c];
    }
    EXPECT_GT(co2, 0) << "the scenario should move free CO2";

    const host::TimeSeries series = host::readTimeSeries("full/Results/timeseries.csv");
    ASSERT_EQ(series.rows.size(), 6u);
    ASSERT_EQ(series.times, (std::vector<double>{1, 2, 3, 4}));
    // Rows follow the realizations from 1, so index 1 is realization 2. Steps count from 0, so
    // index 2 in the flows is the step that ends at year 3, the time given to the plume above.
    const host::SeriesRow& row = series.rows[1];
    ASSERT_EQ(row.realization, 2);
    // The tolerance is relative, because the size of the sum follows from the scenario; it leaves
    // room for rounding in the last digits but not for a cell left out.
    EXPECT_NEAR(row.brineFlow[2], brine, 1e-12 * std::fabs(brine));
    EXPECT_NEAR(row.co2Flow[2], co2, 1e-12 * std::fabs(co2));
    // The cumulative column adds up the steps as they stand, with no factor for the step's length,
    // and includes the current step.
    EXPECT_DOUBLE_EQ(row.cumulativeBrine[2], row.brineFlow[0] + row.brineFlow[1] + row.brineFlow[2]);
    EXPECT_NE(series.rows[0].co2Flow[2], row.co2Flow[2]) << "realizations should differ";
}

// Runs the merge in the test's own directory, unlike runIn, so inputs and output are given
// relative to the folders the runs were made in.
int merge(std::vector<fs::path> inputs, const fs::path& output, std::ostream& out, std::ostream& err,
          bool partial = false) {
    host::MergeOptions o;
    o.inputs = std::move(inputs);
    o.output = output;
    o.partial = partial;
    return host::mergeCommand(o, out, err);
}

TEST_F(DriverTest, ResultsDoNotDependOnJobsAndShardsMergeIntoTheFullRun) {
    ASSERT_EQ(runIn("one", withScenario("small.toml", 1)).code, 0);
    ASSERT_EQ(runIn("three", withScenario("small.toml", 3)).code, 0);
    // Compares the bytes, not the numbers: the rows must come out in the same order and the sums
    // round the same way however the realizations were spread over the threads.
    for (const char* file : {"timeseries.csv", "statistics.csv", "brine_map.csv"})
        EXPECT_EQ(readFile(fs::path("one/Results") / file), readFile(fs::path("three/Results") / file)) << file;

    ASSERT_EQ(runIn("a", withScenario("small.toml", 2, 1, 2)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("small.toml", 2, 3, 4)).code, 0);
    std::ostringstream out, err;
    // The shards are given in reverse, and one of them by its timeseries.csv instead of its
    // folder. The merged files must still put realizations 1 and 2 ahead of 3 to 6.
    ASSERT_EQ(merge({"b/Results", "a/Results/timeseries.csv"}, "merged", out, err), 0) << err.str();
    for (const char* file : {"timeseries.csv", "statistics.csv", "scenario.toml"})
        EXPECT_EQ(readFile(fs::path("merged") / file), readFile(fs::path("one/Results") / file)) << file;
    EXPECT_NE(readFile("merged/run.json").find("\"complete\": true"), std::string::npos);
}

// The time series as CSV, as NetCDF or both: the same numbers, so every
// other file is the same, and shards of either form merge, and a study of
// either form extends, into the study run whole.
TEST_F(DriverTest, TimeSeriesFormsHoldTheSameStudy) {
    const auto withForm = [](const char* form) {
        std::string text = smallScenario;
        text.replace(text.find("realizations = 6"), 16, std::string("realizations = 6\ntimeseries = \"") + form + "\"");
        return text;
    };
    ASSERT_EQ(runIn("whole", withScenario("small.toml", 2)).code, 0);
    const host::TimeSeries reference = host::readTimeSeries("whole/Results/timeseries.csv");
    const auto expectSame = [&](const host::TimeSeries& t) {
        EXPECT_EQ(t.times, reference.times);
        ASSERT_EQ(t.rows.size(), reference.rows.size());
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            EXPECT_EQ(t.rows[i].realization, reference.rows[i].realization);
            EXPECT_EQ(t.rows[i].co2Flow, reference.rows[i].co2Flow);
            EXPECT_EQ(t.rows[i].cumulativeBrine, reference.rows[i].cumulativeBrine);
        }
    };
    struct Form {
        const char* name;
        bool csv, netcdf;
    };
    for (const Form& f : {Form{"csv", true, false}, Form{"netcdf", false, true}, Form{"both", true, true}}) {
        SCOPED_TRACE(f.name);
        writeFile(std::string(f.name) + ".toml", withForm(f.name));
        ASSERT_EQ(runIn(f.name, withScenario(std::string(f.name) + ".toml", 2)).code, 0);
        const fs::path folder = fs::path(f.name) / "Results";
        EXPECT_EQ(fs::exists(folder / "timeseries.csv"), f.csv);
        EXPECT_EQ(fs::exists(folder / "timeseries.nc"), f.netcdf);
        EXPECT_EQ(readFile(folder / "run.json").find("\"timeseries.nc\": \"sha256:") != std::string::npos, f.netcdf);
        for (const char* file : {"statistics.csv", "samples.csv", "sensitivity.csv", "cell_statistics.csv"})
            EXPECT_EQ(readFile(folder / file), readFile(fs::path("whole/Results") / file)) << file;
        if (f.netcdf) expectSame(host::readTimeSeriesNetcdf(folder / "timeseries.nc"));
    }
    writeFile("netcdf.toml", withForm("netcdf"));
    ASSERT_EQ(runIn("a", withScenario("netcdf.toml", 2, 1, 3)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("small.toml", 2, 4, 3)).code, 0);
    std::ostringstream out, err;
    ASSERT_EQ(merge({"b/Results", "a/Results"}, "merged", out, err), 0) << err.str();
    for (const char* file : {"statistics.csv", "samples.csv", "sensitivity.csv"})
        EXPECT_EQ(readFile(fs::path("merged") / file), readFile(fs::path("whole/Results") / file)) << file;
    // The merged study's series in the form its scenario names.
    expectSame(fs::exists("merged/timeseries.nc") ? host::readTimeSeriesNetcdf("merged/timeseries.nc")
                                                  : host::readTimeSeries("merged/timeseries.csv"));

    std::string four = withForm("netcdf");
    four.replace(four.find("realizations = 6"), 16, "realizations = 4");
    writeFile("grow.toml", four);
    ASSERT_EQ(runIn("grown", withScenario("grow.toml", 2)).code, 0);
    writeFile("grow.toml", withForm("netcdf"));
    host::RunOptions more = withScenario("grow.toml", 2);
    more.resume = true;
    const Outcome grown = runIn("grown", more);
    ASSERT_EQ(grown.code, 0) << grown.err;
    EXPECT_NE(grown.err.find("extending the finished study: 4 of 6"), std::string::npos) << grown.err;
    for (const char* file : {"statistics.csv", "samples.csv", "cell_statistics.csv", "timeseries.nc"})
        EXPECT_EQ(readFile(fs::path("grown/Results") / file), readFile(fs::path("netcdf/Results") / file)) << file;
}

// Input files known by their contents (reservoir states, a site map): the
// same file at another path is the same study; the file changed in place is
// another one, for merge and for --resume, and the message names the file
// with both digests.
TEST_F(DriverTest, InputFilesAreKnownByContentNotByPath) {
    testsupport::StatesFile states;
    states.x = states.y = {2500, 7500};
    // One kind of input file: its name, what the scenario needs in order to use it, and a writer
    // whose flag chooses between the original contents and different ones for the same file name.
    struct Input {
        const char* file;
        std::string scenario;               // appended to the small scenario
        std::function<void(const fs::path&, bool changed)> write;
    };
    const Input inputs[] = {
        {"states.nc", "\n[reservoir]\nstates = \"states.nc\"\n",
         [&](const fs::path& file, bool changed) {
             testsupport::StatesFile st = states;
             if (changed) st.pressure = [](int, int, int) { return 12.5; };
             st.write(file.string());
         }},
        {"thickness.tif", "",
         [](const fs::path& file, bool changed) {
             // The map has 12 cells of 1000 m from 429000 east and 5811000 north, so it reaches
             // one map cell beyond the 10 km grid on each side. The changed map differs in its
             // value alone, 31 m instead of 30.
             host::geo::writeGeoTiff(file, host::geo::test::raster(12, 12, 429000, 5811000, 1000,
                                                                   std::vector<double>(144, changed ? 31 : 30)));
         }},
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.file);
        std::string text = std::string(smallScenario) + input.scenario;
        // An entry without scenario text is a map, and a map needs a grid with a place on the
        // earth. The states file is used on the unplaced grid, so its table is simply appended.
        if (input.scenario.empty()) text = placed(text, "mean = 30.0", "mean = { map = \"thickness.tif\" }");
        // Both inputs use the same folder names. Leftovers of the first would otherwise be taken
        // for runs of the second.
        fs::remove_all("one");
        fs::remove_all("two");
        for (const char* folder : {"one", "two"}) {
            fs::create_directories(folder);
            // The scenario names its input without a folder, while the runs below work in "a" and
            // "b". The file is therefore found beside site.toml, and the two studies read
            // different paths with the same contents.
            input.write(fs::path(folder) / input.file, false);
            writeFile(fs::path(folder) / "site.toml", text);
        }
        for (const char* folder : {"a", "b", "c", "d", "same", "changed"}) fs::remove_all(folder);
        ASSERT_EQ(runIn("a", withScenario("one/site.toml", 2, 1, 3)).code, 0);
        ASSERT_EQ(runIn("b", withScenario("two/site.toml", 2, 4, 3)).code, 0);
        std::ostringstream out, err;
        EXPECT_EQ(merge({"a/Results", "b/Results"}, "same", out, err), 0) << err.str();

        // The path stays and the contents change. Run c then covers the same realizations as b, 4
        // to 6, so the contents are what sets it apart from b as a partner for a.
        input.write(fs::path("two") / input.file, true);
        ASSERT_EQ(runIn("c", withScenario("two/site.toml", 2, 4, 3)).code, 0);
        struct Refusal {
            const char* name;
            std::function<int(std::string& message)> attempt;
        };
        // Two ways to join work from before and after a change. They run in this order, and the
        // second overwrites the file in "one", which shard a has finished reading by then.
        const Refusal refusals[] = {
            {"merge", [&](std::string& message) {
                 std::ostringstream o, e;
                 const int code = merge({"a/Results", "c/Results"}, "changed", o, e);
                 message = e.str();
                 return code;
             }},
            {"resume", [&](std::string& message) {
                 // A run that failed keeps its journal; then its input changes.
                 host::RunOptions failing = withScenario("one/site.toml");
                 failing.pluginDir = spyFolder();
                 EXPECT_EQ(runIn("d", failing).code, host::exitFailure);
                 input.write(fs::path("one") / input.file, true);
                 // These options leave the plug-in folder empty, so the resumed run would have the
                 // real plug-ins and could go on; the changed input is what has to stop it.
                 host::RunOptions resume = withScenario("one/site.toml");
                 resume.resume = true;
                 const Outcome o = runIn("d", resume);
                 message = o.err;
                 return o.code;
             }},
        };
        for (const Refusal& r : refusals) {
            std::string message;
            EXPECT_EQ(r.attempt(message), host::exitBadInput) << r.name;
            EXPECT_NE(message.find(input.file), std::string::npos) << r.name << ": " << message;
            // The first and the last occurrence differ only if the text is there at least twice. A
            // message without any digest fails too, since both searches then return npos.
            EXPECT_NE(message.find("sha256:"), message.rfind("sha256:")) << r.name << " names both digests: " << message;
        }
    }
}

// The scenario with a design instead of independent draws.
std::string designed(const char* sampling) {
    // Six is the length of "[run]\n", so the sampling key becomes the first line of its table and
    // the rest of the scenario keeps its wording.
    std::string text = smallScenario;
    text.replace(text.find("[run]\n"), 6, std::string("[run]\nsampling = \"") + sampling + "\"\n");
    return text;
}

// The values of column `name` of samples.csv, realizations in order.
std::vector<double> sampleColumn(const fs::path& file, const std::string& name) {
    std::istringstream in(readFile(file));
    std::string line, field;
    std::getline(in, line);
    std::istringstream head(line);
    int index = 0, wanted = -1;
    while (std::getline(head, field, ',')) {
        if (field == name) wanted = index;
        ++index;
    }
    // An empty field (an inactive cell's) is NaN.
    std::vector<double> values;
    while (std::getline(in, line)) {
        std::size_t from = 0;
        for (int i = 0; i <= wanted; ++i) {
            const std::size_t to = std::min(line.find(',', from), line.size());
            field = line.substr(from, to - from);
            from = to + 1;
        }
        values.push_back(field.empty() ? std::nan("") : std::stod(field));
    }
    return values;
}

// A realization's drawn values and the analyses of them are the same whatever
// the threads and shards; a Latin hypercube puts one realization in each
// stratum of every drawn key.
TEST_F(DriverTest, DesignsDrawTheSameWhateverTheJobsAndShards) {
    for (const char* sampling : {"latin-hypercube", "sobol"}) {
        SCOPED_TRACE(sampling);
        const std::string name = std::string(sampling) + ".toml";
        writeFile(name, designed(sampling));
        // These two folders carry the design's name because the checks after the loop still read
        // them. The shard and merge folders are reused by the next design and are removed at the
        // end of each pass.
        const fs::path one = std::string("one-") + sampling, three = std::string("three-") + sampling;
        ASSERT_EQ(runIn(one, withScenario(name, 1)).code, 0);
        ASSERT_EQ(runIn(three, withScenario(name, 3)).code, 0);
        ASSERT_EQ(runIn("a", withScenario(name, 2, 1, 2)).code, 0);
        ASSERT_EQ(runIn("b", withScenario(name, 2, 3, 4)).code, 0);
        std::ostringstream out, err;
        ASSERT_EQ(merge({"a/Results", "b/Results"}, "merged", out, err), 0) << err.str();
        for (const char* file : {"samples.csv", "sensitivity.csv", "timeseries.csv"}) {
            EXPECT_EQ(readFile(one / "Results" / file), readFile(three / "Results" / file)) << file;
            EXPECT_EQ(readFile(one / "Results" / file), readFile(fs::path("merged") / file)) << file;
        }
        fs::remove_all("a");
        fs::remove_all("b");
        fs::remove_all("merged");
    }
    // pressure_buildup is uniform on [1, 3]: six realizations, six strata.
    std::vector<double> strata;
    // Maps a draw to its stratum: 1.7 gives 0.7 / 2 * 6 = 2.1, which is stratum 2. Sorting drops
    // the order of the realizations, and the comparison then asks for each stratum exactly once.
    for (double v : sampleColumn("one-latin-hypercube/Results/samples.csv", "injector.pressure_buildup"))
        strata.push_back(std::floor((v - 1) / 2 * 6));
    std::sort(strata.begin(), strata.end());
    EXPECT_EQ(strata, (std::vector<double>{0, 1, 2, 3, 4, 5}));
    EXPECT_NE(readFile("one-latin-hypercube/Results/samples.csv"), readFile("one-sobol/Results/samples.csv"));
}

// A Saltelli design on a seal whose permeability spans three decades and whose
// entry pressure barely moves: the first-order index of the permeability
// carries the variance of the leaked CO2, the entry pressure and the fields
// (uniform here) none of it.
TEST_F(DriverTest, SaltelliDesignFindsTheDominantKey) {
    std::string text = designed("saltelli");
    text.replace(text.find("realizations = 6"), 16, "realizations = 32");
    text.replace(text.find("mean = 0.01"), 11, "mean = { loguniform = [0.0001, 0.1] }");
    text.replace(text.find("entry_pressure = 0.8"), 20, "entry_pressure = { uniform = [0.8, 0.81] }");
    text.replace(text.find("pressure_buildup = { uniform = [1.0, 3.0] }"), 43, "pressure_buildup = 2.0");
    writeFile("saltelli.toml", text);
    const Outcome o = runIn("s", withScenario("saltelli.toml", 4));
    ASSERT_EQ(o.code, 0) << o.err;
    // N (k + 3) runs: A, B, and one matrix for each of the k drawn keys and the fields.
    const std::string header = readFile("s/Results/samples.csv").substr(0, readFile("s/Results/samples.csv").find('\n'));
    const long drawn = std::count(header.begin(), header.end(), ',') - 4;  // less the four field summaries
    const std::string runs = std::to_string(32 * (drawn + 3));
    EXPECT_NE(o.out.find("realizations 1-" + runs + " of " + runs + ","), std::string::npos) << o.out;
    std::map<std::string, double> index;
    std::istringstream in(readFile("s/Results/sensitivity.csv"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("co2,4,", 0) == 0) {
            std::istringstream row(line);
            std::string output, time, input, measure, value;
            std::getline(row, output, ',');
            std::getline(row, time, ',');
            std::getline(row, input, ',');
            std::getline(row, measure, ',');
            std::getline(row, value, ',');
            if (!value.empty()) index[input + " " + measure] = std::stod(value);
        }
    EXPECT_GT(index["permeability.mean first_order"], 0.7);
    EXPECT_GT(index["permeability.mean total"], 0.8);
    EXPECT_LT(std::fabs(index["two_phase.entry_pressure total"]), 0.05);
    EXPECT_LT(std::fabs(index["fields total"]), 0.05);
    EXPECT_GT(index["permeability.mean spearman"], 0.95);
}

// The last value of column `column` (0-based) of each realization in
// timeseries.csv, realizations in order.
std::vector<double> finalSeries(const fs::path& file, int column) {
    std::istringstream in(readFile(file));
    std::string line;
    std::getline(in, line);
    std::map<int, double> last;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::vector<std::string> fields;
        for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
        last[std::stoi(fields[0])] = std::stod(fields[static_cast<std::size_t>(column)]);
    }
    std::vector<double> values;
    for (const auto& [n, v] : last) values.push_back(v);
    return values;
}

// The fields of the last line of a CSV file.
std::vector<std::string> lastRow(const fs::path& file) {
    std::istringstream in(readFile(file));
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    std::istringstream row(last);
    std::vector<std::string> fields;
    for (std::string f; std::getline(row, f, ',');) fields.push_back(f);
    return fields;
}

// Of a Saltelli design the statistics, the exceedance and the summary's
// Monte Carlo error are over its A and B rows, the first two of the k + 3
// rows of each base point (a mixed row repeats its A row but for one
// factor): in a run and in a merge of its shards alike.
TEST_F(DriverTest, SaltelliStatisticsAreOverItsAAndBRows) {
    std::string text = designed("saltelli");
    text.replace(text.find("realizations = 6"), 16, "realizations = 4");
    text += "\n[thresholds]\nbrine_tonnes = [1.0, 1e9]\n";
    writeFile("ab.toml", text);
    const Outcome o = runIn("whole", withScenario("ab.toml", 2));
    ASSERT_EQ(o.code, 0) << o.err;
    // Base 4: k + 3 rows per base point, A and B first.
    const std::vector<double> brine = finalSeries("whole/Results/timeseries.csv", 4);
    const std::size_t rows = brine.size() / 4;
    ASSERT_EQ(brine.size(), 4 * rows);
    std::vector<double> ab;
    for (std::size_t i = 0; i < brine.size(); ++i)
        if (i % rows < 2) ab.push_back(brine[i]);
    double mean = 0, squares = 0;
    for (double v : ab) mean += v;
    mean /= static_cast<double>(ab.size());
    for (double v : ab) squares += (v - mean) * (v - mean);
    const double stderrOfMean = std::sqrt(squares / (ab.size() - 1)) / std::sqrt(static_cast<double>(ab.size()));
    const std::vector<std::string> statistics = lastRow("whole/Results/statistics.csv");
    const std::size_t brineMean = 4 + 3 * 3;  // after time, count, the CO2 mean, its error and 3 x 3 percentiles
    EXPECT_EQ(statistics[1], "8");
    EXPECT_DOUBLE_EQ(std::stod(statistics[brineMean]), mean);
    EXPECT_NEAR(std::stod(statistics[brineMean + 1]), stderrOfMean, 1e-12 * stderrOfMean);
    const std::vector<std::string> exceedance = lastRow("whole/Results/exceedance.csv");  // brine above 1e9 t
    EXPECT_EQ(exceedance[5], "8");
    EXPECT_EQ(std::stoul(exceedance[4]), std::count_if(ab.begin(), ab.end(), [](double v) { return v > 1e9; }));
    EXPECT_NE(o.out.find("over the 8 A and B rows, the independent draws, of the " + std::to_string(brine.size()) +
                         " realizations"),
              std::string::npos)
        << o.out;
    EXPECT_NE(readFile("whole/Results/run.json").find("\"rows_per_base_point\": " + std::to_string(rows)),
              std::string::npos);

    // Shards that cut a base point's rows apart.
    const int cut = static_cast<int>(rows) + 3;
    ASSERT_EQ(runIn("a", withScenario("ab.toml", 1, 1, cut)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("ab.toml", 1, cut + 1, static_cast<int>(brine.size()) - cut)).code, 0);
    std::ostringstream out, err;
    ASSERT_EQ(merge({"a/Results", "b/Results"}, "merged", out, err), 0) << err.str();
    for (const char* file : {"statistics.csv", "exceedance.csv", "sensitivity.csv"})
        EXPECT_EQ(readFile(fs::path("whole/Results") / file), readFile(fs::path("merged") / file)) << file;
}

// A study with a target error runs blocks of run.realizations until the
// relative standard error of its mean final CO2 is under it: it stops at the
// same block whatever the threads; a target out of reach is a warning; shards
// cannot share such a study.
TEST_F(DriverTest, TargetErrorStopsAtTheSameBlockWhateverTheJobs) {
    std::string text = smallScenario;
    text.replace(text.find("realizations = 6"), 16,
                 "realizations = 4\ntarget_relative_error = 0.05\nmax_realizations = 40");
    writeFile("target.toml", text);
    const Outcome one = runIn("one", withScenario("target.toml", 1));
    const Outcome four = runIn("four", withScenario("target.toml", 4));
    ASSERT_EQ(one.code, 0) << one.err;
    ASSERT_EQ(four.code, 0) << four.err;
    for (const char* file : {"timeseries.csv", "samples.csv", "statistics.csv"})
        EXPECT_EQ(readFile(fs::path("one/Results") / file), readFile(fs::path("four/Results") / file)) << file;
    const std::string manifest = readFile("one/Results/run.json");
    EXPECT_NE(manifest.find("\"met\": true"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("target met: the relative standard error of the mean final CO2 is "), std::string::npos)
        << one.out;
    const std::size_t held = sampleColumn("one/Results/samples.csv", "injector.pressure_buildup").size();
    EXPECT_EQ(held % 4, 0u);
    EXPECT_LT(held, 40u);
    // Finished, not cut short: it says so rather than "N of 40".
    const std::string stopped = "stopped at its target after " + std::to_string(held) + " (at most 40)";
    EXPECT_NE(one.out.find("realizations 1-" + std::to_string(held) + ", " + stopped), std::string::npos) << one.out;
    EXPECT_NE(manifest.find("\"total\": " + std::to_string(held) + ","), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"stopped_at_target\": true"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"at_most\": 40"), std::string::npos) << manifest;

    text.replace(text.find("target_relative_error = 0.05"), 28, "target_relative_error = 0.0001");
    writeFile("unreachable.toml", text);
    const Outcome out = runIn("far", withScenario("unreachable.toml", 2));
    ASSERT_EQ(out.code, 0) << out.err;
    EXPECT_NE(out.out.find("warning: target not met: "), std::string::npos) << out.out;
    EXPECT_NE(readFile("far/Results/run.json").find("\"met\": false"), std::string::npos);
    EXPECT_EQ(runIn("shard", withScenario("target.toml", 1, 1, 8)).code, host::exitBadInput);
}

// The percentiles of statistics.csv and the summary are the study's own.
TEST_F(DriverTest, PercentilesAreTheStudysChoice) {
    std::string text = smallScenario;
    text.replace(text.find("report_interval = 2"), 19, "report_interval = 2\npercentiles = [2.5, 50, 99.9]");
    writeFile("tails.toml", text);
    const Outcome o = runIn("tails", withScenario("tails.toml", 2));
    ASSERT_EQ(o.code, 0) << o.err;
    const std::string statistics = readFile("tails/Results/statistics.csv");
    const std::string header = statistics.substr(0, statistics.find('\n'));
    // The first entry joins four neighbouring names, so it checks their order as well: a
    // percentile, the two ends of its confidence interval, then the next percentile. Fractions
    // such as 2.5 keep their point in the name.
    for (const char* column : {"co2_p2.5_tonnes,co2_p2.5_ci95_low_tonnes,co2_p2.5_ci95_high_tonnes,co2_p50_tonnes",
                               "brine_p99.9_ci95_high_tonnes"})
        EXPECT_NE(header.find(column), std::string::npos) << header;
    // P10 is among the statistics of a study that chooses no percentiles, so its absence shows
    // that the list replaces the usual ones instead of adding to them.
    EXPECT_EQ(header.find("p10"), std::string::npos) << header;
    EXPECT_NE(o.out.find("(P2.5/P50/P99.9 over 6 realizations)"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  CO2 P99.9"), std::string::npos) << o.out;
    EXPECT_NE(readFile("tails/Results/scenario.toml").find("percentiles = [2.5, 50, 99.9]"), std::string::npos);
}

// With a rate and an aquifer the field follows from the injection: the
// fitted shape numbers are in samples.csv, the summary names the source and
// its bias, the two sources drive different leaks, and the scenario as run
// repeats the run byte for byte.
TEST_F(DriverTest, FieldFollowsFromTheInjection) {
    std::map<std::string, std::string> timeseries;
    for (const char* source : {"fitted", "analytic"}) {
        SCOPED_TRACE(source);
        std::string text = smallScenario;
        text.insert(text.find("[injector]\n") + 11,
                    "rate_mt_per_year = { uniform = [0.5, 1.0] }\nsource = \"" + std::string(source) + "\"\n");
        text += "\n[reservoir]\npermeability = 100.0\nthickness = 50.0\n";
        writeFile(std::string(source) + ".toml", text);
        const Outcome o = runIn(source, withScenario(std::string(source) + ".toml", 2));
        ASSERT_EQ(o.code, 0) << o.err << text;
        EXPECT_NE(o.out.find(std::string("plume source: ") + source + ", against OPM Flow"), std::string::npos) << o.out;
        const std::string samples = readFile(fs::path(source) / "Results/samples.csv");
        const std::string header = samples.substr(0, samples.find('\n'));
        for (const char* column : {"injector.rate_mt_per_year", "fitted.pressure_buildup", "fitted.radius_residual"})
            EXPECT_NE(header.find(column), std::string::npos) << header;
        EXPECT_EQ(header.find("injector.pressure_buildup"), std::string::npos) << header;  // not drawn
        timeseries[source] = readFile(fs::path(source) / "Results/timeseries.csv");
        const Outcome again = runIn(std::string(source) + "-again", withScenario(fs::path(source) / "Results/scenario.toml", 3));
        ASSERT_EQ(again.code, 0) << again.err;
        for (const char* file : {"timeseries.csv", "samples.csv"})
            EXPECT_EQ(readFile(fs::path(source + std::string("-again")) / "Results" / file),
                      readFile(fs::path(source) / "Results" / file)) << file;
    }
    EXPECT_NE(timeseries["fitted"], timeseries["analytic"]);
}

// A finished study of random draws keeps its journal beside its results:
// asked for more realizations, --resume adds them to those it has, and the
// folder ends as a study run at that size from the start.  A Latin
// hypercube, whose strata depend on the size, cannot be extended.
TEST_F(DriverTest, FinishedStudiesExtendWithMoreRealizations) {
    std::string four = smallScenario;
    four.replace(four.find("realizations = 6"), 16, "realizations = 4");
    writeFile("four.toml", four);
    ASSERT_EQ(runIn("grown", withScenario("four.toml", 2)).code, 0);
    EXPECT_TRUE(fs::exists("grown/.Results.journal"));
    // A byte flipped on disk in the middle of the kept journal costs the
    // record it is in, said as damage, and no other.
    std::string kept = readFile("grown/.Results.journal");
    kept[kept.size() / 2] ^= 0x20;
    writeFile("grown/.Results.journal", kept);
    // The same study file, now asking for six.
    writeFile("four.toml", smallScenario);
    host::RunOptions more = withScenario("four.toml", 3);
    more.resume = true;
    const Outcome o = runIn("grown", more);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("extending the finished study: 3 of 6 realizations were done"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(".Results.journal is damaged: a stretch of "), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("torn"), std::string::npos) << o.err;
    ASSERT_EQ(runIn("whole", withScenario("small.toml", 1)).code, 0);
    for (const char* file : {"timeseries.csv", "statistics.csv", "samples.csv", "brine_map.csv", "cell_statistics.csv",
                             "brine/brine-leakage-at-year_4.txt"})
        EXPECT_EQ(readFile(fs::path("grown/Results") / file), readFile(fs::path("whole/Results") / file)) << file;
    EXPECT_NE(readFile("grown/Results/run.json").find("\"ranges\": [\n      [\n        1,\n        6"),
              std::string::npos);

    writeFile("lhs.toml", designed("latin-hypercube"));
    ASSERT_EQ(runIn("lhs", withScenario("lhs.toml", 2)).code, 0);
    EXPECT_TRUE(fs::exists("lhs/.Results.journal"));  // for another analysis of its realizations
    std::string larger = designed("latin-hypercube");
    larger.replace(larger.find("realizations = 6"), 16, "realizations = 9");
    writeFile("lhs.toml", larger);
    host::RunOptions extend = withScenario("lhs.toml", 2);
    extend.resume = true;
    const Outcome refused = runIn("lhs", extend);
    EXPECT_EQ(refused.code, host::exitBadInput);
    EXPECT_NE(refused.err.find("run.realizations: the latin-hypercube study in "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("has 6 as its size, which its points depend on: it cannot be extended to 9"),
              std::string::npos)
        << refused.err;
}

TEST_F(DriverTest, FracturedPermeabilityComesFromCrackgrid) {
    std::string text = smallScenario;
    // The new key follows log10_sd so that it falls inside the permeability table; at the end of
    // the text it would belong to the injector.
    text.replace(text.find("log10_sd = 0.0"), 14, "log10_sd = 0.0\nfractured = true");
    writeFile("fractured.toml", text);
    const Outcome o = runIn("frac", withScenario("fractured.toml", 2));
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(readFile("frac/Results/input/Pelvar permeability-porosity.txt").find("Fractured Rock Permeability"),
              std::string::npos);
    ASSERT_EQ(runIn("matrix", withScenario("small.toml", 2)).code, 0);
    const host::TimeSeries fractured = host::readTimeSeries("frac/Results/timeseries.csv");
    const host::TimeSeries matrix = host::readTimeSeries("matrix/Results/timeseries.csv");
    // Both runs use the same seed and otherwise the same scenario, so a difference in the first
    // realization's flows comes from the fractures.
    EXPECT_NE(fractured.rows[0].brineFlow, matrix.rows[0].brineFlow);

    // The fracture populations follow the seed: the same in every run, for
    // any number of jobs and in shards; another seed draws others.
    ASSERT_EQ(runIn("again", withScenario("fractured.toml", 1)).code, 0);
    ASSERT_EQ(runIn("shard", withScenario("fractured.toml", 3, 4, 3)).code, 0);
    const std::string all = readFile("frac/Results/timeseries.csv");
    EXPECT_EQ(readFile("again/Results/timeseries.csv"), all);
    const std::string shard = readFile("shard/Results/timeseries.csv");
    // Cutting the header off leaves the rows of realizations 4 to 6. They must stand in the full
    // file as one unbroken piece, which also requires that the shard keeps the study's numbering.
    EXPECT_NE(all.find(shard.substr(shard.find('\n') + 1)), std::string::npos);
    host::RunOptions other = withScenario("fractured.toml", 2);
    // The option overrides the seed of 11 in the scenario file, which itself stays unchanged.
    other.seed = 12;
    ASSERT_EQ(runIn("other", other).code, 0);
    const host::TimeSeries reseeded = host::readTimeSeries("other/Results/timeseries.csv");
    EXPECT_NE(reseeded.rows[0].brineFlow, fractured.rows[0].brineFlow);
    // The driver runs inside the test process, so a variable it left behind would also reach the
    // runs that follow.
    EXPECT_EQ(std::getenv("SEALFLOW_CRACKGRID_SEEDS"), nullptr) << "the run restores the environment";
}

}  // namespace

namespace placedsite {

// A variable of maps.nc, all of it, and its text attribute `units`.
struct Variable {
    std::vector<double> values;
    std::string units;
};

Variable readVariable(int nc, const char* name) {
    Variable v;
    int id = 0, dims = 0;
    // A variable that is not in the file gives an empty result, which the size checks of the
    // caller then turn into a failure.
    if (nc_inq_varid(nc, name, &id) != NC_NOERR) return v;
    nc_inq_varndims(nc, id, &dims);
    std::vector<int> dimIds(static_cast<std::size_t>(dims));
    nc_inq_vardimid(nc, id, dimIds.data());
    // The number of values is the product of the dimension lengths: 2 times by 100 rows by 100
    // columns make 20000. A variable without dimensions keeps the starting value 1, for its single
    // value.
    std::size_t size = 1;
    for (int d : dimIds) {
        std::size_t n = 0;
        nc_inq_dimlen(nc, d, &n);
        size *= n;
    }
    v.values.resize(size);
    nc_get_var_double(nc, id, v.values.data());
    std::size_t length = 0;
    if (nc_inq_attlen(nc, id, "units", &length) == NC_NOERR) {
        // NetCDF stores a text attribute by its length and need not end it with a null, so the
        // string is given exactly that length before it is filled.
        v.units.resize(length);
        nc_get_att_text(nc, id, "units", v.units.data());
    }
    return v;
}

}  // namespace placedsite

// The example site's maps as the seal's base depth, thickness, permeability
// and porosity with its active-cell mask: the run writes maps.nc and the
// GeoTIFFs with the CRS, lists them and the maps it read in run.json, and
// maps.nc holds the cell statistics cell_statistics.csv reports at the last
// report time; a merge of its shards says it has no maps; a map that does
// not cover the grid stops the run before any plug-in.
TEST_F(DriverTest, PlacedSiteWritesMapsOfItsRealizations) {
    const fs::path maps = fs::path(SEALFLOW_SOURCE_DIR) / "examples/site/maps";
    auto map = [&](const char* file) { return "{ map = \"" + (maps / file).string() + "\" }"; };
    std::string text = placed(smallScenario, "seal_base_depth = 1200.0", "seal_base_depth = " + map("seal_base_depth.tif") +
                                                                           "\nactive = " + map("active.tif"));
    auto swap = [](std::string& in, const std::string& from, const std::string& to) {
        in.replace(in.find(from), from.size(), to);
    };
    swap(text, "[thickness]\nmean = 30.0", "[thickness]\nmean = " + map("thickness.nc"));
    swap(text, "[permeability]\nmean = 0.01",
         "[permeability]\nporosity = " + map("porosity.asc") + "\nmean = " + map("permeability.tif"));
    writeFile("site.toml", text);
    const Outcome o = runIn("site", withScenario("site.toml", 2));
    ASSERT_EQ(o.code, 0) << o.err;
    const fs::path results = "site/Results";
    const std::string manifest = readFile(results / "run.json");
    for (const char* name : {"brine_mean", "brine_p10", "brine_p50", "brine_p90", "co2_mean", "co2_p10", "co2_p50",
                             "co2_p90", "co2_leak_probability"}) {
        const std::string tif = std::string("maps/") + name + ".tif";
        EXPECT_TRUE(fs::is_regular_file(results / tif)) << tif;
        EXPECT_NE(manifest.find("\"" + tif + "\""), std::string::npos) << tif;
    }
    EXPECT_NE(manifest.find("\"maps.nc\""), std::string::npos);
    for (const char* file : {"seal_base_depth.tif", "thickness.nc", "permeability.tif", "porosity.asc", "active.tif"})
        EXPECT_NE(manifest.find((maps / file).string()), std::string::npos) << file;

    const std::size_t at = o.out.find("active cells: ");
    ASSERT_NE(at, std::string::npos) << o.out;
    const int active = std::stoi(o.out.substr(at + 14));
    EXPECT_GT(active, 9000);
    EXPECT_LT(active, 10000);

    int nc = 0;
    ASSERT_EQ(nc_open((results / "maps.nc").c_str(), NC_NOWRITE, &nc), NC_NOERR);
    const placedsite::Variable time = placedsite::readVariable(nc, "time"), x = placedsite::readVariable(nc, "x"),
                               y = placedsite::readVariable(nc, "y");
    // Days since run.start_date, and the years beside them.
    EXPECT_EQ(time.values, (std::vector<double>{730.5, 1461}));
    EXPECT_EQ(placedsite::readVariable(nc, "years").values, (std::vector<double>{2, 4}));
    ASSERT_EQ(x.values.size(), 100u);
    ASSERT_EQ(y.values.size(), 100u);
    EXPECT_EQ(x.values.front(), 430050);
    EXPECT_EQ(y.values.front(), 5809950);  // rows from north to south
    int crs = 0;
    std::size_t wkt = 0;
    EXPECT_EQ(nc_inq_varid(nc, "crs", &crs), NC_NOERR);
    EXPECT_EQ(nc_inq_attlen(nc, crs, "crs_wkt", &wkt), NC_NOERR);
    const placedsite::Variable mask = placedsite::readVariable(nc, "active");
    ASSERT_EQ(mask.values.size(), 10000u);
    EXPECT_EQ(std::count(mask.values.begin(), mask.values.end(), 1.0), active);
    std::map<std::string, placedsite::Variable> v;
    for (const char* name : {"brine_mean", "brine_p50", "brine_p90", "co2_mean", "co2_p10", "co2_p50", "co2_p90",
                             "brine_p10", "co2_leak_probability"})
        v[name] = placedsite::readVariable(nc, name);
    nc_close(nc);
    for (const auto& [name, var] : v) {
        SCOPED_TRACE(name);
        ASSERT_EQ(var.values.size(), 2u * 10000u);
        EXPECT_EQ(var.units, name == "co2_leak_probability" ? "1" : "t");
        EXPECT_EQ(std::count_if(var.values.begin() + 10000, var.values.end(), [](double d) { return std::isnan(d); }),
                  10000 - active);
    }
    // The last report time equal to cell_statistics.csv (cell c is row c /
    // 100 from the south), whose inactive cells are empty; the percentiles
    // in order at both report times.
    const fs::path cells = results / "cell_statistics.csv";
    const std::vector<double> p50 = sampleColumn(cells, "brine_p50_tonnes"),
                              p90 = sampleColumn(cells, "co2_p90_tonnes"),
                              leaking = sampleColumn(cells, "co2_leak_probability");
    ASSERT_EQ(p50.size(), 10000u);
    int compared = 0, changed = 0;
    for (int c = 0; c < 10000; ++c) {
        const std::size_t last = 10000 + static_cast<std::size_t>((99 - c / 100) * 100 + c % 100);
        const std::size_t first = last - 10000;
        EXPECT_EQ(mask.values[last - 10000] == 1.0, !std::isnan(v["brine_p50"].values[last])) << c;
        EXPECT_EQ(std::isnan(p50[c]), std::isnan(v["brine_p50"].values[last])) << c;
        if (std::isnan(v["brine_p50"].values[last])) continue;
        ++compared;
        EXPECT_EQ(v["brine_p50"].values[last], p50[c]) << c;
        EXPECT_EQ(v["co2_p90"].values[last], p90[c]) << c;
        EXPECT_EQ(v["co2_leak_probability"].values[last], leaking[c]) << c;
        for (const std::size_t t : {first, last}) {
            EXPECT_LE(v["brine_p10"].values[t], v["brine_p50"].values[t]) << c;
            EXPECT_LE(v["brine_p50"].values[t], v["brine_p90"].values[t]) << c;
            EXPECT_LE(v["co2_p10"].values[t], v["co2_p90"].values[t]) << c;
        }
        changed += v["brine_mean"].values[first] != v["brine_mean"].values[last];
    }
    EXPECT_EQ(compared, active);
    EXPECT_GT(changed, active / 2) << "the two report times should differ";
    double leaked = 0;
    for (std::size_t i = 10000; i < 20000; ++i)
        if (!std::isnan(v["brine_mean"].values[i])) leaked += v["brine_mean"].values[i];
    EXPECT_GT(leaked, 0);

    // One band per report time (a map input takes one: the reader says so).
    try {
        host::geo::readMap(results / "maps/co2_leak_probability.tif");
        ADD_FAILURE() << "a two-band GeoTIFF read as a map";
    } catch (const host::geo::MapError& e) {
        EXPECT_NE(std::string(e.what()).find("has 2 bands"), std::string::npos) << e.what();
    }

    // Shards merge without maps, and say so.
    ASSERT_EQ(runIn("a", withScenario("site.toml", 2, 1, 3)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("site.toml", 2, 4, 3)).code, 0);
    std::ostringstream out, err;
    ASSERT_EQ(merge({"a/Results", "b/Results"}, "merged", out, err), 0) << err.str();
    EXPECT_FALSE(fs::exists("merged/maps.nc"));
    EXPECT_NE(readFile("merged/run.json").find("no maps: the merged folder has no maps.nc"), std::string::npos);

    // The grid placed 30 km further west than the maps reach.
    std::string outside = text;
    swap(outside, "origin = [430000", "origin = [400000");
    swap(outside, "x = 435000.0", "x = 405000.0");
    writeFile("outside.toml", outside);
    host::RunOptions options = withScenario("outside.toml");
    options.pluginDir = spyFolder();
    const Outcome refused = runIn("outside", options);
    EXPECT_EQ(refused.code, host::exitBadInput);
    EXPECT_NE(refused.err.find("site.seal_base_depth: " + (maps / "seal_base_depth.tif").string() + ": does not cover"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists("outside/spy-calls.log"));
    EXPECT_FALSE(fs::exists("outside/Results"));
}

// Files of the user's in and around a results folder: whatever a run or a
// merge does with the folder, each ends byte for byte as it was.  A folder
// that is not a study's results is never replaced; one of ours is, with the
// user's files carried over.
TEST_F(DriverTest, NeverDeletesWhatItDidNotWrite) {
    const std::map<std::string, std::string> userFiles = {
        {"notes.txt", "my notes\n"}, {"sub/deep/data.csv", "1,2\n"}, {".hidden", "h"}, {"figure.png", "PNG..."},
        {"brine/mine.txt", "beside the reports"}};
    auto plant = [&](const fs::path& folder) {
        for (const auto& [name, bytes] : userFiles) {
            fs::create_directories((folder / name).parent_path());
            writeFile(folder / name, bytes);
        }
    };
    auto runWith = [](const fs::path& cwd, const fs::path& scenario, const fs::path& output, bool resume = false) {
        host::RunOptions o = withScenario(scenario, 2);
        o.output = output;
        o.resume = resume;
        return runIn(cwd, o);
    };
    auto mergeInto = [](const fs::path& output) {
        std::ostringstream out, err;
        const int code = merge({"a/Results", "b/Results"}, output, out, err);
        return Outcome{code, out.str(), err.str()};
    };
    ASSERT_EQ(runIn("a", withScenario("small.toml", 2, 1, 3)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("small.toml", 2, 4, 3)).code, 0);
    std::string four = smallScenario;
    four.replace(four.find("realizations = 6"), 16, "realizations = 4");
    writeFile("four.toml", four);
    // A copy of a placed site whose thickness map is in its maps/ folder.
    fs::create_directories("site/maps");
    fs::copy_file(fs::path(SEALFLOW_SOURCE_DIR) / "examples/site/maps/thickness.nc", "site/maps/thickness.nc");
    std::string site = placed(smallScenario);
    site.replace(site.find("[thickness]\nmean = 30.0"), 23,
                 "[thickness]\nmean = { map = \"" + fs::absolute("site/maps/thickness.nc").string() + "\" }");
    writeFile("site/site.toml", site);
    fs::create_directories("up/inner");

    struct Case {
        const char* name;
        fs::path userFolder;                   // where the user's files are
        std::function<Outcome()> prepare;      // before the files are planted (a first run)
        std::function<Outcome()> act;
        int code;
        std::string says;                      // in the output or the error
    };
    const auto nothing = [] { return Outcome{0, "", ""}; };
    std::vector<Case> cases = {
        {"-o ''", "bystander", nothing, [&] { return runWith(".", "small.toml", ""); }, host::exitBadInput,
         "--output takes a folder"},
        {"-o 'no such/dir'", "bystander", nothing, [&] { return runWith(".", "small.toml", "no such/dir"); },
         host::exitBadInput, "its parent folder " + fs::absolute("no such").string() + " does not exist"},
        {"-o mydata", "mydata", nothing, [&] { return runWith(".", "small.toml", "mydata"); }, host::exitBadInput,
         "-o mydata: the folder holds files that are not a study's results; name an empty or new folder"},
        {"-o .", "dot", [&] { fs::create_directories("dot"); fs::copy_file("small.toml", "dot/small.toml"); return nothing(); },
         [&] { return runWith("dot", "dot/small.toml", "."); }, host::exitBadInput, "the working directory"},
        {"-o ..", "up", nothing, [&] { return runWith("up/inner", "small.toml", ".."); }, host::exitBadInput,
         "the working directory or holds it"},
        {"-o maps of a site copy", "site/maps", nothing, [&] { return runWith("site", "site/site.toml", "maps"); },
         host::exitBadInput, "thickness.nc, an input of the study"},
        {"merge -o userdir", "userdir", nothing, [&] { return mergeInto("userdir"); }, host::exitBadInput,
         "-o userdir: the folder holds files that are not a study's results"},
        {"rerun onto its results", "rerun/Results", [&] { return runWith("rerun", "small.toml", "Results"); },
         [&] { return runWith("rerun", "small.toml", "Results"); }, 0, "figure.png, notes.txt, sub/"},
        {"--resume extension", "grown/Results", [&] { return runWith("grown", "four.toml", "Results"); },
         [&] { return runWith("grown", "small.toml", "Results", true); }, 0, ".hidden, brine/mine.txt, figure.png"},
        {"merge onto its merge", "merged", [&] { return mergeInto("merged"); }, [&] { return mergeInto("merged"); },
         0, "kept in"},
        {"a file of the user's by a result's name", "clash/Results",
         [&] { return runWith("clash", "small.toml", "Results"); },
         [&] {
             writeFile("clash/Results/exceedance.csv", "mine\n");
             return runWith("clash", "small.toml", "Results");
         },
         host::exitBadInput, "new results write one of that name"},
        {"an older driver's results, listing no files", "older/Results",
         [&] { return runWith("older", "small.toml", "Results"); },
         [&] {
             std::string manifest = readFile("older/Results/run.json");
             const std::size_t at = manifest.find("\"result_files\": {");
             manifest.replace(at, manifest.find('}', at) - at + 1, "\"result_files\": {}");
             writeFile("older/Results/run.json", manifest);
             return runWith("older", "small.toml", "Results");
         },
         0, "as they were: .hidden, brine/mine.txt, figure.png, notes.txt, sub/\n"},
    };
    // A folder the user cannot write (the superuser can write any).
    if (::geteuid() != 0)
        cases.push_back({"read-only results", "locked/Results", [&] { return runWith("locked", "small.toml", "Results"); },
                         [&] {
                             fs::permissions("locked/Results", fs::perms::owner_write, fs::perm_options::remove);
                             const Outcome o = runWith("locked", "small.toml", "Results");
                             fs::permissions("locked/Results", fs::perms::owner_write, fs::perm_options::add);
                             return o;
                         },
                         host::exitBadInput, "cannot write in"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome first = c.prepare();
        ASSERT_EQ(first.code, 0) << first.err;
        plant(c.userFolder);
        const Outcome o = c.act();
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE((o.out + o.err).find(c.says), std::string::npos) << o.out << o.err;
        for (const auto& [name, bytes] : userFiles) EXPECT_EQ(readFile(c.userFolder / name), bytes) << name;
    }
    EXPECT_TRUE(fs::is_regular_file("dot/small.toml"));
    EXPECT_TRUE(fs::is_regular_file("site/maps/thickness.nc"));
    EXPECT_TRUE(fs::is_regular_file("site/site.toml"));
    // The figure drawn from four realizations says so beside it; a rerun of
    // the same six keeps the note.
    const std::string note = readFile("grown/Results/FIGURES_ARE_EARLIER.txt");
    EXPECT_NE(note.find("figure.png: drawn from the 4 realizations"), std::string::npos) << note;
    EXPECT_NE(readFile("grown/Results/run.json").find("FIGURES_ARE_EARLIER.txt"), std::string::npos);
    ASSERT_EQ(runWith("grown", "small.toml", "Results").code, 0);
    EXPECT_EQ(readFile("grown/Results/FIGURES_ARE_EARLIER.txt"), note);
    // Drawn again from the results beside it, it is no longer named.
    writeFile("grown/Results/figure.png", "PNG again");
    ASSERT_EQ(runWith("grown", "small.toml", "Results").code, 0);
    EXPECT_FALSE(fs::exists("grown/Results/FIGURES_ARE_EARLIER.txt"));
    EXPECT_EQ(readFile("grown/Results/figure.png"), "PNG again");
    EXPECT_FALSE(fs::exists("rerun/Results/FIGURES_ARE_EARLIER.txt"));
}

// --resume never starts a finished or interrupted study again: a change of
// its analysis alone is recomputed from the journal, a larger target
// allowance continues it, and whatever would throw realizations away is
// refused, naming what differs, the finished results left as they were.
TEST_F(DriverTest, ResumeContinuesOrRefusesNeverStartsAgain) {
    auto edited = [](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string threshold = smallScenario + std::string("\n[thresholds]\nco2_tonnes = [1e-6]\n");
    const std::string targeted =
        edited(smallScenario, "realizations = 6", "realizations = 3\ntarget_relative_error = 1e-6\nmax_realizations = 6");
    struct Case {
        const char* name;
        std::string first, then;  // the scenario finished, then resumed
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"a threshold added", smallScenario, threshold, 0, "recomputing the results of the finished study from its 6"},
        {"other percentiles", smallScenario,
         edited(smallScenario, "report_interval = 2", "report_interval = 2\npercentiles = [5, 95]"), 0, "none is run again"},
        {"a larger max_realizations", targeted, edited(targeted, "max_realizations = 6", "max_realizations = 9"), 0,
         "extending the finished study: 6 of 9 realizations were done"},
        {"fewer realizations", smallScenario, edited(smallScenario, "realizations = 6", "realizations = 4"),
         host::exitBadInput, "run.realizations (6, now 4)"},
        {"another seed", smallScenario, edited(smallScenario, "seed = 11", "seed = 12"), host::exitBadInput,
         "run.seed (11, now 12)"},
        {"another physics key", smallScenario, edited(smallScenario, "mean = 30.0", "mean = 31.0"), host::exitBadInput,
         "thickness.mean (30, now 31)"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = "case" + std::to_string(++i), fresh = dir / "fresh";
        writeFile(dir.string() + ".first.toml", c.first);
        writeFile(dir.string() + ".then.toml", c.then);
        ASSERT_EQ(runIn(dir, withScenario(dir.string() + ".first.toml", 2)).code, 0);
        const std::string before = readFile(dir / "Results/timeseries.csv");
        host::RunOptions resume = withScenario(dir.string() + ".then.toml", 2);
        resume.resume = true;
        const Outcome o = runIn(dir, resume);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        if (c.code != 0) {
            EXPECT_NE(o.err.find("--fresh"), std::string::npos) << o.err;
            EXPECT_EQ(readFile(dir / "Results/timeseries.csv"), before);
            EXPECT_TRUE(fs::exists(dir / ".Results.journal"));
            continue;
        }
        // The same files as the changed study run from the start.
        ASSERT_EQ(runIn(fresh, withScenario(dir.string() + ".then.toml", 2)).code, 0);
        for (const char* file : {"timeseries.csv", "statistics.csv", "samples.csv", "cell_statistics.csv",
                                 "sensitivity.csv", "exceedance.csv", "brine/brine-leakage-at-year_4.txt"})
            EXPECT_EQ(readFile(dir / "Results" / file), readFile(fresh / "Results" / file)) << file;
    }

    // An interrupted run takes a new threshold the same way.
    host::RunOptions failing = withScenario("small.toml");
    failing.pluginDir = spyFolder();
    ASSERT_EQ(runIn("cut", failing).code, host::exitFailure);
    writeFile("cut.toml", threshold);
    host::RunOptions resume = withScenario("cut.toml", 2);
    resume.resume = true;
    const Outcome o = runIn("cut", resume);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_NE(o.err.find("resuming: "), std::string::npos) << o.err;
    EXPECT_TRUE(fs::is_regular_file("cut/Results/exceedance.csv"));
}

// A merge writes the merged study whatever the order of its shards (here of a
// study extended from 4 realizations to 6), and refuses a shard whose
// run.json names another seed than its scenario.
TEST_F(DriverTest, MergeWritesTheMergedStudyAndTrustsNoEditedSeed) {
    std::string four = smallScenario;
    four.replace(four.find("realizations = 6"), 16, "realizations = 4");
    writeFile("four.toml", four);
    ASSERT_EQ(runIn("a", withScenario("four.toml", 2, 1, 4)).code, 0);
    ASSERT_EQ(runIn("b", withScenario("small.toml", 2, 5, 2)).code, 0);
    ASSERT_EQ(runIn("whole", withScenario("small.toml", 2)).code, 0);
    const std::vector<std::vector<fs::path>> orders = {{"a/Results", "b/Results"}, {"b/Results", "a/Results"}};
    for (const std::vector<fs::path>& order : orders) {
        std::ostringstream out, err;
        const fs::path merged = "merged-from-" + order.front().parent_path().string();
        ASSERT_EQ(merge(order, merged, out, err), 0) << err.str();
        for (const char* file : {"scenario.toml", "timeseries.csv", "statistics.csv", "samples.csv"})
            EXPECT_EQ(readFile(merged / file), readFile(fs::path("whole/Results") / file)) << merged << " " << file;
    }

    fs::copy("b/Results", "edited", fs::copy_options::recursive);
    std::string manifest = readFile("edited/run.json");
    manifest.replace(manifest.find("\"seed\": 11"), 10, "\"seed\": 12");
    writeFile("edited/run.json", manifest);
    std::ostringstream out, err;
    EXPECT_EQ(merge({"a/Results", "edited"}, "refused", out, err), host::exitBadInput);
    EXPECT_NE(err.str().find("edited: its run.json says seed 12, its scenario.toml (the one the digest names) seed 11"),
              std::string::npos)
        << err.str();
}
