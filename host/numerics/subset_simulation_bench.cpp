// Repetitions of subset simulation on limit states of known probability,
// for both conditional samplers: the mean relative bias of the estimate,
// the coefficient of variation seen across repetitions beside the mean
// stated one, the mean acceptance rate and the evaluations per run.
//   subset_simulation_bench [repetitions=400] [threads=6] [per-level=1000] [spread=1] [cases=3]
// (spread: of modified Metropolis' steps; cases: the first so many limit states)
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/numerics/subset_limit_states.h"

namespace {

using host::ConditionalSampler;
using host::testing::LimitState;

// One repetition's outcome. `ratio` is the estimate over the exact probability, so 1 means no
// error; `evaluations` counts responses, held as a double so that it can be averaged.
struct Run {
    double ratio, cov, acceptance, evaluations;
};

// Runs the repetitions on a pool of threads that draw their numbers from a shared counter. A
// result depends on its number r alone, so the thread count changes the time taken and not the
// figures.
std::vector<Run> repeat(const LimitState& state, ConditionalSampler sampler, int repetitions, int threads, int n,
                        double spread) {
    std::vector<Run> runs(static_cast<std::size_t>(repetitions));
    std::atomic<int> next{0};
    auto work = [&] {
        // The atomic increment gives each r to exactly one worker, and slow runs do not hold up
        // the others. A worker ends at its first number past the last repetition.
        for (int r; (r = next++) < repetitions;) {
            host::SubsetOptions o;
            o.sampler = sampler;
            o.perLevel = n;
            o.proposalSpread = spread;
            // Seeds follow from r, so both samplers and all limit states run on the same set of
            // seeds and a rerun repeats the table.
            o.seed = 7919 + static_cast<std::uint64_t>(r);
            const host::SubsetSimulation s = host::testing::simulate(state, o);
            double acceptance = 0;
            // Starts at level 1: level 0 has no chains and its stated acceptance of 1 would lift
            // the mean.
            for (std::size_t l = 1; l < s.levels().size(); ++l) acceptance += s.levels()[l].acceptance;
            // With level 0 alone the divisor is held at 1, giving 0 rather than 0/0.
            acceptance /= std::max<double>(1, static_cast<double>(s.levels().size()) - 1);
            // No lock is needed: each worker writes only element r, and the vector is never
            // resized.
            runs[static_cast<std::size_t>(r)] = {s.probability() / state.probability, s.cov(), acceptance,
                                                 static_cast<double>(s.responses().size())};
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    // The workers hold references to `runs` and `next`, so they must end before this function
    // returns.
    for (auto& t : pool) t.join();
    return runs;
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 400;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 6;
    const int n = argc > 3 ? std::atoi(argv[3]) : 1000;
    const double spread = argc > 4 ? std::atof(argv[4]) : 1.0;
    const int cases = argc > 5 ? std::atoi(argv[5]) : 3;
    namespace bm = boost::math;
    const double beta5 = bm::quantile(bm::complement(bm::normal(), 1e-5));
    const LimitState states[] = {
        {"linear, 100 dimensions, beta 4.753", 100, 4.753, bm::cdf(bm::complement(bm::normal(), 4.753)),
         host::testing::linearResponse},
        {"sum of squares of 10 normals", 10, bm::quantile(bm::complement(bm::chi_squared(10), 1e-5)), 1e-5,
         host::testing::sumOfSquares},
        {"linear, 20000 dimensions", 20000, beta5, 1e-5, host::testing::linearResponse},
    };
    std::printf("%d repetitions, N = %d per level, p0 = 0.1, modified Metropolis' spread %g\n", repetitions, n, spread);
    std::printf("%-36s %-5s %10s %10s %9s %9s %7s %9s %8s\n", "limit state", "chain", "exact", "bias", "seen cv",
                "stated cv", "ratio", "accept", "evals");
    for (int c = 0; c < cases; ++c)
        for (ConditionalSampler sampler : {ConditionalSampler::modifiedMetropolis, ConditionalSampler::adaptiveConditional}) {
            const LimitState& state = states[c];
            const std::vector<Run> runs = repeat(state, sampler, repetitions, threads, n, spread);
            double mean = 0, square = 0, stated = 0, acceptance = 0, evaluations = 0;
            for (const Run& r : runs) {
                mean += r.ratio;
                square += r.ratio * r.ratio;
                stated += r.cov;
                acceptance += r.acceptance;
                evaluations += r.evaluations;
            }
            const double k = repetitions;
            mean /= k;
            // Sample standard deviation, with the k / (k - 1) correction, over the mean; k must be
            // at least 2. Ratios 0.8 and 1.2 give mean 1, mean square 1.04, variance 0.04 * 2 =
            // 0.08 and so 0.283.
            const double seen = std::sqrt((square / k - mean * mean) * k / (k - 1)) / mean;
            // A mean ratio of 0.93 prints as a bias of -7.0%. The `ratio` column is stated over
            // seen: below 1, the simulation understates its own spread.
            std::printf("%-36s %-5s %10.3e %+9.1f%% %9.3f %9.3f %7.2f %9.3f %8.0f\n", state.name.c_str(),
                        sampler == ConditionalSampler::modifiedMetropolis ? "MMA" : "aCS", state.probability,
                        100 * (mean - 1), seen, stated / k, stated / k / seen, acceptance / k, evaluations / k);
            // Shows each row as soon as it is done, even when the output goes to a pipe or file.
            std::fflush(stdout);
        }
}
