// A study that runs until its Monte Carlo error is small enough: after each
// block of realizations, the relative standard error of the final mean
// cumulative CO2 (or of the probability that it exceeds the first CO2
// threshold) over the realizations so far, against the target.  The error
// is that of independent draws, over the realizations that are
// (StudyDesign::independentDraw): all of a random study; of a Sobol study
// too, where the scrambled points' negative dependence makes the true
// error smaller as a rule, so that the target is met late rather than
// early.
#pragma once

#include <string>

#include "host/study/scenario.h"
#include "host/study/study_design.h"

namespace host {

class Journal;

class TargetError {
public:
    // From run.target_relative_error, run.target and the thresholds.
    explicit TargetError(const Scenario& scenario);

    // Whether realizations first .. `end` of `journal` meet the target;
    // remembers the error they reach.
    bool check(const Journal& journal, int end);

    double limit() const { return limit_; }
    double reached() const { return reached_; }
    int realizations() const { return realizations_; }
    bool met() const { return met_; }
    // "the mean final CO2" or "the probability of CO2 above 1e+04 t".
    const std::string& what() const { return what_; }

private:
    StudyDesign design_;
    double limit_;
    bool exceedance_;
    double threshold_ = 0;
    std::string what_;
    double reached_ = 0;
    int realizations_ = 0;
    bool met_ = false;
};

}  // namespace host
