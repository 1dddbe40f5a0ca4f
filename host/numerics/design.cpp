/*
 * Fills tables once in the constructors (shuffled strata for the Latin hypercube, direction
 * numbers and per-dimension keys for Sobol) and answers queries from them through const methods.
 * Randomness comes from hashing the seed with dimension and point indices, so queries can come in
 * any order. A Saltelli query first splits the run number into base point and role, then reads one
 * coordinate of its Sobol sequence.
 */
#include "host/numerics/design.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <boost/random/sobol.hpp>
#include "host/numerics/mix.h"

namespace host {

namespace {

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ULL;

// The salt separates streams that share seed and dimension: the strata shuffle, the position
// inside a stratum and the Sobol scramble each pass their own.
std::uint64_t key(std::uint64_t seed, std::uint64_t a, std::uint64_t salt) {
    return mix(seed ^ mix(a * golden + salt));
}

// 53 random bits as a double in [0, 1).
double unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

// Uniform integer in [0, bound) by rejection of the short last block
// (no modulo bias).
std::uint64_t below(std::uint64_t bound, std::uint64_t& state) {
    // Unsigned wrap makes 0 - bound equal 2^64 - bound. For bound 10 the threshold is 6: draws
    // 0..5 are rejected and the 2^64 - 6 left split evenly over ten remainders.
    const std::uint64_t threshold = (0 - bound) % bound;  // 2^64 mod bound
    for (;;) {
        state += golden;
        const std::uint64_t r = mix(state);
        if (r >= threshold) return r % bound;
    }
}

}  // namespace

LatinHypercube::LatinHypercube(std::size_t points, int dimensions, std::uint64_t seed)
    : points_(points), dimensions_(dimensions), seed_(seed) {
    // Checked before the resize, where a negative count would convert to a huge size; the cap on
    // points makes stratum numbers fit the 32-bit table.
    if (dimensions < 0 || points > UINT32_MAX) throw std::invalid_argument("Latin hypercube too large");
    strata_.resize(points * static_cast<std::size_t>(dimensions));
    for (int j = 0; j < dimensions; ++j) {
        std::uint32_t* p = strata_.data() + static_cast<std::size_t>(j) * points;
        for (std::size_t i = 0; i < points; ++i) p[i] = static_cast<std::uint32_t>(i);
        std::uint64_t state = key(seed, static_cast<std::uint64_t>(j), 0x4c48532d7065726dULL);
        for (std::size_t i = points; i > 1; --i) std::swap(p[i - 1], p[below(i, state)]);
    }
}

std::size_t LatinHypercube::stratum(std::size_t i, int j) const {
    if (i >= points_ || j < 0 || j >= dimensions_) throw std::out_of_range("Latin hypercube: no such point");
    return strata_[static_cast<std::size_t>(j) * points_ + i];
}

double LatinHypercube::point(std::size_t i, int j) const {
    const std::size_t s = stratum(i, j);
    const double u = unit(mix(key(seed_, static_cast<std::uint64_t>(j), 0x4c48532d706f7374ULL) ^ mix(i * golden)));
    const double n = static_cast<double>(points_);
    // For N = 10, s = 9 and u just under 1, s + u can round to 10 and x to 1.0; one step down
    // makes x N truncate to 9 again.
    double x = (static_cast<double>(s) + u) / n;
    // The quotient is rounded: keep it inside its own stratum as the strata
    // are read back (floor(x N)) and below 1.
    while (x > 0 && static_cast<std::size_t>(x * n) > s) x = std::nextafter(x, 0.0);
    while (static_cast<std::size_t>(x * n) < s) x = std::nextafter(x, 1.0);
    return x;
}

SobolSequence::SobolSequence(int dimensions, std::uint64_t seed, Scrambling scrambling)
    : dimensions_(dimensions), scrambling_(scrambling) {
    if (dimensions < 1 || dimensions > maxDimensions)
        throw std::invalid_argument("Sobol sequence: dimensions must be 1.." + std::to_string(maxDimensions));
    // Boost's engine gives, as its vector number s - 1, the XOR of the
    // direction numbers selected by the bits of the Gray code of s.  The
    // Gray code of 2^(b+1) - 1 is 2^b, so that vector is direction number b.
    boost::random::sobol engine(static_cast<std::size_t>(dimensions));
    direction_.resize(64 * static_cast<std::size_t>(dimensions));
    for (unsigned b = 0; b < 64; ++b) {
        // For b = 2, s is 7 and its Gray code 7 ^ 3 = 4, bit 2 alone. At b = 63 the shift would be
        // by 64, which is undefined, so all ones is written out.
        const std::uint64_t s = b == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (b + 1)) - 1;
        engine.seed(s - 1);
        for (int j = 0; j < dimensions; ++j) direction_[static_cast<std::size_t>(j) * 64 + b] = engine();
    }
    keys_.resize(static_cast<std::size_t>(dimensions));
    for (int j = 0; j < dimensions; ++j) keys_[j] = key(seed, static_cast<std::uint64_t>(j), 0x536f626f6c4f7765ULL);
}

double SobolSequence::point(std::uint64_t index, int j) const {
    if (j < 0 || j >= dimensions_) throw std::out_of_range("Sobol sequence: no such dimension");
    if (scrambling_ == Scrambling::none) ++index;
    std::uint64_t gray = index ^ (index >> 1);
    const std::uint64_t* v = direction_.data() + static_cast<std::size_t>(j) * 64;
    std::uint64_t x = 0;
    for (unsigned b = 0; gray != 0; ++b, gray >>= 1)
        if (gray & 1) x ^= v[b];
    if (scrambling_ == Scrambling::owen) {
        // Nested uniform scrambling: node (d, prefix) of the binary tree,
        // numbered 2^d + prefix, flips the bit below its prefix or not.
        const std::uint64_t k = keys_[j];
        // Flips collect in y so that prefixes are still read from the unscrambled x.
        std::uint64_t y = x;
        for (unsigned d = 0; d < 53; ++d) {
            const std::uint64_t prefix = d == 0 ? 0 : x >> (64 - d);
            // The leading 1 keeps depths apart: prefix 1 is node 5 at d = 2 but node 9 at d = 3.
            const std::uint64_t node = (std::uint64_t{1} << d) | prefix;
            // The hash's top bit lands on bit 63 - d; the last, d = 52, reaches bit 11, the lowest
            // that unit() keeps.
            y ^= (mix(k ^ (node * golden)) >> 63) << (63 - d);
        }
        x = y;
    }
    return unit(x);
}

// With no inputs the sequence still gets one dimension, since it rejects 0; a negative count gets
// past it too and is refused in the body.
SaltelliDesign::SaltelliDesign(std::size_t base, int inputs, bool fieldsFactor, std::uint64_t seed)
    : base_(base), inputs_(inputs), fieldsFactor_(fieldsFactor),
      sobol_(std::max(2 * inputs, 1), seed, SobolSequence::Scrambling::owen) {
    if (inputs < 0) throw std::invalid_argument("Saltelli design: negative number of inputs");
}

SaltelliDesign::Run SaltelliDesign::run(std::size_t r) const {
    // With 3 inputs and no fields factor a group has 5 runs, so run 13 is base point 2 with m = 3,
    // which is A_B^(1).
    const std::size_t group = static_cast<std::size_t>(factors() + 2);
    const int m = static_cast<int>(r % group);
    if (m == 0) return {r / group, Matrix::A, -1};
    if (m == 1) return {r / group, Matrix::B, -1};
    return {r / group, Matrix::AB, m - 2};
}

bool SaltelliDesign::fromB(std::size_t r, int input) const {
    const Run x = run(r);
    return x.matrix == Matrix::B || (x.matrix == Matrix::AB && x.factor == input);
}

double SaltelliDesign::point(std::size_t r, int input) const {
    // The index inputs() is valid for fromB() but has no column here; unchecked, an A row would
    // read B's first column for it.
    if (input < 0 || input >= inputs_) throw std::out_of_range("Saltelli design: no such input");
    const Run x = run(r);
    return sobol_.point(x.base, fromB(r, input) ? inputs_ + input : input);
}

std::uint64_t SaltelliDesign::fieldRealization(std::size_t r) const {
    const Run x = run(r);
    // The flag is tested first because B rows count only when the fields are a factor. With 3
    // inputs and fields, run 11 has base 1 and factor 3, giving realization 3.
    const bool b = fieldsFactor_ && fromB(r, inputs_);
    return 2 * static_cast<std::uint64_t>(x.base) + (b ? 1 : 0);
}

}  // namespace host
