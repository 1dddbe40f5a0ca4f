// The run loop: realizations computed through the plug-ins on several
// threads, each finished one handed to a sink (the journal) as it ends.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/run/progress.h"
#include "host/store/realization_record.h"
#include "host/study/plugin_times.h"
#include "host/study/reservoir_states.h"
#include "host/study/scenario.h"
#include "host/study/realization.h"
#include "host/study/study_design.h"
#include "pluginhost/plugin_set.h"

namespace host {

// Hands out the realizations to run.  next() returns 0 when there are no more.
class WorkSource {
public:
    virtual ~WorkSource() = default;
    // `reporter`: asked by the thread that writes the plug-in reports; it is
    // given the reporting realization first, when that one is to run.
    virtual int next(bool reporter) = 0;
};

// Takes each finished realization.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void accept(const RealizationRecord& record) = 0;
};

// A fixed list of realizations, ascending, shared by the threads of one process.
class ListSource : public WorkSource {
public:
    ListSource(std::vector<int> numbers, int reporting);
    int next(bool reporter) override;

private:
    std::vector<int> numbers_;
    int reporting_;
    std::atomic<bool> reportingTaken_{false};
    std::atomic<std::size_t> next_{0};
};

struct RunnerSettings {
    int reporting = 0;            // realization whose plug-in reports are written; 0: none
    int cellRealizationsEnd = 0;  // realizations below this keep their per-cell leakage
    // Reservoir states in place of plumefield's analytic field; each
    // realization takes the one its draw names.  Null or empty: plumefield.
    const std::vector<ReservoirStates>* states = nullptr;
    // The study's design; null: realizations draw at random (a study built
    // for each realization).
    const StudyDesign* design = nullptr;
    // The site's maps of a placed study; null: none.
    const SiteMaps* maps = nullptr;
    // Of a placed study: the step indices (0-based) of the report times at
    // which records keep per-cell values for the result maps; empty: none.
    std::vector<int> mapSteps;
};

// The variable through which crackgrid takes its two seeds (a
// realization's fracture draw, from the stream fractureSeedStream of
// random_streams.h).
inline constexpr const char* fractureSeedVariable = "SEALFLOW_CRACKGRID_SEEDS";

// Makes the seed variable exist while a run's threads call crackgrid, and
// restores what the environment held before.
class FractureSeeds {
public:
    FractureSeeds();
    ~FractureSeeds();
    FractureSeeds(const FractureSeeds&) = delete;
    FractureSeeds& operator=(const FractureSeeds&) = delete;

private:
    std::optional<std::string> previous_;
};

class Runner {
public:
    Runner(const Scenario& scenario, const PluginSet& plugins, const RunnerSettings& settings, WorkSource& source,
           RecordSink& sink, Progress& progress);

    // Runs until the source is empty, a realization fails or a stop is asked
    // for.  The calling thread is the reporting one, so that every writer
    // call comes from it in step order.
    void run(int jobs);

    // Stops the threads as a failure elsewhere does (another rank's).
    void abort() { abort_ = true; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    int failedRealization() const { return errorRealization_; }
    RunTimes times() const;

private:
    struct Workspace;
    void work(Workspace& w, bool reporter);
    bool runRealization(int number, Workspace& w, bool report);
    void recordReservoirState(const Realization& r, Workspace& w) const;
    void sealPermeability(const Realization& r, Workspace& w);
    const ReservoirStates* statesOf(const Realization& r) const;
    void fillFixedInputs(const Realization& r, Workspace& w, const ReservoirStates* states) const;
    void startSteps(Workspace& w, bool keepCells) const;
    void fillBaseOfSeal(const Realization& r, Workspace& w, const ReservoirStates* states, double time) const;
    void addStep(Workspace& w, int k, double time, double dt) const;
    void addMapTime(Workspace& w) const;
    void finishCells(Workspace& w) const;
    void writeLeakReport(const Realization& r, Workspace& w, int k, double time, double dt);
    void writeInputReports(const Realization& r, Workspace& w, const std::vector<double>& porosity, int number);
    void call(Workspace& w, Lib lib, const double* in, double* out, int realization, double time) const;
    void callCrackGrid(Workspace& w, int realization, std::uint64_t fractureDraw);
    void recordInputs(const Realization& r, Workspace& w) const;
    void markOutOfRange(const Realization& r, Workspace& w) const;
    void record(const std::string& message, int realization);
    bool stopping() const;

    const Scenario& s_;
    const PluginSet& plugins_;
    RunnerSettings settings_;
    std::vector<P> drawnKeys_;  // the study's drawn keys, samples.csv's first columns
    WorkSource& source_;
    RecordSink& sink_;
    Progress& progress_;
    std::vector<Workspace*> spaces_;
    std::atomic<bool> abort_{false};
    std::mutex errorMutex_;
    std::atomic<bool> failed_{false};
    std::string error_;
    int errorRealization_ = 0;
    std::mutex crackMutex_;
    std::mutex sinkMutex_;
    RunTimes times_;
};

}  // namespace host
