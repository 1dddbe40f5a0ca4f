// The two-phase relations of two_phase.h for a block of cells at once: the
// capillary pressures at the base and the top of the seal and both relative
// permeabilities, with the powers of all cells of the block evaluated
// together by portmath's array loop.  Every value has the bits of the
// scalar functions for the same cell.
#pragma once

#include <cstddef>

#include "barrierflux/flow_inputs.h"

namespace barrierflux {

// Cells per block.
inline constexpr std::size_t twoPhaseBlockSize = 128;

struct TwoPhaseBlock {
    double pcBase[twoPhaseBlockSize];  // capillaryPressure(Se at the base, cap)
    double pcTop[twoPhaseBlockSize];   // capillaryPressure(Se at the top, cap)
    double krw[twoPhaseBlockSize];     // brineRelPerm(Se at the base)
    double krn[twoPhaseBlockSize];     // co2RelPerm(Se at the base)
};

// For cells 0 to count - 1 (count <= twoPhaseBlockSize) of the arrays, with
// the cap pressure capPressure[i] at both ends; computes every cell, active
// or not.
void twoPhaseBlock(const FlowParameters& p, int model, const double* baseCo2Saturation,
                   const double* topCo2Saturation, const double* capPressure, std::size_t count, TwoPhaseBlock& out);

}  // namespace barrierflux
