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

// The relations of a cell with no CO2 at either end of the seal (Se = 1 at
// both), without a cap on Pc: the same for all such cells of a call but for
// the cap, so worked out once per call.
struct DryRelations {
    double pcBase;
    double pcTop;
    double krw;
    double krn;
};
DryRelations dryRelations(const FlowParameters& p, int model);

// For cells 0 to count - 1 (count <= twoPhaseBlockSize) of the arrays, with
// the cap pressure capPressure[i] at both ends, and dry = dryRelations(p,
// model); computes every cell, active or not.
void twoPhaseBlock(const FlowParameters& p, int model, const DryRelations& dry, const double* baseCo2Saturation,
                   const double* topCo2Saturation, const double* capPressure, std::size_t count, TwoPhaseBlock& out);

}  // namespace barrierflux
