/*
 * Turns independent uniforms into parameter values, correlating the chosen keys on the way. The
 * constructor keeps the correlations whose two keys are both drawn and factors their normal matrix
 * once; copula() and inverseCopula() then reuse that factor, and values() runs copula() before
 * applying each key's law. streamCoordinates() supplies the other coordinates, those that belong
 * to no key.
 */
#include "host/study/probability_space.h"

#include <stdexcept>

#include "host/numerics/inverse_cdf.h"
#include "host/study/random_streams.h"
#include "pluginhost/plugin_layout.h"

namespace host {

ProbabilitySpace::ProbabilitySpace(const Scenario& s, std::vector<P> drawn, bool legacyFormulas)
    : laws_(s.values), drawn_(std::move(drawn)), legacy_(legacyFormulas) {
    // Correlations of keys the study draws (a key left undrawn has no
    // coordinate to correlate).
    std::vector<RankCorrelation> kept;
    // The place of a key among the drawn ones, or drawn_.size() when it is not drawn, which the
    // filter below tests for.
    auto place = [&](P p) {
        for (std::size_t j = 0; j < drawn_.size(); ++j)
            if (drawn_[j] == p) return j;
        return drawn_.size();
    };
    for (const RankCorrelation& c : s.correlations)
        if (place(c.first) < drawn_.size() && place(c.second) < drawn_.size()) kept.push_back(c);
    if (kept.empty()) return;
    const CorrelationMatrix m = correlationMatrix(kept);
    // Row i of the matrices and of factor_ belongs to coordinate group_[i]; the copula and its
    // inverse gather and scatter by this order.
    for (P p : m.keys) group_.push_back(place(p));
    normal_ = m.normal;
    rank_ = m.rank;
    factor_ = choleskyFactor(normal_);
    if (factor_.empty()) throw std::invalid_argument("the correlations of the drawn keys are not positive definite");
}

bool ProbabilitySpace::discrete(std::size_t j) const {
    const Distribution& d = laws_[static_cast<int>(drawn_.at(j))];
    return d.type == Distribution::choice || (d.type == Distribution::empirical && d.discrete);
}

std::size_t ProbabilitySpace::noiseDimensions() { return 2 * static_cast<std::size_t>(cellCount); }

// Only the coordinates in group_ change. For two keys with normal correlation 0.6, L has rows (1,
// 0) and (0.6, 0.8): u = (0.841, 0.5) gives z = (1, 0), y = (1, 0.6) and w = (0.841, 0.726).
std::vector<double> ProbabilitySpace::copula(const std::vector<double>& u) const {
    std::vector<double> w = u;
    const std::size_t n = group_.size();
    if (n == 0) return w;
    std::vector<double> z(n), y(n);
    for (std::size_t i = 0; i < n; ++i) z[i] = standardNormalQuantile(u[group_[i]]);
    multiplyLower(factor_, z.data(), y.data(), n);
    for (std::size_t i = 0; i < n; ++i) w[group_[i]] = standardNormalCdf(y[i]);
    return w;
}

std::vector<double> ProbabilitySpace::inverseCopula(const std::vector<double>& w) const {
    std::vector<double> u = w;
    const std::size_t n = group_.size();
    if (n == 0) return u;
    std::vector<double> y(n), z(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = standardNormalQuantile(w[group_[i]]);
    // Undoes the product with L by solving L z = y, so no inverse matrix is formed.
    solveLower(factor_, y.data(), z.data(), n);
    for (std::size_t i = 0; i < n; ++i) u[group_[i]] = standardNormalCdf(z[i]);
    return u;
}

void ProbabilitySpace::values(const std::vector<double>& u, std::array<double, parameterCount>& value) const {
    // A key given a law but not drawn (it cannot act on the study) stands
    // at its median.
    for (int i = 0; i < parameterCount; ++i) value[i] = laws_[i].varies() ? quantile(laws_[i], 0.5) : laws_[i].a;
    const std::vector<double> w = copula(u);
    std::vector<bool> correlatedKey(drawn_.size(), false);
    for (std::size_t j : group_) correlatedKey[j] = true;
    for (std::size_t j = 0; j < drawn_.size(); ++j) {
        const Distribution& d = laws_[static_cast<int>(drawn_[j])];
        // A correlated key takes the general quantile even in legacy mode; the legacy formulas
        // serve keys whose w is still their own u.
        value[static_cast<int>(drawn_[j])] = legacy_ && !correlatedKey[j] ? randomDesignValue(d, w[j]) : quantile(d, w[j]);
    }
}

// Each quantity opens its own stream, so the order of these blocks does not affect the values.
// c.keys is left as the caller set it.
void streamCoordinates(std::uint64_t seed, int number, std::size_t statesFiles, Coordinates& c) {
    RandomStream thickness = streamFor(seed, number, thicknessStream);
    c.thicknessNoise = whiteNoise(thickness);
    RandomStream permeability = streamFor(seed, number, permeabilityStream);
    c.permeabilityNoise = whiteNoise(permeability);
    RandomStream fractures = streamFor(seed, number, fractureSeedStream);
    c.fractureDraw = fractures.next();
    c.statesDraw = 0;
    if (statesFiles > 1) {
        RandomStream states = streamFor(seed, number, statesFileStream);
        c.statesDraw = states.uniform();
    }
}

}  // namespace host
