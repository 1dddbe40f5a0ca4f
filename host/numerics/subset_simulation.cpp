/*
 * Estimates the probability that a response to independent standard normal coordinates exceeds a
 * target, as a product of conditional probabilities over rising thresholds. Control stays with the
 * caller: the constructor proposes a batch, the caller computes its responses, and evaluate moves
 * the chains and proposes the next batch until the run is finished. When a level has all its
 * samples, closeLevel turns them into one factor with its variance, then either sets the end or
 * hands the best states to startChains as seeds. Those states are gathered by keepBest as
 * responses arrive, so a level's other points need not be held.
 */
#include "host/numerics/subset_simulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>

#include "host/numerics/mix.h"

namespace host {

namespace {

// SplitMix64 with Box-Muller normals: the stream of one point, fixed by the
// seed, the level, the chain and the step.
class PointStream {
public:
    // The inner mix scatters the level, chain and step before the seed enters, so neighbouring
    // points start from unrelated states. Level 0 passes chain 0 and numbers its points by step;
    // later levels number chains and steps from 1.
    PointStream(std::uint64_t seed, int level, int chain, int step)
        : state_(mix(seed ^ mix(0x5eedULL + static_cast<std::uint64_t>(level) * 0x9e3779b97f4a7c15ULL +
                                static_cast<std::uint64_t>(chain) * 0xd1b54a32d192ed03ULL +
                                static_cast<std::uint64_t>(step) * 0x8cb92ba72f3d8dd7ULL))) {}
    // The top 53 bits scaled by 2^-53 give a value in [0, 1) that a double holds exactly; 1 itself
    // cannot occur.
    double uniform() {
        state_ += 0x9e3779b97f4a7c15ULL;
        return static_cast<double>(mix(state_) >> 11) * 0x1.0p-53;
    }
    double normal() {
        if (hasSaved_) {
            hasSaved_ = false;
            return saved_;
        }
        // 1 - uniform() lies in (0, 1], which keeps the logarithm finite. The declarators are
        // evaluated left to right, so u takes the earlier draw on any compiler.
        const double u = 1.0 - uniform(), v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u)), a = 2.0 * std::numbers::pi * v;
        saved_ = r * std::sin(a);
        hasSaved_ = true;
        return r * std::cos(a);
    }

private:
    std::uint64_t state_;
    double saved_ = 0;
    bool hasSaved_ = false;
};

}  // namespace

// An empty `fresh` means that no coordinate is redrawn independently at each step. The options are
// checked before anything is drawn, and the first batch is ready on return.
SubsetSimulation::SubsetSimulation(std::size_t dimensions, std::vector<bool> fresh, double target,
                                   const SubsetOptions& options)
    : dims_(dimensions), fresh_(std::move(fresh)), target_(target), o_(options) {
    if (fresh_.empty()) fresh_.assign(dims_, false);
    if (fresh_.size() != dims_) throw std::invalid_argument("subset simulation: one fresh flag per coordinate");
    if (o_.perLevel < 2) throw std::invalid_argument("subset simulation: at least 2 realizations per level");
    // Written as a negation so that a NaN probability is rejected too.
    if (!(o_.levelProbability > 0 && o_.levelProbability < 1))
        throw std::invalid_argument("subset simulation: the level probability is in (0, 1)");
    if (o_.maxLevels < 1) throw std::invalid_argument("subset simulation: at least one level");
    startLevelZero();
}

// Seeds carried from level to level: round(N p0), at least 1, at most N - 1.
static int seedCount(const SubsetOptions& o) {
    const int n = static_cast<int>(std::lround(o.perLevel * o.levelProbability));
    // closeLevel reads the sorted values at nc - 1 and nc, so the count has to stay within 1 and N
    // - 1. For N = 2 and p0 = 0.1, lround(0.2) is 0 and is raised to 1.
    return std::clamp(n, 1, o.perLevel - 1);
}

void SubsetSimulation::startLevelZero() {
    level_ = 0;
    step_ = 0;
    levelResponses_.assign(1, {});
    best_.clear();
    arrivals_ = 0;
    proposeStep();
}

// Calls f(0), ..., f(n - 1) on up to `threads` threads (this one among
// them).  Each point of a step comes from its own stream, so the points do
// not depend on the threads.
template <class F>
void forEachPoint(std::size_t n, int threads, const F& f) {
    // The calling thread works too and is subtracted: 5 points on 3 threads need 2 helpers. With n
    // = 0 nothing is subtracted, which would wrap the unsigned count.
    const std::size_t helpers = std::min(n, static_cast<std::size_t>(std::max(threads, 1))) - (n > 0 ? 1 : 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < n;) f(i);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < helpers; ++t) pool.emplace_back(work);
    work();
    // The helpers use `next`, `work` and `f` by reference, so they must end before this frame
    // does.
    for (std::thread& t : pool) t.join();
}

// Level 0 is drawn in batches of as many points as there are chains later,
// so that a batch never holds more states than a level's chains do.  The
// points of a step, a few hundred thousand normals each in a realization's
// space, are drawn on the threads of `o_.threads`.
void SubsetSimulation::proposeStep() {
    batch_.clear();
    points_.clear();
    if (level_ == 0) {
        // With N = 1000 and 300 seeds the batches hold 300, 300, 300 and 100 points. The step
        // stored for a point is its index in the whole level plus 1, so its stream does not depend
        // on the batch size.
        const int size = seedCount(o_), first = step_ * size;
        for (int i = first; i < std::min(o_.perLevel, first + size); ++i) points_.push_back({0, 0, i + 1});
        // Sized before the threads start, so that each writes only its own slot and the vector
        // never reallocates under them.
        batch_.resize(points_.size());
        forEachPoint(points_.size(), o_.threads, [&](std::size_t i) {
            PointStream s(o_.seed, 0, 0, points_[i].step);
            auto x = std::make_shared<std::vector<double>>(dims_);
            for (double& v : *x) v = s.normal();
            batch_[i] = std::move(x);
        });
        return;
    }
    // A chain's length includes its seed, so one of length 4 gets proposals at step_ 0, 1 and 2.
    // Shorter chains drop out of the later batches.
    for (std::size_t j = 0; j < chains_.size(); ++j)
        if (chains_[j].length > step_ + 1) points_.push_back({level_, static_cast<int>(j) + 1, step_ + 1});
    batch_.resize(points_.size());
    forEachPoint(points_.size(), o_.threads, [&](std::size_t i) {
        const int chain = points_[i].chain - 1;
        batch_[i] = propose(chains_[static_cast<std::size_t>(chain)], chain);
    });
}

// Builds a candidate in a new vector, leaving the chain's state intact for a rejection and for
// others that share it. Only coordinates are decided here; whether the candidate lies beyond the
// threshold is settled in evaluate.
SubsetSimulation::State SubsetSimulation::propose(const Chain& chain, int chainIndex) const {
    PointStream s(o_.seed, level_, chainIndex + 1, step_ + 1);
    const std::vector<double>& x = *chain.state;
    auto c = std::make_shared<std::vector<double>>(dims_);
    std::vector<double>& v = *c;
    if (o_.sampler == ConditionalSampler::modifiedMetropolis) {
        for (std::size_t k = 0; k < dims_; ++k) {
            if (fresh_[k]) {
                v[k] = s.normal();
                continue;
            }
            const double xi = x[k] + o_.proposalSpread * s.normal();
            // Ratio of the standard normal densities at xi and x[k]: a move from 1 to 2 gives
            // exp(-1.5), about 0.22. A refused coordinate keeps its old value while the others may
            // still move.
            const double ratio = std::exp(-0.5 * (xi * xi - x[k] * x[k]));
            v[k] = ratio >= 1 || s.uniform() < ratio ? xi : x[k];
        }
    } else {
        for (std::size_t k = 0; k < dims_; ++k) {
            if (fresh_[k]) {
                v[k] = s.normal();
                continue;
            }
            // The cap at 1 keeps the square root real. Since (1 - sigma^2) + sigma^2 = 1, the move
            // preserves the standard normal law and needs no density ratio: sigma = 0.6 gives 0.8
            // x + 0.6 z.
            const double sigma = std::min(1.0, lambda_ * spread_[k]);
            v[k] = std::sqrt(1.0 - sigma * sigma) * x[k] + sigma * s.normal();
        }
    }
    return c;
}

// Keeps the round(N p0) states of largest response, the earlier of equal ones.
void SubsetSimulation::keepBest(double response, const State& state) {
    const long order = arrivals_++;
    const std::size_t room = static_cast<std::size_t>(seedCount(o_));
    if (best_.size() < room) {
        best_.push_back({response, order, state});
        return;
    }
    // The worst is the smallest response and, among equal ones, the latest arrival. With room for
    // two, responses 3, 5, 3 leave the first 3 and the 5, as the replacement below needs a
    // strictly larger response.
    auto worst = std::min_element(best_.begin(), best_.end(), [](const Kept& a, const Kept& b) {
        return a.response < b.response || (a.response == b.response && a.order > b.order);
    });
    if (response > worst->response) *worst = {response, order, state};
}

// Takes the responses in the order of the batch, since points_[i] tells which chain the i-th one
// belongs to.
void SubsetSimulation::evaluate(const std::vector<double>& responses) {
    if (finished()) throw std::logic_error("subset simulation: evaluated after its end");
    if (responses.size() != batch_.size()) throw std::invalid_argument("subset simulation: one response per point");
    for (std::size_t i = 0; i < responses.size(); ++i) {
        const double y = responses[i];
        if (std::isnan(y)) throw std::invalid_argument("subset simulation: a response is not a number");
        allResponses_.push_back(y);
        if (level_ == 0) {
            levelResponses_[0].push_back(y);
            keepBest(y, batch_[i]);
            continue;
        }
        Chain& chain = chains_[static_cast<std::size_t>(points_[i].chain - 1)];
        ++proposed_;
        ++stepProposed_;
        // A candidate at or below the threshold is refused and the chain stays put. Its old
        // response is then recorded again as a further sample: with threshold 2, a chain at 2.5
        // offered 1.8 adds another 2.5.
        if (y > threshold_) {
            chain.state = batch_[i];
            chain.response = y;
            ++accepted_;
            ++stepAccepted_;
        }
        levelResponses_[static_cast<std::size_t>(points_[i].chain - 1)].push_back(chain.response);
        keepBest(chain.response, chain.state);
    }
    ++step_;
    // The same length test as in proposeStep, after step_ has advanced: a level is done exactly
    // when no chain has a further point to propose.
    const bool levelDone = level_ == 0 ? static_cast<int>(levelResponses_[0].size()) >= o_.perLevel
                                       : std::none_of(chains_.begin(), chains_.end(),
                                                      [this](const Chain& c) { return c.length > step_ + 1; });
    if (levelDone) {
        closeLevel();
        if (finished()) {
            batch_.clear();
            points_.clear();
            return;
        }
    } else if (level_ > 0 && o_.sampler == ConditionalSampler::adaptiveConditional) {
        // lambda <- lambda exp((a - a*) / sqrt(i)) after the i-th step.
        ++adaptations_;
        const double rate = static_cast<double>(stepAccepted_) / static_cast<double>(std::max(1L, stepProposed_));
        // Too many acceptances widen the steps, too few narrow them: a rate 0.2 above the target
        // at the fourth adaptation multiplies lambda by exp(0.1). It changes between steps only,
        // so all proposals of a step share one value.
        lambda_ *= std::exp((rate - o_.targetAcceptance) / std::sqrt(static_cast<double>(adaptations_)));
    }
    stepAccepted_ = stepProposed_ = 0;
    proposeStep();
}

// The correlation factor gamma of Au and Beck (2001, eq. 29) of the level's
// indicators I(Y > threshold) along its chains:
//   gamma = 2 sum_{k>=1} (1 - k Ns / N) rho(k),  rho(k) = R(k) / R(0),
//   R(k) = mean over pairs k apart in a chain of I_l I_{l+k}, minus p^2.
double SubsetSimulation::gamma(double threshold) const {
    // The points of level 0 are drawn independently, so there is no correlation to correct for.
    if (level_ == 0) return 0;
    double count = 0, total = 0;
    std::size_t longest = 0;
    for (const auto& r : levelResponses_) {
        for (double y : r) count += y > threshold ? 1 : 0;
        total += static_cast<double>(r.size());
        longest = std::max(longest, r.size());
    }
    const double p = count / total, r0 = p * (1 - p);
    // With no or all samples above the threshold the indicator has no variance, and the division
    // by r0 below would fail.
    if (r0 <= 0) return 0;
    const double chains = static_cast<double>(levelResponses_.size());
    double g = 0;
    for (std::size_t k = 1; k < longest; ++k) {
        const double weight = 1.0 - static_cast<double>(k) * chains / total;
        if (weight <= 0) break;
        double pairs = 0, both = 0;
        for (const auto& r : levelResponses_)
            for (std::size_t l = 0; l + k < r.size(); ++l) {
                // Pairs are formed within a chain only; a chain no longer than k adds none.
                pairs += 1;
                both += (r[l] > threshold && r[l + k] > threshold) ? 1 : 0;
            }
        if (pairs > 0) g += 2.0 * weight * (both / pairs - p * p) / r0;
    }
    return g;
}

void SubsetSimulation::closeLevel() {
    std::vector<double> y;
    for (const auto& r : levelResponses_) y.insert(y.end(), r.begin(), r.end());
    const double n = static_cast<double>(y.size());
    std::sort(y.begin(), y.end(), std::greater<>());
    levelValues_.push_back(y);
    const std::size_t nc = static_cast<std::size_t>(seedCount(o_));
    // Midway between the nc-th and the next largest response: 9, 7, 5 with nc = 2 gives 6, and two
    // values lie above. Ties can leave fewer: 9, 5, 5 gives 5 with one above, which is why the
    // factor uses the counted share and not p0.
    const double b = 0.5 * (y[nc - 1] + y[nc]);
    const double above = static_cast<double>(std::count_if(y.begin(), y.end(), [b](double v) { return v > b; }));
    // Ends when the intermediate threshold has reached the target, the levels are used up, or no
    // state lies above b to seed a chain. The last factor is counted against the target itself.
    const bool last = b >= target_ || level_ + 1 >= o_.maxLevels || above == 0;
    const double threshold = last ? target_ : b;
    const double count =
        last ? static_cast<double>(std::count_if(y.begin(), y.end(), [this](double v) { return v > target_; })) : above;

    SubsetLevel l;
    l.threshold = threshold;
    l.conditionalProbability = count / n;
    l.gamma = gamma(threshold);
    const double p = l.conditionalProbability;
    // Adds the factor's squared coefficient of variation, as if levels were independent: n = 1000,
    // p = 0.1 and gamma = 0 add 0.009. A factor of 0 has no finite relative error.
    variance_ += p > 0 ? (1 - p) / (n * p) * (1 + l.gamma) : std::numeric_limits<double>::infinity();
    probability_ *= p;
    l.probability = probability_;
    l.cov = std::sqrt(variance_);
    l.acceptance = level_ == 0 ? 1.0 : static_cast<double>(accepted_) / static_cast<double>(std::max(1L, proposed_));
    l.chains = level_ == 0 ? 0 : static_cast<int>(chains_.size());
    levels_.push_back(l);
    if (last) {
        end_ = b >= target_ ? SubsetEnd::reached : above == 0 ? SubsetEnd::stalled : SubsetEnd::maxLevels;
        return;
    }
    std::vector<std::pair<double, State>> seeds;
    std::vector<Kept> sorted = best_;
    // Largest first, so chain numbers, and with them the streams, follow from the responses and
    // arrival order alone.
    std::sort(sorted.begin(), sorted.end(), [](const Kept& a, const Kept& c) {
        return a.response > c.response || (a.response == c.response && a.order < c.order);
    });
    for (const Kept& k : sorted)
        if (k.response > b) seeds.emplace_back(k.response, k.state);
    startChains(b, seeds);
}

// The next level's chains: one per seed, of lengths that add up to N.
void SubsetSimulation::startChains(double threshold, const std::vector<std::pair<double, State>>& seeds) {
    ++level_;
    step_ = 0;
    threshold_ = threshold;
    accepted_ = proposed_ = 0;
    const int ns = static_cast<int>(seeds.size());
    chains_.assign(seeds.size(), {});
    levelResponses_.assign(seeds.size(), {});
    best_.clear();
    arrivals_ = 0;
    for (int j = 0; j < ns; ++j) {
        Chain& c = chains_[static_cast<std::size_t>(j)];
        c.state = seeds[static_cast<std::size_t>(j)].second;
        c.response = seeds[static_cast<std::size_t>(j)].first;
        // The remainder goes to the first chains: N = 1000 over 300 seeds gives 100 chains of 4
        // and 200 of 3.
        c.length = o_.perLevel / ns + (j < o_.perLevel % ns ? 1 : 0);
        // The seed is its chain's first sample, already evaluated, so the level costs N - Ns new
        // responses.
        levelResponses_[static_cast<std::size_t>(j)].push_back(c.response);
        keepBest(c.response, c.state);
    }
    // The adaptive sampler's spread of each coordinate among the seeds.
    spread_.assign(dims_, 1.0);
    // A single seed has no sample deviation (ns - 1 would be 0), and the spread stays 1.
    if (ns > 1)
        for (std::size_t k = 0; k < dims_; ++k) {
            double mean = 0, square = 0;
            for (const auto& s : seeds) mean += (*s.second)[k];
            mean /= ns;
            for (const auto& s : seeds) square += ((*s.second)[k] - mean) * ((*s.second)[k] - mean);
            spread_[k] = std::sqrt(square / (ns - 1));
        }
    lambda_ = 0.6;
    adaptations_ = 0;
    // A chain of length 1 is its seed alone: with N < 2 Ns every chain may be.
    if (std::none_of(chains_.begin(), chains_.end(), [](const Chain& c) { return c.length > 1; })) {
        step_ = 0;
        closeLevel();
        return;
    }
    proposeStep();
}

// Treats p as the median of a lognormal with the given coefficient of variation. For p = 0.001,
// cov = 0.3 and z = 1.96, s is about 0.294 and the bounds are about 0.00056 and 0.00178.
ProbabilityInterval lognormalInterval(double p, double cov, double z) {
    // An estimate of 0 gives the interval [0, 0]; a positive one without a finite cov gives [0,
    // 1].
    if (!(p > 0) || !std::isfinite(cov)) return {0.0, p > 0 ? 1.0 : 0.0};
    const double s = std::sqrt(std::log1p(cov * cov));
    return {p * std::exp(-z * s), std::min(1.0, p * std::exp(z * s))};
}

}  // namespace host
