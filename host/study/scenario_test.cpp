// Scenario files: keys, ranges, messages and the built-in scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

#include "host/study/scenario.h"
#include "host/study/study_design.h"
#include "tests/testsupport.h"

namespace {

using host::P;

// Tests scenario files from text to Scenario and back. Most tests parse a short TOML text, look at
// the values, lines or keys it sets, then format the scenario, parse the result again and expect
// the same. Two parameterised suites cover refusals: BadScenario feeds faulty text to
// parseScenario and looks for a piece of the message, while UnusableScenarioFile creates things on
// disk that loadScenario must turn down. Tests that touch the disk first enter a scoped working
// directory, on which their relative paths depend.
TEST(Scenario, BuiltInIsTheShippedFileAndWritesBackIdentically) {
    // Binary mode keeps the line ends as they are on disk, since the texts are compared byte for
    // byte.
    std::ifstream shipped(SEALFLOW_SOURCE_DIR "/examples/scenario.toml", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as the declaration
    // of a function.
    const std::string text((std::istreambuf_iterator<char>(shipped)), std::istreambuf_iterator<char>());
    EXPECT_EQ(host::builtinScenarioText(), text);
    const host::Scenario builtin = host::builtinScenario();
    // The name "copy" takes the place of a file name in messages; nothing is opened under it.
    const host::Scenario again = host::parseScenario(host::formatScenario(builtin), "copy");
    for (int i = 0; i < host::parameterCount; ++i) {
        SCOPED_TRACE(host::dottedKey(static_cast<P>(i)));
        // Numbers are compared exactly, without a tolerance, so formatScenario has to write enough
        // digits for a double to come back unchanged.
        EXPECT_EQ(again.values[i].type, builtin.values[i].type);
        EXPECT_EQ(again.values[i].a, builtin.values[i].a);
        EXPECT_EQ(again.values[i].b, builtin.values[i].b);
        EXPECT_EQ(again.values[i].c, builtin.values[i].c);
    }
}

// A choice is stored as a number in samples, journals and the digests that
// name a study, and two_phase.model's is the model number barrierflux
// reads: the names must keep their numbers, by key and by enum.
TEST(Scenario, ChoicesKeepTheirStoredNumbers) {
    // One name with the number it must keep. The number stands twice in a row of the table: in
    // stored, for the list of names by key, and in the argument of choiceOf, for the names by
    // enum.
    struct Case {
        P key;
        std::string_view name;
        double stored;
        std::string_view typedName;  // the enum's name of the stored number
    };
    const Case cases[] = {
        {P::relPermModel, "purcell", 1, host::choiceName(host::choiceOf<host::RelPermModel>(1))},
        {P::relPermModel, "let", 4, host::choiceName(host::choiceOf<host::RelPermModel>(4))},
        {P::dilationModel, "exponential", 2, host::choiceName(host::choiceOf<host::DilationModel>(2))},
        {P::sampling, "saltelli", 3, host::choiceName(host::choiceOf<host::Sampling>(3))},
        {P::sampling, "subset", 4, host::choiceName(host::choiceOf<host::Sampling>(4))},
        {P::plumeSource, "analytic", 2, host::choiceName(host::choiceOf<host::PlumeSource>(2))},
        {P::target, "exceedance", 1, host::choiceName(host::choiceOf<host::Target>(1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        // The names of a key are numbered in sequence from v.first, so their order in the list is
        // part of what is stored.
        const host::ValueNames v = host::valueNames(c.key);
        const auto at = std::find(v.names.begin(), v.names.end(), c.name);
        // ASSERT, not EXPECT: the end iterator would otherwise go into the subtraction below and
        // give a plausible but meaningless number.
        ASSERT_NE(at, v.names.end());
        // The position plus the first number is the stored one. If first is 1, "let" with its 4
        // must stand at index 3; a name inserted before it would shift it and fail here.
        EXPECT_EQ(v.first + (at - v.names.begin()), c.stored);
        EXPECT_EQ(c.typedName, c.name);
    }
}

TEST(Scenario, KeysLeftOutKeepTheBuiltInValues) {
    // Two sections with three keys in all: a plain number, a choice by name and a distribution,
    // whose three numbers land in a, b and c.
    const host::Scenario s = host::parseScenario(
        "[run]\nrealizations = 7\n[two_phase]\nmodel = \"let\"\nentry_pressure = { triangular = [1, 2, 4] }\n", "f");
    EXPECT_EQ(s.realizations(), 7);
    EXPECT_EQ(s.relPermModel(), host::RelPermModel::let);
    EXPECT_EQ(s[P::entryPressure].type, host::Distribution::triangular);
    EXPECT_EQ(s[P::entryPressure].c, 4);
    // A key the text does not mention must equal that of the built-in scenario, whatever value
    // that has.
    EXPECT_EQ(s.fixedValue(P::duration), host::builtinScenario().fixedValue(P::duration));
    // The keys the file gives; every other one is built in.
    EXPECT_EQ(s.keysSet, (std::vector<std::string>{"run.realizations", "two_phase.entry_pressure", "two_phase.model"}));
    // The built-in scenario also comes from text, yet its keys must not count as set by a file.
    EXPECT_TRUE(host::builtinScenario().keysSet.empty());
    // These keys are read outside the parameter table and must be recorded as well. The text
    // starts with [thresholds], but the expected list is sorted by name: run, site, thresholds.
    const host::Scenario other = host::parseScenario(
        "[thresholds]\nco2_tonnes = 5\n[run]\npercentiles = [20, 80]\n[site]\ncrs = \"EPSG:32631\"\norigin = [0, 0]\n",
        "g");
    EXPECT_EQ(other.keysSet,
              (std::vector<std::string>{"run.percentiles", "site.crs", "site.origin", "thresholds.co2_tonnes"}));
}

// A faulty text and a part of the message it must cause. Many messages are cut short, so that the
// rest of their wording may change without touching the table.
struct BadFile {
    const char* text;
    const char* message;  // expected in the error, with file name and line
};

// GoogleTest finds this through the namespace of BadFile, so it has to stay beside the type. It
// makes a failing case show its expected message instead of the bytes of two pointers.
void PrintTo(const BadFile& file, std::ostream* os) { *os << file.message; }

// Holds no state: the text is parsed from memory, so no working directory is needed.
class BadScenario : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadScenario, NamesFileLineAndKey) {
    try {
        // The result is dropped; the call is expected to throw. If it returns, FAIL records that
        // and leaves the test. An exception of another type is not caught here, and GoogleTest
        // reports it as a failure.
        host::parseScenario(GetParam().text, "bad.toml");
        FAIL() << "accepted";
    } catch (const host::ScenarioError& e) {
        // A search, not a comparison, so a row without "bad.toml:N:" leaves the line untested. The
        // full message is printed when the piece is not found.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// The line in a message shows which key is blamed. For [rare_event], a value out of its own range
// names the line of the key (5 for level_probability = 0.7), while a missing threshold, or a
// time_years that does not fit the run, names the line of the section, 3. A key left to its
// built-in value has no line and is marked "(built-in value)". In the two pressure rows with full
// messages the sums are 50 + 12.1 = 62.1 and 73.529 + 1 = 74.529 MPa, both above 60.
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
        BadFile{"[site]\nsalinity = { gamma = [1, 2] }\n", "site.salinity: unknown distribution \"gamma\""},
        BadFile{"[site]\nsalinity = { uniform = [1] }\n", "site.salinity: uniform takes an array of 2 numbers"},
        BadFile{"[site]\nsalinity = { uniform = [2, 1] }\n", "site.salinity: uniform bounds must ascend"},
        BadFile{"[site]\nsalinity = { uniform = [1, 90000] }\n", "site.salinity: 90000 is outside its range"},
        BadFile{"[permeability]\nmean = { loguniform = [0, 1] }\n", "permeability.mean: 0 is outside"},
        BadFile{"[run]\ntime_step = 80.0\n", "bad.toml:2: run.time_step: longer than run.duration"},
        BadFile{"[run]\nsampling = \"quasi\"\n", "bad.toml:2: run.sampling: \"quasi\" is not one of \"random\""},
        BadFile{"[thresholds]\nco2_tonnes = [100, -1]\n", "bad.toml:2: thresholds.co2_tonnes: must be a positive"},
        BadFile{"[thresholds]\nbrine_tonnes = \"much\"\n", "bad.toml:2: thresholds.brine_tonnes: must be a positive"},
        BadFile{"[thresholds]\nco2_fraction = [0.01]\n",
                "bad.toml:2: thresholds.co2_fraction: needs thresholds.injected_co2_tonnes"},
        BadFile{"[thresholds]\ninjected_co2_tonnes = 1e6\nco2_fraction = 2\n",
                "bad.toml:3: thresholds.co2_fraction: must be a fraction in (0, 1]"},
        BadFile{"[thresholds]\nco2 = 5\n", "bad.toml:2: thresholds.co2: unknown key"},
        BadFile{"[run]\npercentiles = [90, 50]\n", "bad.toml:2: run.percentiles: must be a list of ascending"},
        BadFile{"[run]\npercentiles = [50, 100]\n", "bad.toml:2: run.percentiles: must be a list of ascending"},
        BadFile{"[run]\npercentiles = 50\n", "bad.toml:2: run.percentiles: must be a list of ascending"},
        // Each percentile names its own columns, none of them p0 or p100.
        BadFile{"[run]\npercentiles = [10, 10.00001]\n",
                "bad.toml:2: run.percentiles: 10 and 10.00001 would both be named p10"},
        BadFile{"[run]\npercentiles = [1e-9, 50]\n", "bad.toml:2: run.percentiles: 1e-09 would be named p0 "},
        BadFile{"[run]\npercentiles = [50, 99.9999999]\n",
                "bad.toml:2: run.percentiles: 99.9999999 would be named p100 "},
        BadFile{"[thresholds]\nco2_tonnes = [1000, 10, 1000]\n",
                "bad.toml:2: thresholds.co2_tonnes: 1000 is listed twice"},
        BadFile{"[run]\ntimeseries = \"hdf5\"\n", "bad.toml:2: run.timeseries: must be \"auto\", \"csv\", \"netcdf\" or \"both\""},
        BadFile{"[run]\ntimeseries = 1\n", "bad.toml:2: run.timeseries: must be"},
        BadFile{"[run]\nsampling = \"latin-hypercube\"\ntarget_relative_error = 0.1\nmax_realizations = 900\n",
                "bad.toml:3: run.target_relative_error: a target needs a design that extends"},
        BadFile{"[run]\ntarget_relative_error = 0.1\n", "run.max_realizations (built-in value): below run.realizations"},
        BadFile{"[run]\ntarget_relative_error = 0.1\nmax_realizations = 900\ntarget = \"exceedance\"\n",
                "bad.toml:4: run.target: \"exceedance\" needs a CO2 threshold"},
        BadFile{"[two_phase]\nresidual_brine_saturation = 0.5\nresidual_co2_saturation = 0.6\n",
                "bad.toml:3: two_phase.residual_co2_saturation: the two residual saturations"},
        BadFile{"[injector]\nx = 20000.0\n", "bad.toml:2: injector.x: outside the grid"},
        BadFile{"[site]\nseal_base_depth = 5900.0\n", "bad.toml:2: site.seal_base_depth: pressure at the base"},
        // The build-up is at fault when the hydrostatic pressure alone fits the
        // tables; the depth when that alone does not.
        BadFile{"[injector]\npressure_buildup = 50.0\n",
                "bad.toml:2: injector.pressure_buildup: pressure at the base of the seal can reach 62.1 MPa, beyond "
                "the 60 MPa of the property tables: a build-up of 50 MPa over 12.1 MPa hydrostatic at "
                "site.seal_base_depth 1200 m"},
        BadFile{"[site]\nseal_base_depth = 5990.0\nbrine_density = 1250.0\n[injector]\npressure_buildup = 1.0\n",
                "bad.toml:2: site.seal_base_depth: pressure at the base of the seal can reach 74.529 MPa, beyond the 60 MPa "
                "of the property tables: 73.529 MPa hydrostatic at 5990 m plus 1 MPa of injector.pressure_buildup"},
        // Whole numbers are compared exactly: 2^53 + 1 would read as 2^53.
        BadFile{"[run]\nseed = 9007199254740993\n",
                "bad.toml:2: run.seed: 9007199254740993 is outside its range [0, 9007199254740992]"},
        BadFile{"[run]\nseed = -1\n", "bad.toml:2: run.seed: -1 is outside its range [0, 9007199254740992]"},
        BadFile{"[run]\nrealizations = 1\nsampling = \"saltelli\"\n",
                "bad.toml:2: run.realizations: a Saltelli design needs a base of at least 2"},
        BadFile{"[run]\nreport_interval = 0\n", "bad.toml:2: run.report_interval: 0 is outside its range [1, 10000] years"},
        BadFile{"[site]\ngeothermal_gradient = 0.2\n", "bad.toml:2: site.geothermal_gradient: the seal would be hotter"},
        BadFile{"[fractures]\ndensity_mode = 1e-5\n", "bad.toml:2: fractures.density_mode: below fractures.density_min"},
        BadFile{"[run]\nrealizations = \n", "bad.toml:2: "},
        BadFile{"[reservoir]\nstates = \"none.nc\"\n", "bad.toml:2: reservoir.states: \"none.nc\": does not exist"},
        BadFile{"[reservoir]\nstates = [\"/dev/zero\"]\n",
                "bad.toml:2: reservoir.states: \"/dev/zero\": is a character device, not a file (/dev/zero)"},
        BadFile{"[reservoir]\nstates = \"/\"\n", "bad.toml:2: reservoir.states: \"/\": is a directory (/)"},
        BadFile{"[reservoir]\n\nfile = \"a.nc\"\n", "bad.toml:3: reservoir.file: unknown key"},
        BadFile{"[reservoir]\nstates = 3\n", "bad.toml:2: reservoir.states: must be a file name or a list"},
        BadFile{"[reservoir]\nstates = []\n", "bad.toml:2: reservoir.states: must be a file name or a list"},
        BadFile{"reservoir = \"a.nc\"\n", "bad.toml:1: reservoir: must be a table of keys"},
        // The injection as a reservoir engineer gives it.
        BadFile{"[injector]\nsource = \"analytic\"\n",
                "bad.toml:2: injector.source: \"analytic\" needs injector.rate_mt_per_year"},
        BadFile{"[injector]\nsource = \"shape\"\nrate_mt_per_year = 1.0\n",
                "bad.toml:3: injector.rate_mt_per_year: is not used with injector.source = \"shape\""},
        BadFile{"[injector]\nsource = \"physics\"\n", "bad.toml:2: injector.source: \"physics\" is not one of"},
        BadFile{"[injector]\nrate_mt_per_year = 0\n", "bad.toml:2: injector.rate_mt_per_year: 0 is outside its range (0, 100]"},
        BadFile{"[injector]\nrate_mt_per_year = 1\n[reservoir]\nporosity = 0\n",
                "bad.toml:4: reservoir.porosity: 0 is outside its range (0, 1]"},
        BadFile{"[injector]\nrate_mt_per_year = 1\n[reservoir]\npermeabilty = 10\n",
                "bad.toml:4: reservoir.permeabilty: unknown key"},
        BadFile{"[injector]\nrate_mt_per_year = { uniform = [1, 20] }\n[reservoir]\npermeability = 0.5\nthickness = 5\n",
                "bad.toml:2: injector.rate_mt_per_year: the analytic build-up at the injector reaches"},
        BadFile{"[run]\nstart_date = \"2025-02-30\"\n", "bad.toml:2: run.start_date: must be a date \"YYYY-MM-DD\""},
        BadFile{"[run]\nstart_date = 2025\n", "bad.toml:2: run.start_date: must be a date"},
        BadFile{"[site]\ncrs = \"EPSG:32631\"\norigin = [0, 0]\noutline_probabilities = [0.5, 0.1]\n",
                "bad.toml:4: site.outline_probabilities: must be a list of ascending probabilities"},
        BadFile{"[site]\ncrs = \"EPSG:32631\"\norigin = [0, 0]\noutline_co2_p90_tonnes = -1\n",
                "bad.toml:4: site.outline_co2_p90_tonnes: must be a number of tonnes"},
        BadFile{"[site]\noutline_probabilities = [0.1]\n", "bad.toml:2: site.outline_probabilities: outlines need "
                                                           "the grid placed"},
        BadFile{"[site]\ncrs = \"EPSG:32631\"\norigin = [0, 0]\n[thickness]\nmean = { map = \"t.nc\", variable = \"\" }\n",
                "bad.toml:5: thickness.mean: variable must name the NetCDF variable"},
        BadFile{"[rare_event]\nthreshold = 5\n", "bad.toml:1: rare_event: is read by a subset-simulation study only"},
        BadFile{"[run]\nsampling = \"subset\"\n", "bad.toml:2: run.sampling: \"subset\" estimates the probability of the "
                "event of a [rare_event] section, which is missing"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nquantity = \"co2_tonnes\"\n",
                "bad.toml:3: rare_event.threshold: missing"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\nquantity = \"co2\"\n",
                "bad.toml:5: rare_event.quantity: \"co2\" is not"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\ntime_years = 10.25\n",
                "bad.toml:3: rare_event.time_years: falls between time steps"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\ntime_years = 60\n",
                "bad.toml:3: rare_event.time_years: after the end of the run"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 0.1\nquantity = \"co2_fraction\"\n",
                "rare_event.quantity: \"co2_fraction\" needs thresholds.injected_co2_tonnes"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\nlevel_probability = 0.7\n",
                "bad.toml:5: rare_event.level_probability: must be a probability in (0, 0.5]"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\nrealizations_per_level = 5\n",
                "bad.toml:5: rare_event.realizations_per_level: must be a whole number from 10"},
        BadFile{"[run]\nsampling = \"subset\"\n[rare_event]\nthreshold = 5\nlevels = 5\n",
                "bad.toml:5: rare_event.levels: unknown key"},
        BadFile{"[run]\nsampling = \"subset\"\ntarget_relative_error = 0.1\nmax_realizations = 900\n[rare_event]\n"
                "threshold = 5\n", "bad.toml:3: run.target_relative_error: a subset-simulation study"}));

TEST(Scenario, RareEventWritesBack) {
    // injected_co2_tonnes is there because co2_fraction as the quantity needs the mass it is a
    // fraction of; without it the text would be refused.
    const host::Scenario s = host::parseScenario(
        "[run]\nsampling = \"subset\"\n[thresholds]\ninjected_co2_tonnes = 2e6\n[rare_event]\nquantity = "
        "\"co2_fraction\"\ntime_years = 25\nthreshold = 0.01\nrealizations_per_level = 500\nlevel_probability = "
        "0.2\nmax_levels = 7\n",
        "r.toml");
    const host::RareEvent& r = s.rareEvent;
    // The name in the file has underscores; the enum's own name for it is co2Fraction.
    EXPECT_EQ(r.quantity, host::RareEvent::Quantity::co2Fraction);
    EXPECT_EQ(r.timeYears, 25);
    EXPECT_EQ(r.perLevel, 500);
    EXPECT_EQ(r.maxLevels, 7);
    // The size is that of a study that uses all its levels: 500 realizations times 7 levels.
    EXPECT_EQ(host::studySize(s), 3500);
    const host::Scenario again = host::parseScenario(host::formatScenario(s), "again.toml");
    // Comparing the two texts covers whatever formatScenario writes, not just the fields named in
    // this test.
    EXPECT_EQ(host::formatScenario(again), host::formatScenario(s));
    // Exact equality again: 0.2 must survive being written and read.
    EXPECT_EQ(again.rareEvent.levelProbability, 0.2);
}


// A rate makes the field follow from the injection ("fitted" unless the
// source says otherwise); the shape keys are then not drawn; the scenario
// as written reads back the same, and without a rate writes no injection
// key at all.
TEST(Scenario, InjectionKeysReadAndWriteBack) {
    using host::PlumeSource;
    // A rate without a source gives fitted, a rate with "analytic" gives analytic, and "shape"
    // goes without a rate. The first row also sets the thickness that is checked after the loop.
    const std::pair<const char*, PlumeSource> cases[] = {
        {"[injector]\nrate_mt_per_year = { uniform = [0.5, 1] }\n[reservoir]\nthickness = 30.0\n", PlumeSource::fitted},
        {"[injector]\nrate_mt_per_year = 1.37\nsource = \"analytic\"\n", PlumeSource::analytic},
        {"[injector]\nsource = \"shape\"\n", PlumeSource::shape},
    };
    for (const auto& [text, source] : cases) {
        // The text itself labels a failure, since the rows have no names.
        SCOPED_TRACE(text);
        const host::Scenario s = host::parseScenario(text, "f");
        EXPECT_EQ(s.plumeSource(), source);
        // True for the last row alone. The expectations below follow from this one flag, so a new
        // row needs no other change as long as it fits the same rule.
        const bool shape = source == PlumeSource::shape;
        // pressureBuildup and plumeGrowthRate are drawn under "shape"; once a rate is given they
        // must no longer vary.
        EXPECT_EQ(s[P::pressureBuildup].varies(), shape);
        EXPECT_EQ(s[P::plumeGrowthRate].varies(), shape);
        const std::string written = host::formatScenario(s);
        // Both sides are booleans: the key must be present with a rate and absent with "shape".
        // The written text is added to the failure.
        EXPECT_EQ(written.find("rate_mt_per_year") != std::string::npos, !shape) << written;
        EXPECT_EQ(written.find("compressibility") != std::string::npos, !shape) << written;
        // The scenario is read back for each source, since the set of written keys differs between
        // them.
        const host::Scenario again = host::parseScenario(written, "again");
        for (int i = 0; i < host::parameterCount; ++i) {
            SCOPED_TRACE(host::dottedKey(static_cast<P>(i)));
            EXPECT_EQ(again.values[i].type, s.values[i].type);
            EXPECT_EQ(again.values[i].a, s.values[i].a);
            EXPECT_EQ(again.values[i].b, s.values[i].b);
        }
    }
    // Parses the first row again: it gives thickness = 30.0 but no permeability, so one value
    // comes from the text and the other from the built-in scenario.
    const host::Scenario aquifer = host::parseScenario(cases[0].first, "f");
    EXPECT_EQ(aquifer.fixedValue(P::aquiferThickness), 30.0);
    EXPECT_EQ(aquifer.fixedValue(P::aquiferPermeability), 200.0);  // the example site's when left out
}

TEST(Scenario, SeedAtItsHighBoundIsKeptExactly) {
    // 9007199254740992 is 2^53, the end of the range in which a double holds each whole number
    // exactly. One more is refused, as a row of BadScenario checks.
    const host::Scenario s = host::parseScenario("[run]\nseed = 9007199254740992\n", "f");
    EXPECT_EQ(s.seed(), 9007199254740992u);
    // The seed must be written with all its digits and no exponent. The line break in the searched
    // text makes sure that nothing follows the last digit.
    EXPECT_NE(host::formatScenario(s).find("seed = 9007199254740992\n"), std::string::npos);
}

TEST(Scenario, StatesFilesAreFoundBesideTheScenarioAndWrittenBack) {
    // Declared first, because the relative paths below are created and looked up in the directory
    // it sets.
    testsupport::ScopedWorkingDirectory dir;
    std::filesystem::create_directories("study/runs");
    // The temporary streams create empty files and close them at once. The scenarios below are
    // expected to load with these, so the files need to exist but not to hold any data.
    for (const char* file : {"study/a.nc", "study/runs/b.nc"}) std::ofstream{file};
    // The expected paths start at dir.path() and go through study, the folder of the scenario,
    // although the scenarios name the files without it.
    const std::filesystem::path a = dir.path() / "study/a.nc", b = dir.path() / "study/runs/b.nc";
    // A lone name gives a list of one, and a list keeps its order. Paths are compared element by
    // element, so "runs/../runs/b.nc" has to come out as runs/b.nc to match.
    const std::pair<const char*, std::vector<std::filesystem::path>> cases[] = {
        {"[reservoir]\nstates = \"a.nc\"\n", {a}},
        {"[reservoir]\nstates = [\"a.nc\", \"runs/../runs/b.nc\"]\n", {a, b}},
    };
    for (const auto& [text, files] : cases) {
        // The second case reuses the name, so the text of the first must go. The stream is a
        // temporary and is closed at the end of this statement, which puts the text on disk before
        // loadScenario reads it.
        std::ofstream("study/s.toml", std::ios::trunc) << text;
        const host::Scenario s = host::loadScenario("study/s.toml");
        EXPECT_EQ(s.statesFiles, files) << text;
        // states stands on the second line of both texts, after the section header.
        EXPECT_EQ(s.statesLine, 2);
        // The scenario as run names the files wherever it is read from.
        std::filesystem::create_directories("elsewhere");
        // The copy lies in another folder, where a name such as "a.nc" would lead to
        // elsewhere/a.nc. It finds the files only if the written names do not depend on the folder
        // of the scenario.
        std::ofstream("elsewhere/again.toml") << host::formatScenario(s);
        EXPECT_EQ(host::loadScenario("elsewhere/again.toml").statesFiles, files) << host::formatScenario(s);
    }
}

// A design needs something to design: with every key fixed, each of them is
// refused naming run.sampling; thresholds are written back as read.
TEST(Scenario, DesignsNeedDrawnKeysAndThresholdsWriteBack) {
    // Collects one line for each key that varies in the built-in scenario, fixing it at its lowest
    // value. Keys that do not vary are left out, as they are fixed already.
    std::string fixed;
    const host::Scenario builtin = host::builtinScenario();
    // Going through the parameters by number means that a new drawn key is fixed too, without a
    // change here.
    for (int i = 0; i < host::parameterCount; ++i) {
        const P p = static_cast<P>(i);
        if (builtin[p].varies())
            fixed += host::dottedKey(p) + " = " + std::to_string(builtin[p].lowest()) + "\n";
    }
    // The designs expected to refuse; "random" is not among them.
    for (const char* design : {"latin-hypercube", "sobol", "saltelli"}) {
        try {
            // The dotted keys have to come before the [run] header: after it, TOML would take them
            // as keys inside run.
            host::parseScenario(fixed + "[run]\nsampling = \"" + design + "\"\n", "fixed.toml");
            FAIL() << design << " accepted";
        } catch (const host::ScenarioError& e) {
            // The message must name the design that was asked for, so each pass looks for a
            // different text.
            EXPECT_NE(std::string(e.what()).find("run.sampling: \"" + std::string(design) + "\" designs"),
                      std::string::npos)
                << e.what();
        }
    }
    // The same keys without a design are accepted, which shows that the refusals above come from
    // the design and not from a fixed value.
    EXPECT_NO_THROW(host::parseScenario(fixed, "fixed.toml"));
    // Mixes both forms: co2_tonnes is a lone number and must come back as a list of one, the other
    // two are lists. The fractions are valid because the injected mass is given.
    const host::Scenario s = host::parseScenario(
        "[thresholds]\nco2_tonnes = 1e3\nbrine_tonnes = [5, 50]\ninjected_co2_tonnes = 2e6\nco2_fraction = [0.01, 0.1]\n",
        "t.toml");
    EXPECT_EQ(s.thresholds.co2Tonnes, std::vector<double>{1e3});
    EXPECT_EQ(s.thresholds.co2Fractions, (std::vector<double>{0.01, 0.1}));
    const host::Scenario again = host::parseScenario(host::formatScenario(s), "again.toml");
    EXPECT_EQ(again.thresholds.brineTonnes, s.thresholds.brineTonnes);
    EXPECT_EQ(again.thresholds.injectedCo2Tonnes, 2e6);
    // Covers the thresholds that are not compared one by one above.
    EXPECT_EQ(host::formatScenario(again), host::formatScenario(s));
}

TEST(Scenario, MissingFileIsAnError) {
    // A file that cannot be opened gives the same exception type as bad content, so a caller needs
    // one handler for both.
    EXPECT_THROW(host::loadScenario("no/such/scenario.toml"), host::ScenarioError);
}

TEST(Scenario, StepsEndExactlyAtTheDuration) {
    // A copy to be changed in place: the steps are computed from the values directly, without
    // parsing a text.
    host::Scenario s = host::builtinScenario();
    // For a key with a fixed value, a is that value.
    s[P::duration].a = 10;
    s[P::timeStep].a = 3;
    // With steps of 3 up to 10 the ends are 3, 6, 9 and 10: four steps, the last of them just 1
    // long. ASSERT because the times below depend on this count.
    ASSERT_EQ(host::stepCount(s), 4);
    EXPECT_EQ(host::stepTime(s, 3), 9);
    // The last step ends at the duration, 10, and not at 4 times 3 = 12.
    EXPECT_EQ(host::stepTime(s, 4), 10);
    // 0.1 has no exact binary form. The count must still be 10 and must not gain an eleventh step
    // of almost no length.
    s[P::timeStep].a = 0.1;
    s[P::duration].a = 1;
    EXPECT_EQ(host::stepCount(s), 10);  // 1 / 0.1 is 10 up to rounding
}

// Something on disk that is no usable scenario file. make is a function because the thing may be
// created only once the test has its working directory, long after the table of cases was built.
struct UnusableFile {
    // Becomes the end of the test's name, so it may hold letters, digits and underscores only, as
    // in over_16_MiB.
    const char* name;
    std::function<std::string()> make;  // creates the file, returns its path
    // The whole text after the fixed part of the message, which is compared in full.
    const char* reason;
};

// Prints the name in place of the raw bytes of the struct, which holds a std::function.
void PrintTo(const UnusableFile& f, std::ostream* os) { *os << f.name; }

class UnusableScenarioFile : public ::testing::TestWithParam<UnusableFile> {
protected:
    // Built anew for each case before its body runs, so several cases can use the name s.toml
    // without meeting the leavings of another.
    testsupport::ScopedWorkingDirectory dir_;
};

// Refused from its type and size alone: none of these is read (reading the
// device or the pipe would never end).
TEST_P(UnusableScenarioFile, IsRefusedWithTheReason) {
    // Called inside the test body, when the fixture has already changed the working directory.
    const std::string file = GetParam().make();
    try {
        host::loadScenario(file);
        FAIL() << "accepted";
    } catch (const host::ScenarioError& e) {
        // Compared as a whole, unlike in BadScenario: the path comes first as it was given, with
        // no line number, as no line has been read.
        EXPECT_EQ(std::string(e.what()), file + ": cannot use it as a scenario file: " + GetParam().reason);
    }
}

// Each case makes a different kind of thing under a path and gives the reason expected for it. The
// last two arguments of a row belong together: changing what make creates means changing the
// reason. The function at the end takes the test names from the name field, so the names must
// differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableScenarioFile,
    ::testing::Values(
        UnusableFile{"folder",
                     [] {
                         // A folder with the name of a scenario file: the ending .toml must not be
                         // enough.
                         std::filesystem::create_directory("s.toml");
                         return "s.toml";
                     },
                     "it is a folder, not a file"},
        UnusableFile{"device", [] { return "/dev/zero"; }, "it is a device, not a regular file"},
        UnusableFile{"fifo",
                     [] {
                         ::mkfifo("s.toml", 0600);
                         // The path is returned as a plain literal; std::function turns it into
                         // the std::string that the test expects. Nothing writes to the pipe, so
                         // opening it to read would block.
                         return "s.toml";
                     },
                     "it is a named pipe (FIFO), not a regular file"},
        UnusableFile{"over_16_MiB",
                     [] {
                         // The temporary stream is closed at the end of this statement, so the
                         // text is on disk before the file is resized.
                         std::ofstream("s.toml") << "[run]\n";
                         // 17 << 20 is 17 times 1048576 = 17825792 bytes, the number in the
                         // message, and lies above the limit of 16777216. The file grows by zero
                         // bytes, without 17 MiB having to be written by the test.
                         std::filesystem::resize_file("s.toml", 17 << 20);
                         return "s.toml";
                     },
                     "it is 17825792 bytes, larger than the 16 MiB a scenario file may have"},
        UnusableFile{"missing", [] { return "no/such/s.toml"; }, "No such file or directory"}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Scenario, LongFileIsReadToItsEnd) {
    testsupport::ScopedWorkingDirectory dir;
    // One comment line of 300000 characters stands before the section. A reader that stopped early
    // would miss [run] without any fault and leave the built-in number of realizations instead of
    // 3.
    std::ofstream("s.toml") << std::string(300000, '#') << "\n[run]\nrealizations = 3\n";
    EXPECT_EQ(host::loadScenario("s.toml").realizations(), 3);
}

}  // namespace
