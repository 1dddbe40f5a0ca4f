// The calculate method of barrierflux: per-cell Darcy flow of brine and CO2
// through the seal, from the base of the seal (top of the reservoir) to its
// top, positive upward.  The cell loop (cell_loop.h) is compiled for SSE2,
// AVX2 and AVX-512; each call runs the one of the instruction set that
// portmath's array loops use, and all give the same bits.
#include "barrierflux/barrierflux.h"
#include "barrierflux/flow_inputs.h"
#include "portmath/portmath.h"
#include "proptables/interpolation.h"

namespace barrierflux {
namespace detail {
#define BARRIERFLUX_CELL_LOOP_DECLARATION                                                                 \
    void computeCells(const FlowInputs& in, const FlowParameters& p, const proptables::AxisCell& salinity, \
                      const proptables::AxisCell& molality, const FlowOutputs& out);
namespace sse2 {
BARRIERFLUX_CELL_LOOP_DECLARATION
}
namespace avx2 {
BARRIERFLUX_CELL_LOOP_DECLARATION
}
namespace avx512 {
BARRIERFLUX_CELL_LOOP_DECLARATION
}
#undef BARRIERFLUX_CELL_LOOP_DECLARATION
}  // namespace detail

void computeSealFlow(const double* in, double* out, int*) {
    using namespace proptables;
    const FlowInputs inputs = readFlowInputs(in);
    const FlowParameters parameters = readFlowParameters(in);
    const FlowOutputs outputs = flowOutputs(out);
    const AxisCell salinity = cellOf<brineDensitySalinities>(parameters.salinityPpm);
    const AxisCell molality = cellOf<brineViscosityMolalities>(parameters.salinityMolality);
    switch (portmath::bestIsa()) {
        case portmath::Isa::avx512:
            detail::avx512::computeCells(inputs, parameters, salinity, molality, outputs);
            break;
        case portmath::Isa::avx2:
            detail::avx2::computeCells(inputs, parameters, salinity, molality, outputs);
            break;
        default:
            detail::sse2::computeCells(inputs, parameters, salinity, molality, outputs);
            break;
    }
}

}  // namespace barrierflux
