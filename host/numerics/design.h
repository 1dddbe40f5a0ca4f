// Sampling designs on the unit hypercube [0, 1)^k.  Every point is a pure
// function of the design's parameters (seed, number of points, dimensions)
// and of its own index, so any slice of a study (a shard, an MPI rank, a
// thread) sees the same values as the whole study would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

// A Latin hypercube (McKay, Beckman and Conover 1979): each dimension is cut
// into N strata of probability 1/N and every stratum holds exactly one of
// the N points.  The stratum of point i in dimension j is the i-th entry of
// a seeded Fisher-Yates shuffle of 0..N-1 made once per dimension when the
// design is built; the position inside the stratum is uniform, drawn from a
// hash of (seed, j, i).
class LatinHypercube {
public:
    LatinHypercube(std::size_t points, int dimensions, std::uint64_t seed);

    std::size_t points() const { return points_; }
    int dimensions() const { return dimensions_; }
    // Stratum (0..N-1) of point i in dimension j.
    std::size_t stratum(std::size_t i, int j) const;
    // Coordinate j of point i, in [stratum / N, (stratum + 1) / N).
    // Both throw std::out_of_range outside the design.
    double point(std::size_t i, int j) const;

private:
    std::size_t points_;
    int dimensions_;
    std::uint64_t seed_;
    std::vector<std::uint32_t> strata_;  // dimension-major, N per dimension
};

// The Sobol sequence (Sobol 1967) in base 2 with the direction numbers of
// Joe and Kuo (2008) as Boost.Random tabulates them (at most 3667
// dimensions), points taken in Gray-code order (Antonov and Saleev 1979) as
// Boost's sobol engine gives them.
//
// Scrambling::owen (the default) applies Owen's nested uniform scrambling
// (Owen 1995) in base 2 to the leading 53 bits of every coordinate: the bit
// at depth d is flipped or kept by a hash of (seed, dimension, d and the d
// bits above it), which is a random permutation at every node of the binary
// tree of elementary intervals.  Every scrambled point is uniform on
// [0, 1)^k and the first 2^m points keep the (t, m, s)-net property of the
// sequence.  Point 0 is kept: with scrambling it is an ordinary point, and
// dropping it would break the net property (Owen 2020, "On dropping the
// first Sobol' point").
//
// Scrambling::none gives the plain sequence and skips its point 0 (the
// origin), so that index i is the i-th vector of Boost's sobol engine.
class SobolSequence {
public:
    enum class Scrambling { none, owen };
    static constexpr int maxDimensions = 3667;

    // Throws std::invalid_argument outside 1..maxDimensions.
    SobolSequence(int dimensions, std::uint64_t seed, Scrambling scrambling = Scrambling::owen);

    int dimensions() const { return dimensions_; }
    // Coordinate j of point `index`, in [0, 1) with 53 bits; throws
    // std::out_of_range for j outside 0..dimensions-1.
    double point(std::uint64_t index, int j) const;

private:
    int dimensions_;
    Scrambling scrambling_;
    std::vector<std::uint64_t> direction_;  // 64 direction numbers per dimension
    std::vector<std::uint64_t> keys_;       // scrambling key of each dimension
};

// The Saltelli design (Saltelli 2002; Saltelli et al. 2010) for first-order
// and total Sobol indices of `inputs` drawn inputs with a base sample of N
// points, built from a scrambled Sobol sequence of 2 x inputs dimensions:
// base point j gives row A_j (dimensions 0..inputs-1) and row B_j
// (dimensions inputs..2 inputs-1).
//
// With `fieldsFactor`, the random fields of a realization are one more
// factor, the last (index `inputs`): it has no column of its own, but each
// run takes its fields from its A row or its B row; see fieldRealization().
//
// Runs are grouped by base point.  With K factors (inputs, plus one for the
// fields), run r belongs to base point j = r / (K + 2) and is, for
// m = r % (K + 2),
//   m = 0       A_j
//   m = 1       B_j
//   m = 2 + i   A_B^(i)_j: A_j with the value of factor i taken from B_j
// so N (K + 2) runs in all, and the first n (K + 2) runs are the design of
// base size n (the smaller design is a prefix; powers of two keep the
// Sobol net property).
class SaltelliDesign {
public:
    enum class Matrix { A, B, AB };
    struct Run {
        std::size_t base;  // j, the base point
        Matrix matrix;
        int factor;  // i of A_B^(i); -1 for A and B
    };

    SaltelliDesign(std::size_t base, int inputs, bool fieldsFactor, std::uint64_t seed);

    std::size_t base() const { return base_; }
    int inputs() const { return inputs_; }
    // Factors whose indices are estimated: inputs, plus one for the fields.
    int factors() const { return inputs_ + (fieldsFactor_ ? 1 : 0); }
    std::size_t runs() const { return base_ * static_cast<std::size_t>(factors() + 2); }

    // Which row run r is (valid for any r, also beyond runs()).
    Run run(std::size_t r) const;
    // Unit-cube value of drawn input `input` (0..inputs-1) in run r.
    double point(std::size_t r, int input) const;
    // Whether run r takes drawn input `input` (or, for input == inputs()
    // with the fields factor, its fields) from the B row of its base point.
    bool fromB(std::size_t r, int input) const;
    // The realization number whose random-field seeds run r uses: 2 j when
    // its fields come from A_j, 2 j + 1 when from B_j.  The driver passes it
    // where the realization index goes in its per-realization streams, so
    // the A and B rows have independent fields and every A_B^(i) run shares
    // the fields of its A row, except A_B^(fields), which shares B's.
    // Without the fields factor all runs of base point j use 2 j.
    std::uint64_t fieldRealization(std::size_t r) const;

private:
    std::size_t base_;
    int inputs_;
    bool fieldsFactor_;
    SobolSequence sobol_;
};

}  // namespace host
