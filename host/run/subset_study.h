// A subset-simulation study through the driver: the levels of
// SubsetSimulation (numerics/subset_simulation.h) run on realizations.
// A point of the sampler's standard normal space is a realization's
// coordinates (probability_space.h): a key's uniform is Phi of its normal,
// the two fields' white noise is the normals themselves, and the fracture
// and states-file draws come from normals proposed afresh (as are the keys
// that take a few values only).  Realizations are numbered in the order the
// sampler asks for them, batch by batch, so a realization's number fixes
// its coordinates; the response of each is read back from the journal.  A
// resumed study replays the batches whose realizations the journal holds
// and runs the rest: it reaches the same realizations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/numerics/subset_simulation.h"
#include "host/store/journal.h"
#include "host/study/scenario.h"
#include "host/study/study_design.h"

namespace host {

// What a subset study found.
struct RareEventOutcome {
    RareEvent event;
    std::string quantity;  // "co2_tonnes at 50 years"
    double years = 0;      // when the quantity is read
    std::vector<SubsetLevel> levels;
    SubsetEnd end = SubsetEnd::running;
    double probability = 0, cov = 0;
    ProbabilityInterval interval{0, 0};
    double acceptance = 0;  // over the chains of every level
    // Per realization, in number order from 1: where the sampler put it,
    // its response, and its keys' marginal uniforms (the copula's, w).
    struct Point {
        SubsetPoint where;
        double response = 0;
        bool accepted = true;  // became its chain's state (every draw of level 0)
        std::vector<double> keys;
    };
    std::vector<Point> points;
    // Each level's states' values, descending (subset_simulation.h).
    std::vector<std::vector<double>> levelValues;
};

class SubsetStudy {
public:
    // `threads` draw the sampler's points between the batches.
    SubsetStudy(const Scenario& scenario, const StudyDesign& design, int threads);

    // Runs the levels.  `compute(numbers)` computes those realizations into
    // the journal (the sampler places their coordinates first) and returns
    // false when the run stopped or failed; the study then stops too.
    bool run(const Journal& journal, const std::function<bool(const std::vector<int>&)>& compute);
    const RareEventOutcome& outcome() const { return outcome_; }

    // The step (0-based) at which the quantity is read.
    static int stepOf(const Scenario& scenario);

private:
    Coordinates coordinatesOf(const std::vector<double>& z) const;
    double response(const Journal& journal, int number) const;
    SubsetOptions options() const;
    void placeBatch(const SubsetSimulation& sim, const Journal& journal, int& next, std::vector<int>& numbers,
                    std::vector<int>& todo);
    void readResponses(const SubsetSimulation& sim, const Journal& journal, const std::vector<int>& numbers,
                       std::vector<double>& responses);
    void finish(const SubsetSimulation& sim);

    const Scenario& scenario_;
    const StudyDesign& design_;
    std::vector<bool> fresh_;
    std::size_t keys_ = 0;
    int step_ = 0;
    int threads_ = 1;
    RareEventOutcome outcome_;
};

}  // namespace host
