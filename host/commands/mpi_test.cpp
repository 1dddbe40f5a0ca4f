// Runs shared among the ranks of an mpirun job (Open MPI, started for real):
// the same bytes as one process, and a failing rank that stops the job.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "host/testing/child_process.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;
using childprocess::readFile;
using childprocess::waitForJournal;
using childprocess::runDriver;
using childprocess::writeFile;

// Fractured, so that the test also shows the fracture draws follow the seed
// on every rank.
constexpr const char* studyText = R"(
[run]
realizations = 24
seed = 8
duration = 10.0
time_step = 1.0
report_interval = 5

[permeability]
fractured = true
)";

// The same as a subset-simulation study, whose levels run as batches.
constexpr const char* subsetText = R"(
[run]
sampling = "subset"
realizations = 24
seed = 8
duration = 10.0
time_step = 1.0
report_interval = 5

[permeability]
fractured = true

[rare_event]
threshold = 1e7
realizations_per_level = 40
max_levels = 3
)";

const char* subsetFiles[] = {"timeseries.csv", "statistics.csv", "samples.csv", "rare_event.csv",
                             "exceedance_curve.csv", "rare_event_drivers.csv", "brine/brine-leakage-at-year_10.txt"};

const char* resultFiles[] = {"timeseries.csv", "statistics.csv", "brine_map.csv", "cell_statistics.csv", "samples.csv",
                             "sensitivity.csv",
                             "scenario.toml", "brine/brine-leakage-at-year_10.txt", "input/Pelvar permeability-porosity.txt"};

std::vector<std::string> mpirun(int ranks) {
    return {"--oversubscribe", "-n", std::to_string(ranks)};
}

class Mpi : public ::testing::Test {
protected:
    void SetUp() override {
        // Open MPI refuses to start as root unless told; CI runs as root.
        if (geteuid() == 0) {
            setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
            setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        }
        writeFile("study.toml", studyText);
        study_ = fs::absolute("study.toml").string();
    }
    testsupport::ScopedWorkingDirectory dir_;
    std::string study_;
};

// A subset study's batches and their coordinates on the ranks: the bytes of
// one thread, also when the job is killed in a level and resumed under
// mpirun.
TEST_F(Mpi, SubsetStudyOnRanksGivesTheBytesOfOneThread) {
    writeFile("subset.toml", subsetText);
    const std::string study = fs::absolute("subset.toml").string();
    std::string err;
    ASSERT_EQ(runDriver("one", {"run", study, "--jobs", "1"}, &err), 0) << err;
    const struct {
        const char* folder;
        int ranks, jobs;
        bool cut;
    } cases[] = {{"r3j2", 3, 2, false}, {"r2j3cut", 2, 3, true}};
    for (const auto& c : cases) {
        std::vector<std::string> args = mpirun(c.ranks);
        args.insert(args.end(), {SEALHOST_EXE, "--plugins", SEALFLOW_PLUGIN_DIR, "run", study, "--jobs",
                                 std::to_string(c.jobs)});
        if (c.cut) {
            childprocess::Driver job(c.folder, args, MPIEXEC);
            waitForJournal(c.folder, fs::file_size("one/.Results.journal") / 2);
            job.signal(SIGTERM);
            EXPECT_NE(job.wait(), 0);
            ASSERT_FALSE(fs::exists(fs::path(c.folder) / "Results")) << "the job ended before it was cut";
            args.push_back("--resume");
        }
        ASSERT_EQ(runDriver(c.folder, args, &err, MPIEXEC), 0) << err;
        for (const char* file : subsetFiles)
            EXPECT_EQ(readFile(fs::path(c.folder) / "Results" / file), readFile(fs::path("one/Results") / file))
                << c.folder << " " << file;
    }
}

TEST_F(Mpi, RanksAndThreadsGiveTheBytesOfOneProcess) {
    std::string err;
    ASSERT_EQ(runDriver("one", {"run", study_, "--jobs", "1"}, &err), 0) << err;
    const struct {
        int ranks, jobs;
        std::vector<std::string> extra;
    } cases[] = {{3, 2, {}}, {4, 1, {}}, {2, 3, {"--realizations", "5:12"}}};
    for (const auto& c : cases) {
        std::string folder = "r";
        folder.append(std::to_string(c.ranks)).append("j").append(std::to_string(c.jobs));
        std::vector<std::string> args = mpirun(c.ranks);
        args.insert(args.end(), {SEALHOST_EXE, "--plugins", SEALFLOW_PLUGIN_DIR, "run", study_, "--jobs",
                                 std::to_string(c.jobs)});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(runDriver(folder, args, &err, MPIEXEC), 0) << err;
        if (!c.extra.empty()) {
            ASSERT_EQ(runDriver("shard", {"run", study_, "--jobs", "1", "--realizations", "5:12"}, &err), 0) << err;
            EXPECT_EQ(readFile(fs::path(folder) / "Results/timeseries.csv"), readFile("shard/Results/timeseries.csv"));
            continue;
        }
        for (const char* file : resultFiles)
            EXPECT_EQ(readFile(fs::path(folder) / "Results" / file), readFile(fs::path("one/Results") / file))
                << folder << " " << file;
        std::string ranks = "\"ranks\": ";
        ranks.append(std::to_string(c.ranks));
        EXPECT_NE(readFile(fs::path(folder) / "Results/run.json").find(ranks), std::string::npos);
    }
}

// Rank 2 has plug-ins that fail every calculation, then none at all: the job
// stops, naming the rank, its host and the realization, and leaves nothing
// that looks complete.
TEST_F(Mpi, FailingRankStopsTheJob) {
    fs::create_directories("spy");
    for (const char* name : {"barrierflux", "crackgrid", "plumefield", "dissolvtab", "rhotab", "leakwriter",
                             "sitewriter", "porewriter", "layerwriter"})
        fs::copy_file(SPY_PLUGIN, (fs::path("spy") / name).replace_extension(".so"));
    const struct {
        std::string plugins;
        const char* message;
    } cases[] = {{fs::absolute("spy").string(), "returned status 1 on calculate in realization"},
                 {"/nonexistent", "plug-in file not found: /nonexistent/barrierflux.so"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = mpirun(2);
        args.insert(args.end(), {SEALHOST_EXE, "--plugins", SEALFLOW_PLUGIN_DIR, "run", study_, "--jobs", "1", ":",
                                 "-n", "1", SEALHOST_EXE, "--plugins", c.plugins, "run", study_, "--jobs", "1"});
        std::string err;
        EXPECT_NE(runDriver("failing", args, &err, MPIEXEC), 0);
        EXPECT_NE(err.find("error: rank 2 on "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists("failing/Results"));
        EXPECT_NE(readFile("failing/Results.partial/Results/run.json").find("\"complete\": false"), std::string::npos);
    }
}

}  // namespace
