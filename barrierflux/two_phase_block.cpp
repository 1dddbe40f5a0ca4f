// The two-phase relations a block at a time.  Per model: the powers of the
// block's cells are evaluated together by portmath::powsOfBase, one call per
// base (Se, 1 - Se, the floored Se at the top), so that powers of one base
// share its logarithm; exponents are the model's scalars.  A last pass
// combines the powers with the operations of two_phase.h, in the same order.
#include "barrierflux/two_phase_block.h"

#include <cmath>

#include "barrierflux/two_phase.h"
#include "portmath/portmath.h"

namespace barrierflux {
namespace {

constexpr std::size_t n = twoPhaseBlockSize;

// Powers of one base to K exponents for cells 0 to count - 1, which share
// the logarithm of the base: out[j][i] = pow(base[i], exponents[j]).
template <std::size_t K>
void powersOf(const double* base, const double (&exponents)[K], double* const (&out)[K], std::size_t count) {
    static_assert(K <= portmath::maxSharedExponents);
    portmath::powsOfBase(base, exponents, K, out, count);
}

double floored(double se) { return se > capillarySaturationFloor ? se : capillarySaturationFloor; }

// Sf^y from Se^y: the two are the same power where the floor does not
// apply, and floorPower = 0.001^y where it does (a NaN Se is floored too).
double flooredPower(double se, double sePower, double floorPower) {
    return se > capillarySaturationFloor ? sePower : floorPower;
}

double capped(double pc, double capPressure) { return pc > capPressure ? capillaryCapShare * capPressure : pc; }

// Pc = numerator / Sf^exponent, 0 at Se = 1 (Purcell, Brooks-Corey, LET).
double powerLawPc(double numerator, double se, double power, double capPressure) {
    return capped(se != 1.0 ? numerator / power : 0.0, capPressure);
}

struct Saturations {
    double base[n];
    double top[n];
};

// The bases of the powers besides Se at the base: 1 - Se and the floored Se
// at the top.
struct OtherBases {
    OtherBases(const Saturations& se, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            complement[i] = 1.0 - se.base[i];
            topFloored[i] = floored(se.top[i]);
        }
    }
    double complement[n];
    double topFloored[n];
};

// Se^(1/lambda) for Pc and Se^exponent for krw share Se; (1 - Se)^exponent
// for krn and the floored top Se for Pc at the top take a base each.
void purcellBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                  TwoPhaseBlock& out) {
    const double pcExponent = 1.0 / p.purcellLambda;
    const double floorPower = portmath::pow(capillarySaturationFloor, pcExponent);
    const OtherBases other(se, count);
    double basePower[n];
    double topPower[n];
    powersOf(se.base, {pcExponent, p.purcellExponent}, {basePower, out.krw}, count);
    powersOf(other.topFloored, {pcExponent}, {topPower}, count);
    powersOf(other.complement, {p.purcellExponent}, {out.krn}, count);
    for (std::size_t i = 0; i < count; ++i) {
        const double s = se.base[i];
        out.pcBase[i] = powerLawPc(p.entryPressure, s, flooredPower(s, basePower[i], floorPower), cap[i]);
        out.pcTop[i] = powerLawPc(p.entryPressure, se.top[i], topPower[i], cap[i]);
    }
}

// Pc, krw and the power inside krn are all powers of Se.
void brooksCoreyBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                      TwoPhaseBlock& out) {
    const double pcExponent = 1.0 / p.bcLambda;
    const double floorPower = portmath::pow(capillarySaturationFloor, pcExponent);
    const OtherBases other(se, count);
    double basePower[n];
    double topPower[n];
    double nonwettingPower[n];
    powersOf(se.base, {pcExponent, p.bcWettingExponent, p.bcNonwettingExponent},
             {basePower, out.krw, nonwettingPower}, count);
    powersOf(other.topFloored, {pcExponent}, {topPower}, count);
    for (std::size_t i = 0; i < count; ++i) {
        const double s = se.base[i];
        out.pcBase[i] = powerLawPc(p.bubblingPressure, s, flooredPower(s, basePower[i], floorPower), cap[i]);
        out.pcTop[i] = powerLawPc(p.bubblingPressure, se.top[i], topPower[i], cap[i]);
        out.krn[i] = square(1.0 - s) * (1.0 - nonwettingPower[i]);
    }
}

// Powers of Se: Pc, Se^Lw, Se^Tn; of 1 - Se: (1 - Se)^Tw, (1 - Se)^Ln.
void letBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
              TwoPhaseBlock& out) {
    const double floorPower = portmath::pow(capillarySaturationFloor, p.letPcExponent);
    const OtherBases other(se, count);
    double basePower[n];
    double topPower[n];
    double wettingL[n];
    double nonwettingT[n];
    double wettingT[n];
    double nonwettingL[n];
    powersOf(se.base, {p.letPcExponent, p.letWettingL, p.letNonwettingT}, {basePower, wettingL, nonwettingT}, count);
    powersOf(other.complement, {p.letWettingT, p.letNonwettingL}, {wettingT, nonwettingL}, count);
    powersOf(other.topFloored, {p.letPcExponent}, {topPower}, count);
    for (std::size_t i = 0; i < count; ++i) {
        const double s = se.base[i];
        out.pcBase[i] = powerLawPc(p.entryPressure, s, flooredPower(s, basePower[i], floorPower), cap[i]);
        out.pcTop[i] = powerLawPc(p.entryPressure, se.top[i], topPower[i], cap[i]);
        const double a = wettingL[i];
        out.krw[i] = a / (a + p.letWettingE * wettingT[i]);
        const double b = nonwettingL[i];
        out.krn[i] = p.letRatio * b / (b + p.letNonwettingE * nonwettingT[i]);
    }
}

// Pc = (1 / vgAlpha) (Sf^(-1/m) - 1)^(1 - m) 1e-6; with seRoot = Se^(1/m),
// krw = (1 - (1 - seRoot)^m)^2 Se^beta and krn = (1 - seRoot)^(2m) (1 - Se)^gamma.
// In two rounds, since some powers take others as bases: first those of Se
// (Sf^(-1/m), seRoot, Se^beta), of the floored top Se and of 1 - Se; then
// those of 1 - seRoot (m, 2m) and the two Pc powers.
void vanGenuchtenBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                       TwoPhaseBlock& out) {
    const double inverseM = -1.0 / p.vgM;
    const double rootExponent = 1.0 / p.vgM;
    const double floorPower = portmath::pow(capillarySaturationFloor, inverseM);
    const OtherBases other(se, count);
    double basePower[n];
    double root[n];
    double betaPower[n];
    double topPower[n];
    double gammaPower[n];
    powersOf(se.base, {inverseM, rootExponent, p.vgBeta}, {basePower, root, betaPower}, count);
    powersOf(other.topFloored, {inverseM}, {topPower}, count);
    powersOf(other.complement, {p.vgGamma}, {gammaPower}, count);

    const double pcExponent = 1.0 - p.vgM;
    const double co2Exponent = 2.0 * p.vgM;
    double rest[n];
    double baseTerm[n];
    double topTerm[n];
    for (std::size_t i = 0; i < count; ++i) {
        rest[i] = 1.0 - root[i];
        baseTerm[i] = flooredPower(se.base[i], basePower[i], floorPower) - 1.0;
        topTerm[i] = topPower[i] - 1.0;
    }
    double restM[n];
    double rest2M[n];
    double pcBase[n];
    double pcTop[n];
    powersOf(rest, {p.vgM, co2Exponent}, {restM, rest2M}, count);
    powersOf(baseTerm, {pcExponent}, {pcBase}, count);
    powersOf(topTerm, {pcExponent}, {pcTop}, count);
    const double pcScale = 1.0 / p.vgAlpha;
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = capped(pcScale * pcBase[i] * 1e-6, cap[i]);
        out.pcTop[i] = capped(pcScale * pcTop[i] * 1e-6, cap[i]);
        out.krw[i] = square(1.0 - restM[i]) * betaPower[i];
        out.krn[i] = rest2M[i] * gammaPower[i];
    }
}

void noModelBlock(const double* cap, std::size_t count, TwoPhaseBlock& out) {
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = capped(0.0, cap[i]);
        out.pcTop[i] = capped(0.0, cap[i]);
        out.krw[i] = 0.0;
        out.krn[i] = 0.0;
    }
}

void relations(const FlowParameters& p, int model, const Saturations& se, const double* capPressure,
               std::size_t count, TwoPhaseBlock& out) {
    switch (model) {
        case purcell:
            purcellBlock(p, se, capPressure, count, out);
            break;
        case brooksCorey:
            brooksCoreyBlock(p, se, capPressure, count, out);
            break;
        case vanGenuchtenMualem:
            vanGenuchtenBlock(p, se, capPressure, count, out);
            break;
        case let:
            letBlock(p, se, capPressure, count, out);
            break;
        default:
            noModelBlock(capPressure, count, out);
            break;
    }
}

}  // namespace

DryRelations dryRelations(const FlowParameters& p, int model) {
    Saturations one;
    one.base[0] = one.top[0] = 1.0;
    const double noCap = HUGE_VAL;
    TwoPhaseBlock dryOut;
    relations(p, model, one, &noCap, 1, dryOut);
    return {dryOut.pcBase[0], dryOut.pcTop[0], dryOut.krw[0], dryOut.krn[0]};
}

// The cells with no CO2 at either end take the relations of dryRelations,
// capped per cell, which gives the bits the cell's own evaluation would (a
// cap of +inf leaves Pc as it is).  The other cells are packed together and
// evaluated as a block.
void twoPhaseBlock(const FlowParameters& p, int model, const DryRelations& dryCell, const double* baseCo2Saturation,
                   const double* topCo2Saturation, const double* capPressure, std::size_t count, TwoPhaseBlock& out) {
    Saturations wet;
    double wetCap[n];
    std::size_t wetCell[twoPhaseBlockSize];
    bool dry[twoPhaseBlockSize];
    std::size_t wetCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double base = effectiveSaturation(p, baseCo2Saturation[i]);
        const double top = effectiveSaturation(p, topCo2Saturation[i]);
        dry[i] = base == 1.0 && top == 1.0;
        wet.base[wetCount] = base;
        wet.top[wetCount] = top;
        wetCap[wetCount] = capPressure[i];
        wetCell[wetCount] = i;
        wetCount += static_cast<std::size_t>(!dry[i]);
    }
    if (wetCount == count) {
        // No cell left out: the packed cells are the block's, in order.
        relations(p, model, wet, capPressure, count, out);
        return;
    }
    TwoPhaseBlock wetOut;
    if (wetCount > 0) relations(p, model, wet, wetCap, wetCount, wetOut);
    for (std::size_t k = 0; k < wetCount; ++k) {
        const std::size_t i = wetCell[k];
        out.pcBase[i] = wetOut.pcBase[k];
        out.pcTop[i] = wetOut.pcTop[k];
        out.krw[i] = wetOut.krw[k];
        out.krn[i] = wetOut.krn[k];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!dry[i]) continue;
        out.pcBase[i] = capped(dryCell.pcBase, capPressure[i]);
        out.pcTop[i] = capped(dryCell.pcTop, capPressure[i]);
        out.krw[i] = dryCell.krw;
        out.krn[i] = dryCell.krn;
    }
}

}  // namespace barrierflux
