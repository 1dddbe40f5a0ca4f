/*
 * Evaluates the law of a scenario key in both directions, from probability to value and from value
 * to probability. Both directions switch on the type and hand the law's parameters to the
 * numerical inverse-CDF routines. The public quantile adds truncation or tail holding on top of
 * the plain law, while lawCdf stays untruncated. The extremes of a law are mostly read from the
 * same quantile at 0 and 1, so they agree with what a draw can reach.
 */
#include "host/study/distribution.h"

#include <algorithm>

#include "host/numerics/inverse_cdf.h"

namespace host {

namespace {

// The law's own quantile, before truncation and tail holding.
double lawQuantile(const Distribution& d, double u) {
    switch (d.type) {
        case Distribution::fixed:
            return d.a;
        case Distribution::uniform:
            return uniformQuantile(d.a, d.b, u);
        case Distribution::loguniform:
            return loguniformQuantile(d.a, d.b, u);
        case Distribution::triangular:
            return triangularQuantile(d.a, d.b, d.c, u);
        case Distribution::normal:
            return normalQuantile(d.a, d.b, u);
        case Distribution::lognormal:
            return lognormalQuantile(d.a, d.b, u);
        case Distribution::pert: {
            // A PERT law is a beta law on [a, c] whose shapes come from the mode b; lawCdf must
            // derive them the same way to stay the inverse.
            const BetaShapes shape = pertShapes(d.a, d.b, d.c);
            return betaQuantile(shape.alpha, shape.beta, d.a, d.c, u);
        }
        case Distribution::beta:
            return betaQuantile(d.a, d.b, d.c, d.d, u);
        case Distribution::choice:
            return d.values[choiceIndex(d.weights, u)];
        case Distribution::empirical:
            return empiricalQuantile(d.values, d.discrete, u);
    }
    // Reached when the type matches no case; a new law needs a case here and in lawCdf.
    return d.a;
}

}  // namespace

double lawCdf(const Distribution& d, double x) {
    switch (d.type) {
        case Distribution::fixed:
            return x < d.a ? 0.0 : 1.0;
        case Distribution::uniform:
            return uniformCdf(d.a, d.b, x);
        case Distribution::loguniform:
            return loguniformCdf(d.a, d.b, x);
        case Distribution::triangular:
            return triangularCdf(d.a, d.b, d.c, x);
        case Distribution::normal:
            return normalCdf(d.a, d.b, x);
        case Distribution::lognormal:
            return lognormalCdf(d.a, d.b, x);
        case Distribution::pert: {
            const BetaShapes shape = pertShapes(d.a, d.b, d.c);
            return betaCdf(shape.alpha, shape.beta, d.a, d.c, x);
        }
        case Distribution::beta:
            return betaCdf(d.a, d.b, d.c, d.d, x);
        case Distribution::choice: {
            double below = 0, total = 0;
            // The values need not be sorted. For values 2, 0.5, 1 with weights 0.2, 0.5, 0.3, x =
            // 1 gives 0.8. Dividing by the total allows unnormalized weights, and an empty list
            // gives 0.
            for (std::size_t k = 0; k < d.values.size(); ++k) {
                total += d.weights[k];
                if (d.values[k] <= x) below += d.weights[k];
            }
            return total > 0 ? below / total : 0.0;
        }
        case Distribution::empirical:
            return empiricalCdf(d.values, d.discrete, x);
    }
    return 0;
}

double quantile(const Distribution& d, double u) {
    // Both callbacks use the plain law; calling quantile here would recurse without end. Uniform
    // on [1, 2] truncated to [1.2, 3] keeps the probabilities 0.2 to 1, so its median is 1.6.
    if (d.truncated)
        return truncatedQuantile([&](double v) { return lawQuantile(d, v); }, [&](double x) { return lawCdf(d, x); },
                                 d.low, d.high, u);
    // A normal law is infinite at u = 0 and u = 1, so u is held within [1e-9, 1 - 1e-9].
    if (d.unbounded()) u = std::clamp(u, tailProbability, 1 - tailProbability);
    return lawQuantile(d, u);
}

double Distribution::lowest() const {
    // Choices keep their listed order, so the smallest is searched for; the list must not be
    // empty.
    if (type == choice) return *std::min_element(values.begin(), values.end());
    // A truncation wider than the law's support keeps the support.
    if (truncated) return std::max(low, lawQuantile(*this, 0));
    return quantile(*this, 0);
}

double Distribution::highest() const {
    if (type == choice) return *std::max_element(values.begin(), values.end());
    // Uniform on [1, 2] truncated to [1.2, 3] ends at 2, not 3.
    if (truncated) return std::min(high, lawQuantile(*this, 1));
    return quantile(*this, 1);
}

}  // namespace host
