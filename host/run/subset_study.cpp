/*
 * Drives a subset simulation in which each sampled point becomes one numbered realization. run()
 * loops: placeBatch numbers a batch and places its coordinates, the caller's compute fills the
 * journal with the numbers it lacks, readResponses reads the values back, and evaluate hands them
 * to the sampler. Responses come from the journal even for realizations just computed, so a
 * replayed batch and a new one take the same path. Numbers run on from 1 and index
 * outcome_.points, so the two must grow together; finish copies the estimate once the sampler is
 * done.
 */
#include "host/run/subset_study.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "host/numerics/inverse_cdf.h"
#include "host/numerics/mix.h"
#include "pluginhost/plugin_layout.h"
#include "host/util/double_text.h"

namespace host {

namespace {

// The chains' own seed, apart from the realizations' streams.
constexpr std::uint64_t subsetSeed = 0x7375627365747369ULL;

// Phi(z) kept inside (0, 1): a key's uniform is never exactly 0 or 1.
double uniformOf(double z) { return std::clamp(standardNormalCdf(z), 1e-300, 1.0 - 0x1.0p-53); }

}  // namespace

// The sampler's coordinates: the keys, the thickness noise, the
// permeability noise, then the fracture and states draws.
SubsetStudy::SubsetStudy(const Scenario& scenario, const StudyDesign& design, int threads)
    : scenario_(scenario), design_(design), keys_(design.space().keyDimensions()), step_(stepOf(scenario)),
      threads_(threads) {
    const std::size_t noise = static_cast<std::size_t>(cellCount);
    // The flags follow the order in which coordinatesOf cuts up z, so the two must change
    // together. Both noise fields stay false.
    fresh_.assign(keys_ + 2 * noise + 2, false);
    for (std::size_t j = 0; j < keys_; ++j) fresh_[j] = design.space().discrete(j);
    fresh_[keys_ + 2 * noise] = fresh_[keys_ + 2 * noise + 1] = true;
    outcome_.event = scenario.rareEvent;
    // step_ counts from 0 and stepTime from 1. The last step takes the scenario's duration itself:
    // with 10 steps, step_ 9 gives the duration and step_ 4 gives stepTime(scenario, 5).
    const double years = step_ + 1 >= stepCount(scenario) ? scenario.fixedValue(P::duration) : stepTime(scenario, step_ + 1);
    outcome_.years = years;
    outcome_.quantity = std::string(quantityName(scenario.rareEvent.quantity)) + " at " + formatDouble(years) + " years";
}

int SubsetStudy::stepOf(const Scenario& s) {
    const double t = s.rareEvent.timeYears;
    const int steps = stepCount(s);
    // A time of 0 or less selects the last step, as does a time that matches no step.
    if (t <= 0) return steps - 1;
    // The margin is relative above one year and absolute below it: at t = 50 it is 5e-8 years.
    for (int k = 1; k <= steps; ++k)
        if (std::fabs(stepTime(s, k) - t) < 1e-9 * std::max(1.0, t)) return k - 1;
    return steps - 1;
}

Coordinates SubsetStudy::coordinatesOf(const std::vector<double>& z) const {
    const std::size_t noise = static_cast<std::size_t>(cellCount);
    Coordinates c;
    c.keys.resize(keys_);
    for (std::size_t j = 0; j < keys_; ++j) c.keys[j] = uniformOf(z[j]);
    c.thicknessNoise.assign(z.begin() + static_cast<std::ptrdiff_t>(keys_),
                            z.begin() + static_cast<std::ptrdiff_t>(keys_ + noise));
    c.permeabilityNoise.assign(z.begin() + static_cast<std::ptrdiff_t>(keys_ + noise),
                               z.begin() + static_cast<std::ptrdiff_t>(keys_ + 2 * noise));
    // A fresh normal's bits, mixed, are 64 uniform bits for crackgrid.
    c.fractureDraw = mix(std::bit_cast<std::uint64_t>(z[keys_ + 2 * noise]));
    c.statesDraw = uniformOf(z[keys_ + 2 * noise + 1]);
    return c;
}

double SubsetStudy::response(const Journal& journal, int number) const {
    double brine = 0, co2 = 0;
    // The range holds one step, so one double for each quantity is room enough.
    journal.readCumulative(number, step_, step_ + 1, &brine, &co2);
    switch (scenario_.rareEvent.quantity) {
        case RareEvent::Quantity::brineTonnes:
            return brine;
        case RareEvent::Quantity::co2Fraction:
            return co2 / scenario_.thresholds.injectedCo2Tonnes;
        case RareEvent::Quantity::co2Tonnes:
            break;
    }
    return co2;
}

SubsetOptions SubsetStudy::options() const {
    const RareEvent& r = scenario_.rareEvent;
    SubsetOptions o;
    o.perLevel = r.perLevel;
    o.levelProbability = r.levelProbability;
    o.maxLevels = r.maxLevels;
    o.seed = scenario_.seed() ^ subsetSeed;
    o.threads = threads_;
    return o;
}

// Numbers the sampler's batch from `next` on and places the coordinates of
// each; `todo` gets those the journal does not hold yet.
void SubsetStudy::placeBatch(const SubsetSimulation& sim, const Journal& journal, int& next, std::vector<int>& numbers,
                             std::vector<int>& todo) {
    PlacedCoordinates& placed = *design_.placed();
    numbers.clear();
    todo.clear();
    // The previous batch's responses have been read by now, so only the current batch stays
    // placed.
    placed.clear();
    for (std::size_t i = 0; i < sim.batch().size(); ++i) {
        const int number = next++;
        numbers.push_back(number);
        Coordinates c = coordinatesOf(*sim.batch()[i]);
        // Recorded before c is moved from below. The response 0 and the acceptance are provisional
        // until readResponses sets them.
        outcome_.points.push_back({sim.batchPoints()[i], 0.0, true, design_.space().copula(c.keys)});
        if (!journal.has(number)) todo.push_back(number);
        placed.place(number, std::move(c));
    }
}

// The batch's responses, read back from the journal, kept with its points.
void SubsetStudy::readResponses(const SubsetSimulation& sim, const Journal& journal, const std::vector<int>& numbers,
                                std::vector<double>& responses) {
    responses.clear();
    for (int number : numbers) {
        responses.push_back(response(journal, number));
        // placeBatch added one point for each number from 1 on, so number 501 is points[500].
        RareEventOutcome::Point& p = outcome_.points[static_cast<std::size_t>(number - 1)];
        p.response = responses.back();
        // The comparison is strict: a response equal to the threshold is not accepted.
        p.accepted = p.response > sim.acceptanceThreshold();
    }
}

// What the levels found: the estimate, its interval and the chains'
// acceptance over every level's moves.
void SubsetStudy::finish(const SubsetSimulation& sim) {
    outcome_.levels = sim.levels();
    outcome_.levelValues = sim.levelValues();
    outcome_.end = sim.end();
    outcome_.probability = sim.probability();
    outcome_.cov = sim.cov();
    outcome_.interval = lognormalInterval(outcome_.probability, outcome_.cov);
    double accepted = 0, proposed = 0;
    // Level 0 has no chain moves, so the sum starts at 1. A chain's starting state is not a move
    // either: 1000 points from 100 chains make 900 moves, and an acceptance of 0.4 adds 360
    // accepted to 900 proposed.
    for (std::size_t l = 1; l < sim.levels().size(); ++l) {
        const double moves = static_cast<double>(scenario_.rareEvent.perLevel - sim.levels()[l].chains);
        accepted += sim.levels()[l].acceptance * moves;
        proposed += moves;
    }
    outcome_.acceptance = proposed > 0 ? accepted / proposed : 0;
}

bool SubsetStudy::run(const Journal& journal, const std::function<bool(const std::vector<int>&)>& compute) {
    SubsetSimulation sim(fresh_.size(), fresh_, scenario_.rareEvent.threshold, options());
    int next = 1;
    std::vector<int> numbers, todo;
    std::vector<double> responses;
    while (!sim.finished()) {
        placeBatch(sim, journal, next, numbers, todo);
        // A batch the journal holds whole skips compute. When compute returns false, finish is not
        // reached: the outcome keeps its points but gets no estimate.
        if (!todo.empty() && !compute(todo)) {
            design_.placed()->clear();
            return false;
        }
        readResponses(sim, journal, numbers, responses);
        sim.evaluate(responses);
    }
    design_.placed()->clear();
    finish(sim);
    return true;
}

}  // namespace host
