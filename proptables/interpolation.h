// Node bracketing and linear interpolation over the fluid-property tables.
//
// These are the building blocks of the look-ups in lookups.h.  They are
// inline so that a caller that needs several properties at one state point
// can bracket an argument once and interpolate several tables with the same
// cell; every combination of them gives results bit-identical to the plain
// look-ups, which are built from the same pieces in the same order.
#pragma once

#include <array>
#include <cstddef>
#include <limits>

#include "proptables/tables.h"

namespace proptables {

// Upper node index u of the cell [a[u-1], a[u]] that holds x, on a strictly
// ascending axis a[0..N-1], by binary search:
//     lo = 0, hi = N - 1
//     while lo <= hi:  mid = (lo + hi) / 2 (rounded down)
//         x > a[mid]: lo = mid + 1;  x < a[mid]: hi = mid - 1;
//         otherwise (x == a[mid] or x is NaN): lo = mid + 1, stop
//     result lo
// For a number x this is the count of nodes at or below x: x between two
// nodes takes the cell between them, x on an interior node a[k] the cell
// above it (k + 1), x on the first node the first cell (1), x on the last
// node N, which has no cell above it (the look-ups then use the last cell,
// see cellOf); below the axis 0, above it N.  A NaN stops the search at its
// first probe: (N - 1) / 2 + 1.
//
// This is the definition of the cell a look-up interpolates in.  The
// look-ups find the same cell with AxisIndex below, in constant time.
template <std::size_t N>
constexpr std::size_t bracketNode(double x, const std::array<double, N>& a) {
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(N) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        const double node = a[static_cast<std::size_t>(mid)];
        if (x > node) {
            lo = mid + 1;
        } else if (x < node) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
            break;
        }
    }
    return static_cast<std::size_t>(lo);
}

// One argument located on one axis: the argument clamped to the axis, and
// the cell [lo, hi] = [a[u-1], a[u]] that the look-ups interpolate in.
struct AxisCell {
    double x;
    double lo;
    double hi;
    std::size_t u;
};

// Constant-time cell location on one of the axes of axes.h.
//
// The binary search of bracketNode takes 3 to 7 dependent, unpredictable
// steps per argument, more than the rest of a look-up costs.  Instead the
// axis range is split into K equal bins, each narrower than half the
// smallest node spacing.  For bin k, firstCell[k] is the cell of a point a
// hair (a millionth of a bin) left of the bin's left edge, and above[k] the
// node whose crossing moves an argument of the bin into the next cell (or
// infinity where firstCell[k] is the last cell).  The bin of an argument,
// computed in floating point, may be off by a rounding error near a bin
// edge, far less than that hair; so between the point left of its bin and
// the argument lies at most one node, and one comparison with above[k]
// gives the cell.  The result equals min(bracketNode(x, axis), N - 1) for
// every x on the axis (the tests check this against bracketNode itself).
template <const auto& axis>
struct AxisIndex {
    static constexpr std::size_t N = axis.size();
    static_assert(N >= 2 && N < 256, "cells are stored as bytes");

    static constexpr double range = axis[N - 1] - axis[0];
    static constexpr double minSpacing = [] {
        double m = axis[1] - axis[0];
        for (std::size_t i = 2; i < N; ++i) m = axis[i] - axis[i - 1] < m ? axis[i] - axis[i - 1] : m;
        return m;
    }();
    static constexpr bool unitCells = [] {
        for (std::size_t i = 1; i < N; ++i)
            if (axis[i] - axis[i - 1] != 1.0) return false;
        return true;
    }();
    static constexpr std::size_t K = static_cast<std::size_t>(2.0 * range / minSpacing) + 2;
    static constexpr double scale = static_cast<double>(K) / range;

    static constexpr std::size_t cellLeftOf(std::size_t k) {
        const double edge = axis[0] + range * static_cast<double>(k) / static_cast<double>(K);
        const std::size_t u = bracketNode(edge - 1e-6 * range / static_cast<double>(K), axis);
        return u < 1 ? 1 : (u > N - 1 ? N - 1 : u);
    }
    static constexpr std::array<unsigned char, K + 1> firstCell = [] {
        std::array<unsigned char, K + 1> cells{};
        for (std::size_t k = 0; k <= K; ++k) cells[k] = static_cast<unsigned char>(cellLeftOf(k));
        return cells;
    }();
    static constexpr std::array<double, K + 1> above = [] {
        std::array<double, K + 1> nodes{};
        for (std::size_t k = 0; k <= K; ++k) {
            const std::size_t u = cellLeftOf(k);
            nodes[k] = u < N - 1 ? axis[u] : std::numeric_limits<double>::infinity();
        }
        return nodes;
    }();

    // Upper node index, 1 to N - 1, of the cell that holds x, for x on the
    // axis; firstCell[0] (= 1) for a NaN.
    static std::size_t upperNode(double x) {
        double q = (x - axis[0]) * scale;
        q = q >= 0.0 ? q : 0.0;  // a NaN becomes bin 0: no conversion of a NaN
        std::size_t k = static_cast<std::size_t>(q);
        k = k < K ? k : K;
        return firstCell[k] + (x >= above[k] ? 1u : 0u);
    }
};

// Clamps x to [a[0], a[N-1]] and locates its cell: the cell of
// bracketNode, where an x on the last node (u = N) uses the last cell,
// u = N - 1, in which the weight of that node is 1.  After clamping no
// argument lies outside the axis, so the cell is always inside the table:
// an argument beyond either end gets the value at that end node.  A NaN is
// not clamped (both comparisons are false); it is placed in the first cell,
// so the look-up still reads only inside its table, and the NaN then
// propagates through the interpolation weights into the result.
template <const auto& axis>
inline AxisCell cellOf(double x) {
    constexpr std::size_t N = axis.size();
    const double xc = x < axis[0] ? axis[0] : (x > axis[N - 1] ? axis[N - 1] : x);
    const std::size_t u = AxisIndex<axis>::upperNode(xc);
    return {xc, axis[u - 1], axis[u], u};
}

// Bilinear interpolation in temperature t and pressure p between the four
// corner values v<temperature node><pressure node> (Lo = lower node, Hi =
// upper node of the cell):
//   (1 / ((T1 - T0)(P1 - P0))) [vLoLo (T1 - t)(P1 - p) + vHiLo (t - T0)(P1 - p)
//                              + vLoHi (T1 - t)(p - P0) + vHiHi (t - T0)(p - P0)]
// The reciprocal of the cell area is formed first and multiplies the sum of
// the weighted corners, summed in this order.
inline double bilinear(double vLoLo, double vHiLo, double vLoHi, double vHiHi, const AxisCell& t,
                       const AxisCell& p) {
    const double reciprocalArea = 1.0 / ((t.hi - t.lo) * (p.hi - p.lo));
    const double tHi = t.hi - t.x;
    const double tLo = t.x - t.lo;
    const double pHi = p.hi - p.x;
    const double pLo = p.x - p.lo;
    return reciprocalArea * (vLoLo * tHi * pHi + vHiLo * tLo * pHi + vLoHi * tHi * pLo + vHiHi * tLo * pLo);
}

// The outer, linear step of the trilinear look-ups between the results of
// the lower plane (L) and the upper plane (U) of the outer-axis cell s:
//   (U - L) / (S1 - S0) (s - S0) + L
// On an axis whose cells are all exactly 1 wide (the molality axes) the
// division is by exactly 1.0, which returns its dividend unchanged for
// every double, NaN and infinities included; it is left out there, because
// it would otherwise sit at the very end of the look-up's dependency chain.
template <const auto& outerAxis>
inline double outerStep(double lower, double upper, const AxisCell& s) {
    if constexpr (AxisIndex<outerAxis>::unitCells) {
        return (upper - lower) * (s.x - s.lo) + lower;
    } else {
        return (upper - lower) / (s.hi - s.lo) * (s.x - s.lo) + lower;
    }
}

// Bilinear interpolation in one temperature x pressure plane of a table
// stored with temperature as the slower index (stride = pressure count).
inline double planeTemperaturePressure(const double* plane, std::size_t stride, const AxisCell& t,
                                       const AxisCell& p) {
    const double* rowLo = plane + stride * (t.u - 1);
    const double* rowHi = plane + stride * t.u;
    return bilinear(rowLo[p.u - 1], rowHi[p.u - 1], rowLo[p.u], rowHi[p.u], t, p);
}

// The same in a pressure x temperature plane (stride = temperature count),
// as the CO2 solubility table is stored.
inline double planePressureTemperature(const double* plane, std::size_t stride, const AxisCell& t,
                                       const AxisCell& p) {
    const double* rowLo = plane + stride * (p.u - 1);
    const double* rowHi = plane + stride * p.u;
    return bilinear(rowLo[t.u - 1], rowLo[t.u], rowHi[t.u - 1], rowHi[t.u], t, p);
}

// Per-table interpolation from located arguments.  Each expects cells found
// by cellOf on that table's own axes: salinity or molality s, temperature t,
// pressure p.

inline double interpolateBrineDensity(const AxisCell& s, const AxisCell& t, const AxisCell& p) {
    constexpr std::size_t plane = brineDensityTemperatures.size() * brineDensityPressures.size();
    constexpr std::size_t stride = brineDensityPressures.size();
    const double lower = planeTemperaturePressure(brineDensityTable + plane * (s.u - 1), stride, t, p);
    const double upper = planeTemperaturePressure(brineDensityTable + plane * s.u, stride, t, p);
    return outerStep<brineDensitySalinities>(lower, upper, s);
}

inline double interpolateBrineViscosity(const AxisCell& m, const AxisCell& t, const AxisCell& p) {
    constexpr std::size_t plane = brineViscosityTemperatures.size() * brineViscosityPressures.size();
    constexpr std::size_t stride = brineViscosityPressures.size();
    const double lower = planeTemperaturePressure(brineViscosityTable + plane * (m.u - 1), stride, t, p);
    const double upper = planeTemperaturePressure(brineViscosityTable + plane * m.u, stride, t, p);
    return outerStep<brineViscosityMolalities>(lower, upper, m);
}

inline double interpolateCo2Solubility(const AxisCell& m, const AxisCell& t, const AxisCell& p) {
    constexpr std::size_t plane = co2SolubilityPressures.size() * co2SolubilityTemperatures.size();
    constexpr std::size_t stride = co2SolubilityTemperatures.size();
    const double lower = planePressureTemperature(co2SolubilityTable + plane * (m.u - 1), stride, t, p);
    const double upper = planePressureTemperature(co2SolubilityTable + plane * m.u, stride, t, p);
    return outerStep<co2SolubilityMolalities>(lower, upper, m);
}

inline double interpolateCo2Density(const AxisCell& t, const AxisCell& p) {
    return planeTemperaturePressure(co2DensityTable, co2Pressures.size(), t, p);
}

inline double interpolateCo2Viscosity(const AxisCell& t, const AxisCell& p) {
    return planeTemperaturePressure(co2ViscosityTable, co2Pressures.size(), t, p);
}

}  // namespace proptables
