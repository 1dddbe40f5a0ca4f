// Subset simulation (Au and Beck 2001, Probabilistic Engineering Mechanics
// 16:263): the probability that a response Y(x) of independent standard
// normal coordinates x exceeds a threshold, written as a product of
// conditional probabilities of nested, more frequent events
//   P(Y > b) = P(Y > b_1) prod_i P(Y > b_{i+1} | Y > b_i),
// the intermediate thresholds b_i chosen so that each conditional
// probability is near p0.  Level 0 is plain Monte Carlo; each further level
// runs Markov chains started from the realizations of the level before that
// exceed its threshold, and whose stationary law is the standard normal
// conditioned on exceeding it.
//
// The chains move in one of two ways, chosen by `ConditionalSampler`:
//  - the component-wise modified Metropolis of Au and Beck: each coordinate
//    proposes x_k + s e (e standard normal, s the spread) and keeps it with probability
//    min(1, phi(candidate)/phi(x_k));
//  - the adaptive conditional sampling of Papaioannou, Betz, Zwirglmaier and
//    Straub (2015, Probabilistic Engineering Mechanics 41:89): a candidate
//    v_k ~ N(rho_k x_k, 1 - rho_k^2), sigma_k = sqrt(1 - rho_k^2) =
//    min(1, lambda s_k), s_k the spread of coordinate k among the level's
//    seeds, lambda scaled after every step of the chains toward an
//    acceptance rate of 0.44.
// Either way a candidate is kept when its response exceeds the level's
// threshold.  Modified Metropolis, its steps of spread 0.8, is the default:
// over 400 repetitions of N = 1000 (subset_simulation_bench) it stays
// within 7 % of the exact probability on linear limit states in 100 and
// 20,000 dimensions and on the sum of squares of 10 normals, where adaptive
// conditional sampling, a little tighter on the linear ones, is biased by
// -10 % (host/numerics/README.md has the figures).  Coordinates marked `fresh` (discrete draws) are proposed
// afresh from the standard normal at every step.
//
// The simulation runs in batches: batch() gives the points to evaluate (all
// of level 0, then one step of every chain), evaluate() takes their
// responses.  Every random number comes from a stream fixed by the seed, the
// level, the chain and the step, so the result does not depend on how, or
// in what order, the caller evaluates a batch.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace host {

enum class ConditionalSampler { modifiedMetropolis, adaptiveConditional };

struct SubsetOptions {
    int perLevel = 1000;            // N, realizations per level
    double levelProbability = 0.1;  // p0
    int maxLevels = 20;             // levels, level 0 included
    ConditionalSampler sampler = ConditionalSampler::modifiedMetropolis;
    double targetAcceptance = 0.44;  // of the adaptive sampler
    double proposalSpread = 0.8;     // of modified Metropolis: the standard deviation of a coordinate's step
    std::uint64_t seed = 1;
    int threads = 1;  // that draw a step's points (the result does not depend on them)
};

// What a level found, once its responses are all in.
struct SubsetLevel {
    double threshold = 0;               // its intermediate threshold, or the target at the last level
    double conditionalProbability = 0;  // of exceeding threshold given the level before's
    double probability = 0;             // of exceeding threshold
    double cov = 0;                     // coefficient of variation of `probability`
    double gamma = 0;                   // the chains' correlation factor of this level's estimate
    double acceptance = 0;              // of the chains' moves; 1 at level 0 (independent draws)
    int chains = 0;                     // 0 at level 0
};

// Where a point of a batch belongs.
struct SubsetPoint {
    int level = 0;
    int chain = 0;  // 1-based; 0 at level 0
    int step = 0;   // 1-based place in its chain (level 0: in the level)
};

// Why the simulation ended.
enum class SubsetEnd { running, reached, maxLevels, stalled };

class SubsetSimulation {
public:
    using State = std::shared_ptr<const std::vector<double>>;

    // `dimensions` standard normal coordinates, `fresh` (empty, or one flag
    // per coordinate) those proposed afresh; the event Y > target.
    SubsetSimulation(std::size_t dimensions, std::vector<bool> fresh, double target, const SubsetOptions& options);

    // The points to evaluate next; empty once finished.
    const std::vector<State>& batch() const { return batch_; }
    const std::vector<SubsetPoint>& batchPoints() const { return points_; }
    // The responses of the batch's points, in its order.
    void evaluate(const std::vector<double>& responses);

    bool finished() const { return end_ != SubsetEnd::running; }
    SubsetEnd end() const { return end_; }
    const std::vector<SubsetLevel>& levels() const { return levels_; }
    // P(Y > target) and its coefficient of variation (levels taken as
    // independent: the squares of their coefficients add up).
    double probability() const { return levels_.empty() ? 0.0 : levels_.back().probability; }
    double cov() const { return levels_.empty() ? 0.0 : levels_.back().cov; }
    // The threshold the running level's candidates must exceed to be
    // accepted (level 0: none, -infinity).
    double acceptanceThreshold() const { return level_ == 0 ? -std::numeric_limits<double>::infinity() : threshold_; }
    // The responses of each closed level's states (its seeds and the chains'
    // states after every step, level 0's draws), descending.
    const std::vector<std::vector<double>>& levelValues() const { return levelValues_; }
    // Responses of every evaluated point so far, in evaluation order.
    const std::vector<double>& responses() const { return allResponses_; }

private:
    struct Chain {
        State state;
        double response = 0;
        int length = 0;  // states in the level, the seed included
    };
    void startLevelZero();
    void closeLevel();
    void startChains(double threshold, const std::vector<std::pair<double, State>>& seeds);
    void proposeStep();
    State propose(const Chain& chain, int chainIndex) const;
    void keepBest(double response, const State& state);
    double gamma(double threshold) const;

    std::size_t dims_;
    std::vector<bool> fresh_;
    double target_;
    SubsetOptions o_;
    SubsetEnd end_ = SubsetEnd::running;
    int level_ = 0;
    int step_ = 0;
    double threshold_ = 0;  // of the running level (level >= 1)
    std::vector<State> batch_;
    std::vector<SubsetPoint> points_;
    std::vector<Chain> chains_;
    // Responses of the running level, per chain and step (level 0: one chain).
    std::vector<std::vector<double>> levelResponses_;
    // The level's states with the largest responses (the next seeds), with
    // their order of arrival to break ties.
    struct Kept {
        double response;
        long order;
        State state;
    };
    std::vector<Kept> best_;
    long arrivals_ = 0;
    long accepted_ = 0, proposed_ = 0;
    std::vector<double> spread_;  // adaptive sampler: s_k of the seeds
    double lambda_ = 0.6;
    int adaptations_ = 0;
    long stepAccepted_ = 0, stepProposed_ = 0;
    std::vector<SubsetLevel> levels_;
    std::vector<double> allResponses_;
    std::vector<std::vector<double>> levelValues_;
    double variance_ = 0;  // sum of the levels' squared coefficients of variation
    double probability_ = 1;
};

// The lognormal interval of an estimate with coefficient of variation cov:
// p exp(-/+ z sqrt(ln(1 + cov^2))), positive and as wide as the estimate's
// spread on a log scale.
struct ProbabilityInterval {
    double low, high;
};
ProbabilityInterval lognormalInterval(double p, double cov, double z = 1.959963984540054);

}  // namespace host
