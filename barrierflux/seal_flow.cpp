// The calculate method of barrierflux: per-cell Darcy flow of brine and CO2
// through the seal, from the base of the seal (top of the reservoir) to its
// top, positive upward.
#include "barrierflux/barrierflux.h"
#include "barrierflux/darcy.h"
#include "barrierflux/flow_inputs.h"
#include "barrierflux/two_phase.h"
#include "barrierflux/two_phase_block.h"
#include "proptables/interpolation.h"

namespace barrierflux {
namespace {

constexpr double activityThreshold = 0.01;
constexpr double co2PresenceThreshold = 1e-6;
// topPressureMode inside this band (inclusive) reads topPressure as a ratio.
constexpr double ratioModeLow = 1.9;
constexpr double ratioModeHigh = 2.1;

// The CO2 solubility look-up reuses the cells found on the brine viscosity
// axes, which hold the same nodes.
static_assert(proptables::co2SolubilityTemperatures == proptables::brineViscosityTemperatures);
static_assert(proptables::co2SolubilityMolalities == proptables::brineViscosityMolalities);

// Brine pressure limited to [minPressure, maxPressure], the minimum applied
// first, so that minPressure above maxPressure gives maxPressure.
inline double clampBrinePressure(double pressure, const FlowParameters& p) {
    if (pressure < p.minPressure) pressure = p.minPressure;
    if (pressure > p.maxPressure) pressure = p.maxPressure;
    return pressure;
}

// Free-phase CO2 flows where CO2 is present and the capillary pressure at
// the base exceeds the entry pressure.
inline bool freePhaseFlows(double baseSaturation, double pcBase, double entryPressure) {
    return pcBase > entryPressure && baseSaturation > co2PresenceThreshold;
}

// Cells are computed in blocks of this many, each block in three passes.
constexpr std::size_t blockSize = twoPhaseBlockSize;

// What the passes of one block hand on, per cell of the block.
struct BlockState {
    bool computed[blockSize];  // cellActivity above 0.01 and basePressure above 0
    bool freePhase[blockSize];
    TwoPhaseBlock relations;   // Pc at base and top, krw, krn (used where computed, free phase)
    double pBase[blockSize];
    double pTop[blockSize];
    double qBrine[blockSize];
};

// The two-phase relations: capillary pressures at base and top and both
// relative permeabilities, which is where all the powers are, for the whole
// block at once; then which cells are computed and carry free-phase CO2.
template <int Model>
void twoPhasePass(const FlowInputs& in, const FlowParameters& p, std::size_t first, std::size_t count,
                  BlockState& b) {
    twoPhaseBlock(p, Model, in.baseCo2Saturation + first, in.topCo2Saturation + first, in.basePressure + first,
                  count, b.relations);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = first + i;
        b.computed[i] = in.cellActivity[c] > activityThreshold && in.basePressure[c] > 0.0;  // false for NaN
        b.freePhase[i] = b.computed[i] && freePhaseFlows(in.baseCo2Saturation[c], b.relations.pcBase[i], p.entryPressure);
    }
}

// Fluid properties come from the look-ups of proptables, assembled from
// their own pieces: salinity and molality are located on their axes once per
// call, and an argument that several tables share on the same axis (the
// temperature of brine viscosity and CO2 solubility, the state point of CO2
// density and viscosity) once per cell.  The results are bit-identical to
// calling the look-ups one by one.
struct SalinityCells {
    proptables::AxisCell salinity;  // brine density
    proptables::AxisCell molality;  // brine viscosity and CO2 solubility
};

// Brine pressures at both ends of the seal, clamped, and the brine flow with
// the brine properties at their mean.
void brinePass(const FlowInputs& in, const FlowParameters& p, const SalinityCells& s, bool topIsRatio,
               std::size_t first, std::size_t count, BlockState& b) {
    using namespace proptables;
    for (std::size_t i = 0; i < count; ++i) {
        if (!b.computed[i]) continue;
        const std::size_t c = first + i;
        const double temperature = in.sealTemperature[c];
        const double pBase = clampBrinePressure(in.basePressure[c] - b.relations.pcBase[i], p);
        const double pTop = clampBrinePressure(topIsRatio ? in.topPressure[c] * pBase : in.topPressure[c], p);
        const double pMid = (pBase + pTop) * 0.5;
        const double rhoBrine = interpolateBrineDensity(s.salinity, cellOf<brineDensityTemperatures>(temperature),
                                                        cellOf<brineDensityPressures>(pMid));
        const double muBrine = interpolateBrineViscosity(s.molality, cellOf<brineViscosityTemperatures>(temperature),
                                                         cellOf<brineViscosityPressures>(pMid));
        b.pBase[i] = pBase;
        b.pTop[i] = pTop;
        b.qBrine[i] = darcyMassFlow(b.relations.krw[i], in.sealPermeability[c], muBrine, pTop - pBase, rhoBrine,
                                    in.sealThickness[c], in.cellArea[c]);
    }
}

// CO2 dissolved in upward-flowing brine and the free-phase CO2 flow at the
// mean CO2 pressure (not clamped); writes the four outputs of each cell.
void co2Pass(const FlowInputs& in, const SalinityCells& s, std::size_t first, std::size_t count,
             const BlockState& b, const FlowOutputs& out) {
    using namespace proptables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = first + i;
        if (!b.computed[i]) {
            out.brineFlow[c] = 0.0;
            out.co2Flow[c] = 0.0;
            out.topBrinePressure[c] = 0.0;
            out.topCo2SaturationCopy[c] = 0.0;
            continue;
        }
        const double temperature = in.sealTemperature[c];
        const double qBrine = b.qBrine[i];
        const double pTop = b.pTop[i];
        double qDissolved = 0.0;
        if (qBrine > 0.0 && in.baseCo2Saturation[c] > co2PresenceThreshold) {
            const double pMid = (b.pBase[i] + pTop) * 0.5;
            // The solubility table's molality and temperature axes are those of brine viscosity.
            const double solubility = interpolateCo2Solubility(
                s.molality, cellOf<brineViscosityTemperatures>(temperature), cellOf<co2SolubilityPressures>(pMid));
            qDissolved = solubility * co2MolarMass * qBrine;
        }
        double qCo2 = qDissolved;
        if (b.freePhase[i]) {
            const double basePressure = in.basePressure[c];
            const double pCo2Top = pTop + b.relations.pcTop[i];
            const double pCo2Mid = (pCo2Top + basePressure) * 0.5;
            const AxisCell co2Temperature = cellOf<co2Temperatures>(temperature);
            const AxisCell co2Pressure = cellOf<co2Pressures>(pCo2Mid);
            const double rhoCo2 = interpolateCo2Density(co2Temperature, co2Pressure);
            const double muCo2 = interpolateCo2Viscosity(co2Temperature, co2Pressure);
            const double qFree = darcyMassFlow(b.relations.krn[i], in.sealPermeability[c], muCo2, pCo2Top - basePressure,
                                               rhoCo2, in.sealThickness[c], in.cellArea[c]);
            qCo2 = qFree + qDissolved;
        }
        out.brineFlow[c] = qBrine;
        out.co2Flow[c] = qCo2;
        out.topBrinePressure[c] = pTop;
        out.topCo2SaturationCopy[c] = in.topCo2Saturation[c];
    }
}

// The cell loop for one model number, so that the model switch of the
// two-phase relations folds away.  Cells are independent and are finished
// in index order, a block at a time, each block in three passes.  Every
// value is computed by the same operations as in a single pass over each
// cell; the passes let the powers of the whole block run together in
// vector registers (twoPhaseBlock), and shorten the chain of dependent steps
// per cell, so that the processor overlaps neighbouring cells: the look-ups
// and the divisions behind them wait on the capillary pressure, and a
// cell's whole chain is too long for the next cell to start before it ends.
template <int Model>
void computeCells(const FlowInputs& in, const FlowParameters& p, const FlowOutputs& out) {
    using namespace proptables;
    const bool topIsRatio = p.topPressureMode >= ratioModeLow && p.topPressureMode <= ratioModeHigh;
    const SalinityCells salinityCells{cellOf<brineDensitySalinities>(p.salinityPpm),
                                      cellOf<brineViscosityMolalities>(p.salinityMolality)};
    BlockState block;
    for (std::size_t first = 0; first < cellCount; first += blockSize) {
        const std::size_t count = cellCount - first < blockSize ? cellCount - first : blockSize;
        twoPhasePass<Model>(in, p, first, count, block);
        brinePass(in, p, salinityCells, topIsRatio, first, count, block);
        co2Pass(in, salinityCells, first, count, block, out);
    }
}

}  // namespace

void computeSealFlow(const double* in, double* out, int*) {
    const FlowInputs inputs = readFlowInputs(in);
    const FlowParameters parameters = readFlowParameters(in);
    const FlowOutputs outputs = flowOutputs(out);
    switch (parameters.model) {
        case purcell:
            computeCells<purcell>(inputs, parameters, outputs);
            break;
        case brooksCorey:
            computeCells<brooksCorey>(inputs, parameters, outputs);
            break;
        case vanGenuchtenMualem:
            computeCells<vanGenuchtenMualem>(inputs, parameters, outputs);
            break;
        case let:
            computeCells<let>(inputs, parameters, outputs);
            break;
        default:
            computeCells<noModel>(inputs, parameters, outputs);
            break;
    }
}

}  // namespace barrierflux
