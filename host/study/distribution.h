// The law of one scenario key: a value fixed for the whole run, or a
// distribution from which each realization draws its own value through the
// law's inverse distribution function.
#pragma once

#include <vector>

namespace host {

// The probability left out in each tail of a law unbounded on that side
// (normal, log-normal) when it is not truncated: its draws stay within its
// quantiles at tailProbability and 1 - tailProbability, the extremes the
// checks that tie keys together use.
inline constexpr double tailProbability = 1e-9;

struct Distribution {
    enum Type { fixed, uniform, loguniform, triangular, normal, lognormal, pert, beta, choice, empirical };
    Type type = fixed;
    // fixed: a the value; uniform, loguniform: a min, b max; triangular,
    // pert: a min, b mode, c max; normal: a mean, b sd; lognormal: a median,
    // b geometric sd; beta: a alpha, b beta, c min, d max.
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    // choice: the values (for a key that takes a name, the name's number)
    // and their weights; empirical: the measured values, ascending.
    std::vector<double> values;
    std::vector<double> weights;
    bool discrete = false;  // empirical: the given values only
    // truncate = [low, high]: the law conditioned on that interval.
    bool truncated = false;
    double low = 0;
    double high = 0;

    bool varies() const { return type != fixed; }
    // The extremes a draw can take: the value, the law's bounds, its
    // truncation, or for an unbounded side the tail quantile.
    double lowest() const;
    double highest() const;
    // Whether the law has no finite bound on some side (before truncation).
    bool unbounded() const { return type == normal || type == lognormal; }
};

// The value of `d` at probability u in [0, 1]: its inverse distribution
// function, truncated when asked; an unbounded side is held at its tail
// quantile.
double quantile(const Distribution& d, double u);
// Its distribution function before truncation.
double lawCdf(const Distribution& d, double x);

}  // namespace host
