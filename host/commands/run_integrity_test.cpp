// What a run leaves on disk, tried as a user and a batch scheduler would:
// interrupted and resumed runs, a second driver on the same folder, reruns
// over old results, merges of damaged shards, and mistyped options.  The
// driver runs as a child process, so signals and locks are the real ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "host/testing/child_process.h"
#include "tests/testsupport.h"

namespace {

namespace fs = std::filesystem;
using childprocess::Driver;
using childprocess::readFile;
using childprocess::waitForJournal;
using childprocess::runDriver;
using childprocess::writeFile;

// Sixty realizations of twenty steps: long enough to be interrupted.
constexpr const char* studyText = R"(
[run]
realizations = 60
seed = 3
duration = 20.0
time_step = 1.0
report_interval = 5

[thickness]
sd = 0.0

[permeability]
log10_sd = 0.0
)";

// Paths relative to a results folder, compared byte for byte between two runs. The manifest
// run.json is not among them, so a difference there does not fail the comparison. The year_20 map
// exists only because the study's duration is 20; a change of duration in studyText must be
// matched here.
const char* resultFiles[] = {"timeseries.csv", "statistics.csv", "brine_map.csv", "cell_statistics.csv", "samples.csv",
                             "sensitivity.csv",
                             "scenario.toml", "brine/brine-leakage-at-year_20.txt", "input/Pelvar thickness grid.txt"};

// Google Test builds a new fixture for every test, so each one gets its own directory object and
// its own study.toml. The tests use fixed folder names such as "cut" and "m" relative to the
// working directory.
class RunIntegrity : public ::testing::Test {
protected:
    // Runs after dir_ has been constructed, so the relative name lands in the directory that dir_
    // set up.
    void SetUp() override { writeFile("study.toml", studyText); }
    testsupport::ScopedWorkingDirectory dir_;
};

// Stopped by SIGTERM, then killed outright with a torn record at the end of
// its journal, a run resumed twice ends with the files of a run never
// interrupted, byte for byte.
TEST_F(RunIntegrity, InterruptedRunsResumeToTheSameBytes) {
    // Made absolute because each driver works in a subfolder of the test directory, where the bare
    // name study.toml would not be found.
    const std::string study = fs::absolute("study.toml").string();
    ASSERT_EQ(runDriver("whole", {"run", study, "--jobs", "2"}), 0);

    // The folder holds nothing to discard yet. --fresh is passed so that the command printed on
    // interruption can be checked to have dropped it: repeated beside --resume it would be refused
    // with exit code 2.
    Driver first("cut", {"run", study, "--jobs", "2", "--fresh"});
    // The threshold is a journal size in bytes. Waiting for it makes the signal arrive after some
    // realizations are on record, so that the resume has something to continue from.
    waitForJournal("cut", 200000);
    first.signal(SIGTERM);
    // 128 + 15, the number of SIGTERM.
    EXPECT_EQ(first.wait(), 143);
    EXPECT_NE(first.err().find("stopped by SIGTERM"), std::string::npos) << first.err();
    EXPECT_NE(first.err().find("--resume"), std::string::npos) << first.err();
    EXPECT_EQ(first.err().find("--fresh"), std::string::npos) << "the command to continue would be refused: " << first.err();
    // An interrupted run must not show a Results folder at all; what exists stays in
    // Results.partial, with a manifest that says it is not complete.
    EXPECT_FALSE(fs::exists("cut/Results"));
    EXPECT_NE(readFile("cut/Results.partial/Results/run.json").find("\"complete\": false"), std::string::npos);

    // The three legs use 2, 3 and 2 jobs, so the final comparison also shows that the thread count
    // does not reach the files.
    Driver second("cut", {"run", study, "--jobs", "3", "--resume"});
    // Measured from the journal's present size: a fixed threshold could already be met by the
    // first leg's bytes, and the kill would then come before the second had added anything.
    waitForJournal("cut", fs::file_size("cut/Results.partial/journal") + 100000);
    second.signal(SIGKILL);
    // SIGKILL cannot be caught, so unlike the SIGTERM leg the driver gets no chance to close its
    // journal or print a command to continue.
    EXPECT_EQ(second.wait(), 128 + SIGKILL);
    std::ofstream("cut/Results.partial/journal", std::ios::binary | std::ios::app) << "REC1\x40\x00\x00\x00torn";

    std::string err;
    ASSERT_EQ(runDriver("cut", {"run", study, "--jobs", "2", "--resume"}, &err), 0) << err;
    EXPECT_NE(err.find("torn last record"), std::string::npos) << err;
    for (const char* file : resultFiles)
        EXPECT_EQ(readFile(fs::path("cut/Results") / file), readFile(fs::path("whole/Results") / file)) << file;
    EXPECT_FALSE(fs::exists("cut/Results.partial"));

    // Resuming another seed's journal is refused.
    Driver third("seed", {"run", study, "--jobs", "1"});
    // The journal left here was written with seed 3 from the study file. The --seed 4 on the next
    // command therefore contradicts it and is refused with 2 rather than mixing realizations of
    // two seeds.
    waitForJournal("seed", 100000);
    third.signal(SIGINT);
    EXPECT_EQ(third.wait(), 130);
    EXPECT_EQ(runDriver("seed", {"run", study, "--seed", "4", "--resume"}, &err), 2);
    EXPECT_NE(err.find("another seed"), std::string::npos) << err;
}

// A tmpfs mounted for the test where the system allows it (root in a
// sandbox or CI), unmounted when it ends; otherwise the reason it cannot be.
class Mounted {
public:
    // The path is stored absolute so that the destructor unmounts the same place whatever the
    // working directory is by then. The folder is created first because mount needs an existing
    // target. Failure is not thrown: it leaves mounted_ false for the test to act on.
    Mounted(const fs::path& at, const std::string& size) : at_(fs::absolute(at)) {
        fs::create_directories(at_);
        const std::string command = "mount -t tmpfs -o size=" + size + " tmpfs '" + at_.string() + "' 2>/dev/null";
        mounted_ = std::system(command.c_str()) == 0;
    }
    // Locals of a test are destroyed before the fixture's members, so the tmpfs is gone before
    // dir_ is torn down. Nothing is unmounted if the mount never succeeded.
    ~Mounted() {
        if (mounted_) [[maybe_unused]] const int ignored = std::system(("umount '" + at_.string() + "'").c_str());
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// Work is never thrown away: an interrupted run is kept until --resume or
// --fresh; a requeued --resume of a finished study does nothing; a results
// folder that cannot be replaced fails before any realization, and a full
// disk at the final write keeps every realization for --resume.
TEST_F(RunIntegrity, RecoveryNeverThrowsWorkAway) {
    const std::string study = fs::absolute("study.toml").string();
    Driver stopped("kept", {"run", study, "--jobs", "2"});
    waitForJournal("kept", 200000);
    stopped.signal(SIGTERM);
    ASSERT_EQ(stopped.wait(), 143);
    std::string err;
    // Neither --resume nor --fresh is given, so the driver must refuse instead of choosing. The
    // successful --resume that follows shows that the refusal left the journal usable.
    EXPECT_EQ(runDriver("kept", {"run", study}, &err), 2);
    EXPECT_NE(err.find("holds an interrupted run of this study with "), std::string::npos) << err;
    EXPECT_NE(err.find("--resume, or discard it and start afresh with --fresh"), std::string::npos) << err;
    ASSERT_EQ(runDriver("kept", {"run", study, "--resume"}, &err), 0) << err;
    // Kept to be compared after the next --resume: a manifest with the same text shows that the
    // finished results were not replaced by those of another run.
    const std::string finished = readFile("kept/Results/run.json");
    Driver again("kept", {"run", study, "--resume"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("already complete: "), std::string::npos) << again.out();
    EXPECT_EQ(readFile("kept/Results/run.json"), finished);
    EXPECT_EQ(runDriver("kept", {"run", study, "--fresh", "--resume"}, &err), 2);

    // The mount sits on Results itself, and a mount point cannot be renamed away to make room for
    // a new folder.
    const Mounted volume("vol/Results", "64m");
    // Skipping returns from the test here, but the checks above have already run and their
    // failures still count.
    if (!volume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): mount point and full disk untried";
    // Exit code 1 marks a run that could not go on, as with a mount point, a full disk or a lock
    // held by another; 2 marks a request that is refused as given.
    EXPECT_EQ(runDriver("vol", {"run", study}, &err), 1);
    EXPECT_NE(err.find("is a mount point"), std::string::npos) << err;
    // The progress text must be absent, which shows that the obstacle was found before any
    // realization was computed.
    EXPECT_EQ(err.find("realizations done"), std::string::npos) << "failed after the work: " << err;
    // A folder inside the mount can be put in place normally, so only the mount point itself is
    // refused. The range is first:count, here realizations 1 and 2.
    EXPECT_EQ(runDriver("vol", {"run", study, "--realizations", "1:2", "-o", "Results/study"}, &err), 0) << err;
    EXPECT_TRUE(fs::exists("vol/Results/study/run.json"));

    // Room for four realizations' journal and reports, not for the tables.
    std::string four = studyText;
    four.replace(four.find("realizations = 60"), 17, "realizations = 4");
    writeFile("four.toml", four);
    // Mounted on the driver's whole folder, so Results.partial shares the limit. The size is tuned
    // to the output: if the journal, reports or tables grow or shrink noticeably, the disk may
    // fill too early or not at all, and this figure has to follow.
    const Mounted small("full", "2300k");
    ASSERT_TRUE(small.mounted());
    EXPECT_EQ(runDriver("full", {"run", fs::absolute("four.toml").string()}, &err), 1);
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    EXPECT_NE(err.find("the 4 realizations are kept in"), std::string::npos) << err;
    EXPECT_NE(err.find("continue with: "), std::string::npos) << err;
    EXPECT_NE(readFile("full/Results.partial/Results/run.json").find("\"complete\": false"), std::string::npos);
}

TEST_F(RunIntegrity, SecondDriverOnTheSameFolderStopsAtOnce) {
    const std::string study = fs::absolute("study.toml").string();
    Driver holder("shared", {"run", study, "--jobs", "1"});
    // Any journal content shows that the holder is already at work on the folder. Without the wait
    // the second driver could start first and take it.
    waitForJournal("shared", 1000);
    std::string err;
    EXPECT_EQ(runDriver("shared", {"run", study}, &err), 1);
    EXPECT_NE(err.find("in use by another run (sealhost pid"), std::string::npos) << err;
    // Merging from a subfolder makes ../Results the very folder the holder is writing to, so a
    // merge must respect the same lock as a run.
    fs::create_directories("shared/shard");
    EXPECT_EQ(runDriver("shared/shard", {"merge", "../Results.partial/Results", "-o", "../Results"}, &err), 1) << err;
    EXPECT_NE(err.find("in use by another run"), std::string::npos) << err;
    // Killed without a chance to clean up, so the folder must become free without the holder's
    // help. The wait makes sure the process has ended before the next driver starts.
    holder.signal(SIGKILL);
    holder.wait();
    // The lock went with its holder; its realizations stay until --fresh.
    EXPECT_EQ(runDriver("shared", {"run", study, "--realizations", "1:2", "--fresh"}, &err), 0) << err;
}

// A rerun leaves nothing of the earlier run: not its maps of other years,
// not its log records.
TEST_F(RunIntegrity, RerunLeavesOnlyItsOwnFiles) {
    writeFile("long.toml", std::string(studyText) + "\n");
    std::string text = studyText;
    // Fifteen is the length of the text replaced. Ending at year 10 means the second run writes no
    // year_20 map, so one found afterwards could only be left over from the first.
    text.replace(text.find("duration = 20.0"), 15, "duration = 10.0");
    writeFile("short.toml", text);
    ASSERT_EQ(runDriver("site", {"run", fs::absolute("long.toml").string(), "--realizations", "1:3"}), 0);
    ASSERT_TRUE(fs::exists("site/Results/brine/brine-leakage-at-year_20.txt"));
    // No --fresh is needed: the earlier run finished, and finished results are replaced without
    // asking.
    ASSERT_EQ(runDriver("site", {"run", fs::absolute("short.toml").string(), "--realizations", "1:3"}), 0);
    EXPECT_FALSE(fs::exists("site/Results/brine/brine-leakage-at-year_20.txt"));
    EXPECT_TRUE(fs::exists("site/Results/brine/brine-leakage-at-year_10.txt"));
    ASSERT_EQ(runDriver("fresh", {"run", fs::absolute("short.toml").string(), "--realizations", "1:3"}), 0);
    for (const char* log : {"leakwriter.log", "sitewriter.log", "porewriter.log", "layerwriter.log"}) {
        // Line counts are compared with those of the same study run in an empty folder. Had the
        // rerun appended to the old logs, the site copy would have more lines; the text of the
        // records may differ.
        const std::string a = readFile(fs::path("site/Results") / log), b = readFile(fs::path("fresh/Results") / log);
        EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), std::count(b.begin(), b.end(), '\n')) << log;
    }
}

TEST_F(RunIntegrity, MergeRefusesWhatIsNotOneWholeStudy) {
    const std::string study = fs::absolute("study.toml").string();
    ASSERT_EQ(runDriver("a", {"run", study, "--realizations", "1:30"}), 0);
    ASSERT_EQ(runDriver("b", {"run", study, "--realizations", "31:30"}), 0);
    // Ranges are first:count, so this is 25 to 34 and shares 25 to 30 with shard a, while a and b
    // meet exactly at 30 and 31.
    ASSERT_EQ(runDriver("c", {"run", study, "--realizations", "25:10"}), 0);
    ASSERT_EQ(runDriver("s", {"run", study, "--realizations", "31:30", "--seed", "9"}), 0);
    std::string err;
    // The undamaged pair merges, so the refusals below come from what was changed in each copy and
    // not from the shards themselves.
    ASSERT_EQ(runDriver("m", {"merge", "../a/Results", "../b/Results", "-o", "whole"}, &err), 0) << err;

    // Works on a copy of shard b, which stays intact for the later cases. Each change damages one
    // thing, so that the expected message can be tied to it.
    auto damaged = [](const char* name, auto change) {
        fs::copy("b/Results", name, fs::copy_options::recursive);
        change(fs::path(name));
    };
    // Cuts in front of the first row of realization 60 and restores the newline. Every remaining
    // row and realization is whole, so the loss shows only against what the shard claims to hold.
    damaged("cut-at-boundary", [](const fs::path& d) {
        const std::string t = readFile(d / "timeseries.csv");
        writeFile(d / "timeseries.csv", t.substr(0, t.find("\n60,")) + "\n");
    });
    damaged("cut-mid-realization", [](const fs::path& d) {
        const std::string t = readFile(d / "timeseries.csv");
        writeFile(d / "timeseries.csv", t.substr(0, t.find("\n60,5,")) + "\n");
    });
    damaged("no-manifest", [](const fs::path& d) { fs::remove(d / "run.json"); });
    damaged("no-scenario", [](const fs::path& d) { fs::remove(d / "scenario.toml"); });
    // The prefix searched for is 6 characters long, so the search starts at the row's values. The
    // first nonzero digit is moved by one, 4 to 5 or 9 to 8, which keeps the file's length and its
    // number format; only a check of the content can notice.
    damaged("edited-number", [](const fs::path& d) {
        std::string t = readFile(d / "timeseries.csv");
        const std::size_t at = t.find_first_of("123456789", t.find("\n40,3,") + 6);
        t[at] = t[at] == '9' ? '8' : static_cast<char>(t[at] + 1);
        writeFile(d / "timeseries.csv", t);
    });
    // Depends on the plug-in's present version: if the manifest no longer says 3.01, find returns
    // npos and replace throws. Both texts here and the message in the table below must then be
    // updated together.
    damaged("other-plugin", [](const fs::path& d) {
        std::string m = readFile(d / "run.json");
        m.replace(m.find("\"barrierflux\": 3.01"), 19, "\"barrierflux\": 3.02");
        writeFile(d / "run.json", m);
    });
    damaged("incomplete", [](const fs::path& d) {
        std::string m = readFile(d / "run.json");
        m.replace(m.find("\"complete\": true"), 16, "\"complete\": false");
        writeFile(d / "run.json", m);
    });
    // Paths are relative to folder m, where the merges run.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"../a/Results", "../cut-at-boundary"}, "truncated"},
        {{"../a/Results", "../cut-mid-realization"}, "truncated"},
        {{"../a/Results", "../no-manifest"}, "has no run.json"},
        {{"../a/Results", "../no-scenario"}, "has no scenario.toml"},
        {{"../a/Results", "../incomplete"}, "is incomplete"},
        {{"../a/Results", "../edited-number"}, "timeseries.csv is not the file its run.json lists"},
        {{"../a/Results", "../other-plugin"}, "was computed with barrierflux 3.02"},
        {{"../a/Results", "../nowhere/Results"}, "../nowhere/Results does not exist"},
        {{"../a/Results"}, "realizations 31-60 of the study's 60 are in none of the shards"},
        {{"../a/Results", "../c/Results"}, "is in both"},
        {{"../a/Results", "../s/Results"}, "another scenario or seed"},
        {{"../a/Results", "../b/Results", "-o", "../a/Results"}, "is (or holds) the input"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"merge"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // A case with its own -o keeps it, as the one that writes onto its input must; the others
        // write to "out", which must not exist after a refusal.
        if (std::find(args.begin(), args.end(), "-o") == args.end()) args.insert(args.end(), {"-o", "out"});
        EXPECT_EQ(runDriver("m", args, &err), 2) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists("m/out")) << c.message;
    }
    // The same single shard that was refused above for its missing realizations is accepted with
    // --partial, and the manifest records the gap.
    ASSERT_EQ(runDriver("m", {"merge", "../a/Results", "-o", "part", "--partial"}, &err), 0) << err;
    EXPECT_NE(readFile("m/part/run.json").find("\"partial\": true"), std::string::npos);
}

// A subset-simulation study: its chains the same on one thread and on four,
// stopped in a level and resumed to the same bytes, and once finished not
// run again (nor for another analysis); shards are refused with the reason.
TEST_F(RunIntegrity, SubsetStudyIsTheSameWhateverTheThreadsAndResumes) {
    writeFile("subset.toml", std::string(studyText) + R"(
[rare_event]
threshold = 60000
realizations_per_level = 40
max_levels = 4
time_years = 15
)" + "");
    std::string text = readFile("subset.toml");
    // In TOML a key belongs to the table header above it, so sampling has to be inserted directly
    // under [run]; appended at the end it would fall into [rare_event].
    text.replace(text.find("[run]\n"), 6, "[run]\nsampling = \"subset\"\n");
    writeFile("subset.toml", text);
    const std::string study = fs::absolute("subset.toml").string();
    std::string err;
    ASSERT_EQ(runDriver("one", {"run", study, "--jobs", "1"}, &err), 0) << err;
    ASSERT_EQ(runDriver("four", {"run", study, "--jobs", "4"}), 0);
    Driver cut("cut", {"run", study, "--jobs", "2"});
    // The finished run keeps its journal beside Results. Half its size is a stopping point that
    // follows the study when its settings change.
    waitForJournal("cut", fs::file_size("one/.Results.journal") / 2);
    cut.signal(SIGTERM);
    EXPECT_EQ(cut.wait(), 143);
    ASSERT_EQ(runDriver("cut", {"run", study, "--jobs", "3", "--resume"}, &err), 0) << err;
    const std::string levels = readFile("one/Results/rare_event.csv");
    EXPECT_NE(levels.find("\n1,40,4,"), std::string::npos) << levels;
    EXPECT_NE(readFile("one/Results/run.json").find("\"end\": \"reached\""), std::string::npos);
    // Its size is a bound, and the levels carry no mean error of the law.
    const std::string summary = readFile("one/out.txt");
    // The bound is 4 levels of 40 realizations, 160 in all.
    EXPECT_NE(summary.find("(subset simulation, at most 160)"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("Monte Carlo error"), std::string::npos) << summary;
    for (const char* file : {"rare_event.csv", "rare_event_realizations.csv", "rare_event_drivers.csv", "samples.csv",
                             "timeseries.csv", "statistics.csv", "exceedance.csv"}) {
        EXPECT_EQ(readFile(fs::path("four/Results") / file), readFile(fs::path("one/Results") / file)) << file;
        EXPECT_EQ(readFile(fs::path("cut/Results") / file), readFile(fs::path("one/Results") / file)) << file;
    }
    EXPECT_EQ(runDriver("shard", {"run", study, "--realizations", "1:20"}, &err), 2);
    EXPECT_NE(err.find("cannot be shared out as shards"), std::string::npos) << err;
    EXPECT_EQ(runDriver("m", {"merge", "../one/Results", "-o", "out", "--partial"}, &err), 2);
    EXPECT_NE(err.find("holds a subset-simulation study, whose levels are one run"), std::string::npos) << err;

    // Finished short of its bound, it is complete all the same: a requeued
    // --resume runs nothing.
    const std::string finished = readFile("one/Results/run.json");
    Driver again("one", {"run", study, "--resume"});
    EXPECT_EQ(again.wait(), 0) << again.err();
    EXPECT_NE(again.out().find("already complete: "), std::string::npos) << again.out();
    EXPECT_EQ(again.err().find("realizations done"), std::string::npos) << again.err();
    EXPECT_EQ(readFile("one/Results/run.json"), finished);

    // Another analysis of its realizations replays the levels, runs none and
    // keeps the plug-in reports of its first.
    const std::string report = readFile("one/Results/brine/brine-leakage-at-year_20.txt");
    // The added table changes the analysis but not the realizations, so --resume can accept the
    // journal although the scenario text differs.
    writeFile("thresholds.toml", readFile("subset.toml") + "\n[thresholds]\nco2_tonnes = [1000]\n");
    ASSERT_EQ(runDriver("one", {"run", fs::absolute("thresholds.toml").string(), "--resume"}, &err), 0) << err;
    EXPECT_NE(err.find("none is run again"), std::string::npos) << err;
    EXPECT_EQ(readFile("one/Results/brine/brine-leakage-at-year_20.txt"), report);
    EXPECT_EQ(readFile("one/Results/samples.csv"), readFile("four/Results/samples.csv"));
}

TEST_F(RunIntegrity, OptionErrorsExitTwoWithTheValueAsTyped) {
    fs::create_directories("folder");
    // 17 MiB, just over the limit of 16. Filled with # it is one long TOML comment, so its size is
    // what is wrong with it and not its syntax.
    writeFile("big.toml", std::string(17 << 20, '#'));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"run", "--jobs", "0"}, "--jobs takes a whole number from 1 to 1024, not \"0\""},
        {{"run", "--jobs", "-3"}, "not \"-3\""},
        {{"run", "--seed", "abc"}, "--seed takes a whole number from 0 to 9007199254740992, not \"abc\""},
        {{"run", "--seed", "-1"}, "not \"-1\""},
        {{"run", "--realizations", "5"}, "not \"5\""},
        {{"run", "--frobnicate"}, "frobnicate"},
        {{"run", "/dev/zero"}, "a device, not a regular file"},
        {{"run", "folder"}, "it is a folder, not a file"},
        {{"run", "big.toml"}, "larger than the 16 MiB a scenario file may have"},
    };
    // Run in the test directory itself, where "folder" and "big.toml" are found by their bare
    // names and where a Results folder would appear if any case got as far as running.
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(runDriver(".", c.args, &err), 2) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists("Results"));
}

}  // namespace
