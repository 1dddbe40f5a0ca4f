// The one probability space of a study.  Every realization is the image of
// one point of independent coordinates:
//   - one uniform u_j in [0, 1) per drawn key (z_j = Phi^-1(u_j) is its
//     standard normal view), in the order of the drawn keys;
//   - cellCount independent standard normal values for the white noise of
//     the seal thickness field, and as many for the permeability field;
//   - the fracture draw: the 64 bits that seed crackgrid's two generators,
//     uniform over all 2^64 values (a discrete coordinate: a move to another
//     point draws it afresh);
//   - the states-file draw, a uniform in [0, 1) (with several states files).
// The map from coordinates to a realization is fixed by the scenario: the
// keys' coordinates pass through the Gaussian copula of [correlations]
// (w = Phi(L Phi^-1(u)) for the correlated keys, L the Cholesky factor of
// their normal correlations), then through each key's inverse distribution
// function; the noise is smoothed into the two fields (random_streams.h); the
// fracture draw seeds crackgrid.  So the law of the realizations is that of
// the coordinates, independent uniforms and normals, whatever design chose
// them, and a realization is recomputed from its coordinates alone
// (realizeAt in realization.h).  Each design (study_design.h) produces
// coordinates: the random design from per-realization streams, the Latin
// hypercube, Sobol and Saltelli designs from their points for the keys and
// the streams for the rest.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/study/scenario.h"

namespace host {

struct Coordinates {
    std::vector<double> keys;               // u_j, one per drawn key, independent uniforms
    std::vector<double> thicknessNoise;     // cellCount standard normals
    std::vector<double> permeabilityNoise;  // cellCount standard normals
    std::uint64_t fractureDraw = 0;         // crackgrid's seeds: high and low 32 bits
    double statesDraw = 0;                  // uniform: which states file
};

class ProbabilitySpace {
public:
    // `legacyFormulas`: map the uniform, log-uniform and triangular laws of
    // uncorrelated keys by the random design's own formulas (the values it
    // has always drawn; they differ from the inverse functions by rounding).
    ProbabilitySpace(const Scenario& scenario, std::vector<P> drawn, bool legacyFormulas);

    const std::vector<P>& drawn() const { return drawn_; }
    // Dimensions of the continuous coordinates: the keys and the two fields.
    std::size_t keyDimensions() const { return drawn_.size(); }
    static std::size_t noiseDimensions();
    bool correlated() const { return !group_.empty(); }
    // Whether key coordinate j maps onto a few values only (a choice, or
    // measured values drawn as given): a sampler moving through the space
    // proposes such a coordinate afresh from its uniform law rather than by
    // a small step.
    bool discrete(std::size_t j) const;

    // Every key's value at the keys' coordinates u (one per drawn key): the
    // fixed keys as they stand, the drawn ones through the copula and their
    // inverse distribution functions.
    void values(const std::vector<double>& u, std::array<double, parameterCount>& value) const;
    // The copula's uniforms w (w_j = u_j for an uncorrelated key), and its
    // inverse, u from w, so that a design built in the copula's space (the
    // Latin hypercube reordered by Iman-Conover) gives coordinates.
    std::vector<double> copula(const std::vector<double>& u) const;
    std::vector<double> inverseCopula(const std::vector<double>& w) const;
    // The normal correlation matrix of the correlated keys, their places
    // among the drawn keys.
    const SymmetricMatrix& normalCorrelations() const { return normal_; }
    const SymmetricMatrix& rankCorrelations() const { return rank_; }
    const std::vector<std::size_t>& correlatedKeys() const { return group_; }

private:
    std::array<Distribution, parameterCount> laws_;
    std::vector<P> drawn_;
    bool legacy_;
    std::vector<std::size_t> group_;  // places of the correlated keys among drawn_
    SymmetricMatrix normal_{0};
    SymmetricMatrix rank_{0};
    std::vector<double> factor_;  // Cholesky factor of normal_
};

// The coordinates that realization `number`'s streams give everything but
// the keys (the fields' noise, the fracture and states draws) in a run
// seeded `seed` with `statesFiles` files.
void streamCoordinates(std::uint64_t seed, int number, std::size_t statesFiles, Coordinates& c);

}  // namespace host
