// The cell loop of barrierflux, compiled once per instruction set: the
// including file defines BARRIERFLUX_ISA as the namespace of its set, and
// seal_flow.cpp calls the one of the set portmath's array loops use.
//
// Cells are finished in index order, a block at a time; no cell depends on
// another.  Each block goes through passes whose loops run over all its
// cells at once, so that the compiler turns them into vector code:
//   1. the two-phase relations (all the powers; two_phase_block.h), and
//      which cells are computed and carry free-phase CO2;
//   2. the brine pressures, clamped, and the arguments of the look-ups,
//      clamped to their axes and binned (AxisIndex), for the three
//      temperature axes and the three pressure axes at once;
//   3. a scalar loop that finds each cell's upper node from its bin and
//      copies the corners of its table cells into arrays, one per corner;
//   4. the blends of the corners, the outer step and the Darcy flows;
// then the same for the CO2 look-ups of the free-phase cells.  Every value
// is computed by the operations of the look-ups of proptables/interpolation.h
// and the formulas of darcy.h in the same order, so the results are those
// of one look-up call at a time, bit for bit.  The CO2 solubility is taken
// in the brine pass, in the temperature cell of the brine viscosity, whose
// axis it shares.
//
// Everything here has internal linkage (anonymous namespace; darcy.h's
// function too), so that each instruction set's copy is compiled with its
// own flags and none replaces another at link time.
#include <array>
#include <cstddef>
#include <cstdint>

#include "barrierflux/darcy.h"
#include "barrierflux/flow_inputs.h"
#include "barrierflux/two_phase_block.h"
#include "proptables/interpolation.h"

namespace barrierflux::detail::BARRIERFLUX_ISA {
namespace {

using namespace proptables;

constexpr double activityThreshold = 0.01;
constexpr double co2PresenceThreshold = 1e-6;
// topPressureMode inside this band (inclusive) reads topPressure as a ratio.
constexpr double ratioModeLow = 1.9;
constexpr double ratioModeHigh = 2.1;

constexpr std::size_t n = twoPhaseBlockSize;

// The CO2 solubility look-up uses the cells found on the brine viscosity
// axes, which hold the same nodes.
static_assert(co2SolubilityTemperatures == brineViscosityTemperatures);
static_assert(co2SolubilityMolalities == brineViscosityMolalities);
// Brine density and the CO2 tables clamp temperatures to the same range.
static_assert(brineDensityTemperatures.front() == co2Temperatures.front() &&
              brineDensityTemperatures.back() == co2Temperatures.back());

// One axis of the tables, as cellOf and AxisIndex<axis> locate arguments on
// it: the argument clamped to the axis, its bin, and its cell's upper node.
template <const auto& axis>
struct Axis {
    using Index = AxisIndex<axis>;
    static constexpr std::size_t count = axis.size();
    static constexpr const double* nodes = axis.data();
    // firstCell widened to 32 bits, so that vector loops can gather it.
    static constexpr std::array<std::int32_t, Index::K + 1> firstCell = [] {
        std::array<std::int32_t, Index::K + 1> cells{};
        for (std::size_t k = 0; k <= Index::K; ++k) cells[k] = Index::firstCell[k];
        return cells;
    }();
    static constexpr const double* above = Index::above.data();
    static constexpr double binCount = static_cast<double>(Index::K);
    static constexpr double firstNode = axis.front();
    static constexpr double lastNode = axis.back();

    // A NaN stays NaN: both comparisons are false.
    static double clamp(double x) {
        x = x < firstNode ? firstNode : x;
        return x > lastNode ? lastNode : x;
    }
    // The bin, 0 to K, of a clamped argument; 0 for a NaN.
    static std::int32_t bin(double xc) {
        double q = (xc - firstNode) * Index::scale;
        q = q >= 0.0 ? q : 0.0;
        q = q < binCount ? q : binCount;
        return static_cast<std::int32_t>(q);
    }
    static std::int32_t upperNode(double xc, std::int32_t k) {
        return firstCell.data()[k] + (xc >= above[k] ? 1 : 0);
    }
};

using DensityTemperature = Axis<brineDensityTemperatures>;
using DensityPressure = Axis<brineDensityPressures>;
using ViscosityTemperature = Axis<brineViscosityTemperatures>;
using ViscosityPressure = Axis<brineViscosityPressures>;
using SolubilityPressure = Axis<co2SolubilityPressures>;
using Co2Temperature = Axis<co2Temperatures>;
using Co2Pressure = Axis<co2Pressures>;

// The arguments of one axis for the cells of a block: clamped, then
// located: the upper node of each one's cell and the nodes of that cell.
struct Located {
    double x[n];
    std::int32_t u[n];
    double lo[n];
    double hi[n];
};

template <class A>
void locate(Located& l, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t u = A::upperNode(l.x[i], A::bin(l.x[i]));
        l.u[i] = u;
        l.lo[i] = A::nodes[u - 1];
        l.hi[i] = A::nodes[u];
    }
}

// The four corners of a temperature-pressure cell per block cell, named as
// in proptables::bilinear: vHiLo is at the upper temperature node and the
// lower pressure node.
struct Corners {
    double loLo[n];
    double hiLo[n];
    double loHi[n];
    double hiHi[n];
};

// The corners of each cell's table cell in one plane of a table stored with
// the temperature as the slower index (stride = pressure count: brine and
// CO2 tables) or, TemperatureSlow false, as the faster (stride = temperature
// count: the solubility table).
template <bool TemperatureSlow>
void gather(Corners& c, const double* plane, std::size_t stride, const Located& t, const Located& p,
            std::size_t count) {
    const std::int32_t width = static_cast<std::int32_t>(stride);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t slow = TemperatureSlow ? t.u[i] : p.u[i];
        const std::int32_t fast = TemperatureSlow ? p.u[i] : t.u[i];
        const std::int32_t at = width * (slow - 1) + (fast - 1);
        const double lowLow = plane[at];
        const double lowFastHigh = plane[at + 1];
        const double slowHighLow = plane[at + width];
        const double highHigh = plane[at + width + 1];
        c.loLo[i] = lowLow;
        c.hiLo[i] = TemperatureSlow ? slowHighLow : lowFastHigh;
        c.loHi[i] = TemperatureSlow ? lowFastHigh : slowHighLow;
        c.hiHi[i] = highHigh;
    }
}

// proptables::bilinear for cell i, its reciprocal cell area given.
inline double blend(const Corners& c, std::size_t i, double reciprocalArea, double tHi, double tLo, double pHi,
                    double pLo) {
    return reciprocalArea * (c.loLo[i] * tHi * pHi + c.hiLo[i] * tLo * pHi + c.loHi[i] * tHi * pLo +
                             c.hiHi[i] * tLo * pLo);
}

// The outer step of proptables::outerStep, with the outer cell's width and
// offset of the call's salinity or molality.
template <const auto& outerAxis>
inline double outer(double lower, double upper, double width, double offset) {
    if constexpr (AxisIndex<outerAxis>::unitCells) {
        return (upper - lower) * offset + lower;
    } else {
        return (upper - lower) / width * offset + lower;
    }
}

// Brine pressure limited to [minPressure, maxPressure], the minimum applied
// first, so that minPressure above maxPressure gives maxPressure.
inline double clampBrinePressure(double pressure, double minPressure, double maxPressure) {
    pressure = pressure < minPressure ? minPressure : pressure;
    return pressure > maxPressure ? maxPressure : pressure;
}

// What is fixed for the whole call: the clamps, the ratio mode, and the
// planes and outer weights of the salinity and molality cells.
struct CallConstants {
    bool topIsRatio;
    double minPressure;
    double maxPressure;
    const double* densityLower;  // brine density planes at the salinity cell
    const double* densityUpper;
    double salinityWidth;  // S1 - S0
    double salinityOffset;  // s - S0
    const double* viscosityLower;  // brine viscosity planes at the molality cell
    const double* viscosityUpper;
    const double* solubilityLower;  // CO2 solubility planes at the molality cell
    const double* solubilityUpper;
    double molalityWidth;
    double molalityOffset;
};

CallConstants callConstants(const FlowParameters& p, const AxisCell& s, const AxisCell& m) {
    constexpr std::size_t densityPlane = brineDensityTemperatures.size() * brineDensityPressures.size();
    constexpr std::size_t viscosityPlane = brineViscosityTemperatures.size() * brineViscosityPressures.size();
    constexpr std::size_t solubilityPlane = co2SolubilityPressures.size() * co2SolubilityTemperatures.size();
    CallConstants k{};
    k.topIsRatio = p.topPressureMode >= ratioModeLow && p.topPressureMode <= ratioModeHigh;
    k.minPressure = p.minPressure;
    k.maxPressure = p.maxPressure;
    k.densityLower = brineDensityTable + densityPlane * (s.u - 1);
    k.densityUpper = brineDensityTable + densityPlane * s.u;
    k.salinityWidth = s.hi - s.lo;
    k.salinityOffset = s.x - s.lo;
    k.viscosityLower = brineViscosityTable + viscosityPlane * (m.u - 1);
    k.viscosityUpper = brineViscosityTable + viscosityPlane * m.u;
    k.solubilityLower = co2SolubilityTable + solubilityPlane * (m.u - 1);
    k.solubilityUpper = co2SolubilityTable + solubilityPlane * m.u;
    k.molalityWidth = m.hi - m.lo;
    k.molalityOffset = m.x - m.lo;
    return k;
}

// What the passes of one block hand on, per cell of the block.
struct BlockState {
    // Flags as wide as the values they select, for the vector loops.
    std::int64_t computed[n];  // cellActivity above 0.01 and basePressure above 0
    std::int64_t freePhase[n];
    bool anyCo2;        // some cell with CO2 at the base of the seal
    bool anyFreePhase;  // some cell with free-phase CO2
    TwoPhaseBlock relations;  // Pc at base and top, krw, krn
    double pTop[n];
    double qBrine[n];
    double qDissolved[n];
    double qCo2[n];
};

// Pass 1: the two-phase relations, then which cells are computed and carry
// free-phase CO2 (where CO2 is present and Pc at the base exceeds the entry
// pressure).
template <int Model>
void twoPhasePass(const FlowInputs& in, const FlowParameters& p, const DryRelations& dry, std::size_t first,
                  std::size_t count, BlockState& b) {
    twoPhaseBlock(p, Model, dry, in.baseCo2Saturation + first, in.topCo2Saturation + first, in.basePressure + first,
                  count, b.relations);
    bool anyCo2 = false;
    bool anyFreePhase = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t c = first + i;
        const bool computed = in.cellActivity[c] > activityThreshold && in.basePressure[c] > 0.0;  // false for NaN
        const bool co2 = in.baseCo2Saturation[c] > co2PresenceThreshold;
        const bool freePhase = computed && co2 && b.relations.pcBase[i] > p.entryPressure;
        b.computed[i] = computed;
        b.freePhase[i] = freePhase;
        anyCo2 = anyCo2 || co2;
        anyFreePhase = anyFreePhase || freePhase;
    }
    b.anyCo2 = anyCo2;
    b.anyFreePhase = anyFreePhase;
}

// The clamped brine pressures of the cells of a block, and the look-ups'
// temperatures and mean pressures clamped to their axes.
template <bool TopIsRatio>
void brinePressuresFor(const double* __restrict basePressure, const double* __restrict pcBase,
                    const double* __restrict topPressure, const double* __restrict temperature, std::size_t count,
                       double* __restrict pBase, double* __restrict pTop, double* __restrict densityT,
                       double* __restrict viscosityT, double* __restrict densityP, double* __restrict viscosityP,
                       double* __restrict solubilityP, double minPressure, double maxPressure) {
    for (std::size_t i = 0; i < count; ++i) {
        const double base = clampBrinePressure(basePressure[i] - pcBase[i], minPressure, maxPressure);
        const double top =
            clampBrinePressure(TopIsRatio ? topPressure[i] * base : topPressure[i], minPressure, maxPressure);
        const double mid = (base + top) * 0.5;
        pBase[i] = base;
        pTop[i] = top;
        densityT[i] = DensityTemperature::clamp(temperature[i]);
        viscosityT[i] = ViscosityTemperature::clamp(temperature[i]);
        densityP[i] = DensityPressure::clamp(mid);
        viscosityP[i] = ViscosityPressure::clamp(mid);
        solubilityP[i] = SolubilityPressure::clamp(mid);
    }
}

template <class... Arrays>
void brinePressures(const CallConstants& k, Arrays... arrays) {
    if (k.topIsRatio) {
        brinePressuresFor<true>(arrays..., k.minPressure, k.maxPressure);
    } else {
        brinePressuresFor<false>(arrays..., k.minPressure, k.maxPressure);
    }
}

// Brine pressures at both ends of the seal, clamped; the brine flow with
// the brine density and viscosity at their mean; the CO2 that the brine
// carries dissolved where it flows upward from a cell with CO2 at its base.
void brinePass(const FlowInputs& in, const CallConstants& k, std::size_t first, std::size_t count, BlockState& b) {
    const double* temperature = in.sealTemperature + first;
    const double* basePressure = in.basePressure + first;
    const double* topPressure = in.topPressure + first;
    const double* baseSaturation = in.baseCo2Saturation + first;
    double pBase[n];
    Located densityT;
    Located viscosityT;
    Located densityP;
    Located viscosityP;
    Located solubilityP;
    brinePressures(k, basePressure, b.relations.pcBase, topPressure, temperature, count, pBase, b.pTop, densityT.x,
                   viscosityT.x, densityP.x, viscosityP.x, solubilityP.x);
    locate<DensityTemperature>(densityT, count);
    locate<ViscosityTemperature>(viscosityT, count);
    locate<DensityPressure>(densityP, count);
    locate<ViscosityPressure>(viscosityP, count);
    constexpr std::size_t densityStride = brineDensityPressures.size();
    constexpr std::size_t viscosityStride = brineViscosityPressures.size();
    Corners densityLower;
    Corners densityUpper;
    Corners viscosityLower;
    Corners viscosityUpper;
    gather<true>(densityLower, k.densityLower, densityStride, densityT, densityP, count);
    gather<true>(densityUpper, k.densityUpper, densityStride, densityT, densityP, count);
    gather<true>(viscosityLower, k.viscosityLower, viscosityStride, viscosityT, viscosityP, count);
    gather<true>(viscosityUpper, k.viscosityUpper, viscosityStride, viscosityT, viscosityP, count);

    const std::size_t c0 = first;
    for (std::size_t i = 0; i < count; ++i) {
        // Brine density: salinity planes, temperature and pressure cells.
        const double areaD = 1.0 / ((densityT.hi[i] - densityT.lo[i]) * (densityP.hi[i] - densityP.lo[i]));
        const double tHiD = densityT.hi[i] - densityT.x[i];
        const double tLoD = densityT.x[i] - densityT.lo[i];
        const double pHiD = densityP.hi[i] - densityP.x[i];
        const double pLoD = densityP.x[i] - densityP.lo[i];
        const double rho = outer<brineDensitySalinities>(blend(densityLower, i, areaD, tHiD, tLoD, pHiD, pLoD),
                                                         blend(densityUpper, i, areaD, tHiD, tLoD, pHiD, pLoD),
                                                         k.salinityWidth, k.salinityOffset);
        // Brine viscosity.
        const double areaV = 1.0 / ((viscosityT.hi[i] - viscosityT.lo[i]) * (viscosityP.hi[i] - viscosityP.lo[i]));
        const double tHiV = viscosityT.hi[i] - viscosityT.x[i];
        const double tLoV = viscosityT.x[i] - viscosityT.lo[i];
        const double pHiV = viscosityP.hi[i] - viscosityP.x[i];
        const double pLoV = viscosityP.x[i] - viscosityP.lo[i];
        const double mu = outer<brineViscosityMolalities>(blend(viscosityLower, i, areaV, tHiV, tLoV, pHiV, pLoV),
                                                          blend(viscosityUpper, i, areaV, tHiV, tLoV, pHiV, pLoV),
                                                          k.molalityWidth, k.molalityOffset);
        b.qBrine[i] = darcyMassFlow(b.relations.krw[i], in.sealPermeability[c0 + i], mu, b.pTop[i] - pBase[i], rho,
                                    in.sealThickness[c0 + i], in.cellArea[c0 + i]);
    }

    if (!b.anyCo2) {
        for (std::size_t i = 0; i < count; ++i) b.qDissolved[i] = 0.0;
        return;
    }
    // CO2 solubility, in the brine viscosity's temperature cell, for the
    // cells with CO2 at the base.
    locate<SolubilityPressure>(solubilityP, count);
    constexpr std::size_t solubilityStride = co2SolubilityTemperatures.size();
    Corners solubilityLower;
    Corners solubilityUpper;
    gather<false>(solubilityLower, k.solubilityLower, solubilityStride, viscosityT, solubilityP, count);
    gather<false>(solubilityUpper, k.solubilityUpper, solubilityStride, viscosityT, solubilityP, count);
    for (std::size_t i = 0; i < count; ++i) {
        const double tHiV = viscosityT.hi[i] - viscosityT.x[i];
        const double tLoV = viscosityT.x[i] - viscosityT.lo[i];
        const double areaS = 1.0 / ((viscosityT.hi[i] - viscosityT.lo[i]) * (solubilityP.hi[i] - solubilityP.lo[i]));
        const double pHiS = solubilityP.hi[i] - solubilityP.x[i];
        const double pLoS = solubilityP.x[i] - solubilityP.lo[i];
        const double solubility =
            outer<co2SolubilityMolalities>(blend(solubilityLower, i, areaS, tHiV, tLoV, pHiS, pLoS),
                                           blend(solubilityUpper, i, areaS, tHiV, tLoV, pHiS, pLoS),
                                           k.molalityWidth, k.molalityOffset);
        const double q = b.qBrine[i];
        const double dissolved = solubility * co2MolarMass * q;
        const bool carries = (q > 0.0) & (baseSaturation[i] > co2PresenceThreshold);
        b.qDissolved[i] = carries ? dissolved : 0.0;
    }
}

// Free-phase CO2 at the mean CO2 pressure (not clamped), with CO2 density
// and viscosity from one cell of their shared axes.
void co2Pass(const FlowInputs& in, std::size_t first, std::size_t count, BlockState& b) {
    if (!b.anyFreePhase) {
        for (std::size_t i = 0; i < count; ++i) b.qCo2[i] = b.qDissolved[i];
        return;
    }
    const double* temperature = in.sealTemperature + first;
    const double* basePressure = in.basePressure + first;
    double pCo2Top[n];
    Located t;
    Located p;
    const double* pTop = b.pTop;
    const double* pcTop = b.relations.pcTop;
    for (std::size_t i = 0; i < count; ++i) {
        const double top = pTop[i] + pcTop[i];
        pCo2Top[i] = top;
        t.x[i] = Co2Temperature::clamp(temperature[i]);
        p.x[i] = Co2Pressure::clamp((top + basePressure[i]) * 0.5);
    }
    locate<Co2Temperature>(t, count);
    locate<Co2Pressure>(p, count);
    constexpr std::size_t stride = co2Pressures.size();
    Corners density;
    Corners viscosity;
    gather<true>(density, co2DensityTable, stride, t, p, count);
    gather<true>(viscosity, co2ViscosityTable, stride, t, p, count);
    const std::size_t c0 = first;
    for (std::size_t i = 0; i < count; ++i) {
        const double area = 1.0 / ((t.hi[i] - t.lo[i]) * (p.hi[i] - p.lo[i]));
        const double tHi = t.hi[i] - t.x[i];
        const double tLo = t.x[i] - t.lo[i];
        const double pHi = p.hi[i] - p.x[i];
        const double pLo = p.x[i] - p.lo[i];
        const double rho = blend(density, i, area, tHi, tLo, pHi, pLo);
        const double mu = blend(viscosity, i, area, tHi, tLo, pHi, pLo);
        const double qFree = darcyMassFlow(b.relations.krn[i], in.sealPermeability[c0 + i], mu,
                                           pCo2Top[i] - basePressure[i], rho, in.sealThickness[c0 + i],
                                           in.cellArea[c0 + i]);
        const double dissolved = b.qDissolved[i];
        const double withFree = qFree + dissolved;
        b.qCo2[i] = b.freePhase[i] != 0 ? withFree : dissolved;
    }
}

// The four outputs of each cell of the block; zeros where it is not
// computed.  One loop per output, so that each is a plain vector loop.
void writeOutputs(const FlowInputs& in, std::size_t first, std::size_t count, const BlockState& b,
                  const FlowOutputs& out) {
    const auto write = [&](double* __restrict to, const double* from) {
        for (std::size_t i = 0; i < count; ++i) {
            const double value = from[i];
            to[i] = b.computed[i] != 0 ? value : 0.0;
        }
    };
    write(out.brineFlow + first, b.qBrine);
    write(out.co2Flow + first, b.qCo2);
    write(out.topBrinePressure + first, b.pTop);
    write(out.topCo2SaturationCopy + first, in.topCo2Saturation + first);
}

template <int Model>
void computeModel(const FlowInputs& in, const FlowParameters& p, const CallConstants& k, const FlowOutputs& out) {
    const DryRelations dry = dryRelations(p, Model);
    BlockState block;
    for (std::size_t first = 0; first < cellCount; first += n) {
        const std::size_t count = cellCount - first < n ? cellCount - first : n;
        twoPhasePass<Model>(in, p, dry, first, count, block);
        brinePass(in, k, first, count, block);
        co2Pass(in, first, count, block);
        writeOutputs(in, first, count, block, out);
    }
}

}  // namespace

// The cell loop for the call's model number, so that the model switch of
// the two-phase relations folds away; salinity and molality are located on
// their axes by the caller (cellOf), once per call.
void computeCells(const FlowInputs& in, const FlowParameters& p, const AxisCell& salinity, const AxisCell& molality,
                  const FlowOutputs& out) {
    const CallConstants k = callConstants(p, salinity, molality);
    switch (p.model) {
        case purcell:
            computeModel<purcell>(in, p, k, out);
            break;
        case brooksCorey:
            computeModel<brooksCorey>(in, p, k, out);
            break;
        case vanGenuchtenMualem:
            computeModel<vanGenuchtenMualem>(in, p, k, out);
            break;
        case let:
            computeModel<let>(in, p, k, out);
            break;
        default:
            computeModel<noModel>(in, p, k, out);
            break;
    }
}

}  // namespace barrierflux::detail::BARRIERFLUX_ISA
