// The two-phase relations a block at a time.  Per model: one pass gathers
// the bases and exponents of every power the cells need, portmath::powArray
// evaluates them together (van Genuchten-Mualem in two rounds, since some of
// its powers take others as bases), and a last pass combines them with the
// operations of two_phase.h, in the same order.
#include "barrierflux/two_phase_block.h"

#include <cmath>

#include "barrierflux/two_phase.h"
#include "portmath/portmath.h"

namespace barrierflux {
namespace {

constexpr std::size_t maxPowersPerCell = 6;

// The powers of one round: power k of cell i at k * count + i.
struct Powers {
    explicit Powers(std::size_t cells) : count(cells) {}
    std::size_t count;
    double base[maxPowersPerCell * twoPhaseBlockSize];
    double exponent[maxPowersPerCell * twoPhaseBlockSize];
    double value[maxPowersPerCell * twoPhaseBlockSize];

    void set(std::size_t k, std::size_t i, double x, double y) {
        base[k * count + i] = x;
        exponent[k * count + i] = y;
    }
    double operator()(std::size_t k, std::size_t i) const { return value[k * count + i]; }
    // GCC cannot see that the set() calls filled the first powersPerCell x
    // count entries, which are all that powArray reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    void evaluate(std::size_t powersPerCell) { portmath::powArray(base, exponent, value, powersPerCell * count); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
};

double floored(double se) { return se > capillarySaturationFloor ? se : capillarySaturationFloor; }

double capped(double pc, double capPressure) { return pc > capPressure ? capillaryCapShare * capPressure : pc; }

// Pc = numerator / Sf^exponent, 0 at Se = 1 (Purcell, Brooks-Corey, LET).
double powerLawPc(double numerator, double se, double power, double capPressure) {
    return capped(se != 1.0 ? numerator / power : 0.0, capPressure);
}

struct Saturations {
    double base[twoPhaseBlockSize];
    double top[twoPhaseBlockSize];
};

void purcellBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                  TwoPhaseBlock& out) {
    Powers w(count);
    const double pcExponent = 1.0 / p.purcellLambda;
    for (std::size_t i = 0; i < count; ++i) {
        w.set(0, i, floored(se.base[i]), pcExponent);
        w.set(1, i, floored(se.top[i]), pcExponent);
        w.set(2, i, se.base[i], p.purcellExponent);
        w.set(3, i, 1.0 - se.base[i], p.purcellExponent);
    }
    w.evaluate(4);
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = powerLawPc(p.entryPressure, se.base[i], w(0, i), cap[i]);
        out.pcTop[i] = powerLawPc(p.entryPressure, se.top[i], w(1, i), cap[i]);
        out.krw[i] = w(2, i);
        out.krn[i] = w(3, i);
    }
}

void brooksCoreyBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                      TwoPhaseBlock& out) {
    Powers w(count);
    const double pcExponent = 1.0 / p.bcLambda;
    for (std::size_t i = 0; i < count; ++i) {
        w.set(0, i, floored(se.base[i]), pcExponent);
        w.set(1, i, floored(se.top[i]), pcExponent);
        w.set(2, i, se.base[i], p.bcWettingExponent);
        w.set(3, i, se.base[i], p.bcNonwettingExponent);
    }
    w.evaluate(4);
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = powerLawPc(p.bubblingPressure, se.base[i], w(0, i), cap[i]);
        out.pcTop[i] = powerLawPc(p.bubblingPressure, se.top[i], w(1, i), cap[i]);
        out.krw[i] = w(2, i);
        out.krn[i] = square(1.0 - se.base[i]) * (1.0 - w(3, i));
    }
}

void letBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
              TwoPhaseBlock& out) {
    Powers w(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double s = se.base[i];
        w.set(0, i, floored(s), p.letPcExponent);
        w.set(1, i, floored(se.top[i]), p.letPcExponent);
        w.set(2, i, s, p.letWettingL);
        w.set(3, i, 1.0 - s, p.letWettingT);
        w.set(4, i, 1.0 - s, p.letNonwettingL);
        w.set(5, i, s, p.letNonwettingT);
    }
    w.evaluate(6);
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = powerLawPc(p.entryPressure, se.base[i], w(0, i), cap[i]);
        out.pcTop[i] = powerLawPc(p.entryPressure, se.top[i], w(1, i), cap[i]);
        const double a = w(2, i);
        out.krw[i] = a / (a + p.letWettingE * w(3, i));
        const double b = w(4, i);
        out.krn[i] = p.letRatio * b / (b + p.letNonwettingE * w(5, i));
    }
}

// Pc = (1 / vgAlpha) (Sf^(-1/m) - 1)^(1 - m) 1e-6; with seRoot = Se^(1/m),
// krw = (1 - (1 - seRoot)^m)^2 Se^beta and krn = (1 - seRoot)^(2m) (1 - Se)^gamma.
void vanGenuchtenBlock(const FlowParameters& p, const Saturations& se, const double* cap, std::size_t count,
                       TwoPhaseBlock& out) {
    Powers first(count);
    const double inverseM = -1.0 / p.vgM;
    const double rootExponent = 1.0 / p.vgM;
    for (std::size_t i = 0; i < count; ++i) {
        const double s = se.base[i];
        first.set(0, i, floored(s), inverseM);
        first.set(1, i, floored(se.top[i]), inverseM);
        first.set(2, i, s, rootExponent);
        first.set(3, i, s, p.vgBeta);
        first.set(4, i, 1.0 - s, p.vgGamma);
    }
    first.evaluate(5);
    Powers second(count);
    const double pcExponent = 1.0 - p.vgM;
    const double co2Exponent = 2.0 * p.vgM;
    for (std::size_t i = 0; i < count; ++i) {
        const double rest = 1.0 - first(2, i);
        second.set(0, i, first(0, i) - 1.0, pcExponent);
        second.set(1, i, first(1, i) - 1.0, pcExponent);
        second.set(2, i, rest, p.vgM);
        second.set(3, i, rest, co2Exponent);
    }
    second.evaluate(4);
    const double pcScale = 1.0 / p.vgAlpha;
    for (std::size_t i = 0; i < count; ++i) {
        out.pcBase[i] = capped(pcScale * second(0, i) * 1e-6, cap[i]);
        out.pcTop[i] = capped(pcScale * second(1, i) * 1e-6, cap[i]);
        out.krw[i] = square(1.0 - second(2, i)) * first(3, i);
        out.krn[i] = second(3, i) * first(4, i);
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

// Cells with no CO2 at either end of the seal (Se = 1 at both) all have the
// same relations but for the cap on Pc: those are computed once, for one such
// cell without a cap, and capped per cell, which gives the bits the cell's
// own evaluation would (a cap of +inf leaves Pc as it is).  The other cells
// are packed together and evaluated as a block.
void twoPhaseBlock(const FlowParameters& p, int model, const double* baseCo2Saturation,
                   const double* topCo2Saturation, const double* capPressure, std::size_t count, TwoPhaseBlock& out) {
    Saturations wet;
    double wetCap[twoPhaseBlockSize];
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
    TwoPhaseBlock wetOut;
    if (wetCount > 0) relations(p, model, wet, wetCap, wetCount, wetOut);
    for (std::size_t k = 0; k < wetCount; ++k) {
        const std::size_t i = wetCell[k];
        out.pcBase[i] = wetOut.pcBase[k];
        out.pcTop[i] = wetOut.pcTop[k];
        out.krw[i] = wetOut.krw[k];
        out.krn[i] = wetOut.krn[k];
    }
    if (wetCount == count) return;
    Saturations one;
    one.base[0] = one.top[0] = 1.0;
    const double noCap = HUGE_VAL;
    TwoPhaseBlock dryOut;
    relations(p, model, one, &noCap, 1, dryOut);
    for (std::size_t i = 0; i < count; ++i) {
        if (!dry[i]) continue;
        out.pcBase[i] = capped(dryOut.pcBase[0], capPressure[i]);
        out.pcTop[i] = capped(dryOut.pcTop[0], capPressure[i]);
        out.krw[i] = dryOut.krw[0];
        out.krn[i] = dryOut.krn[0];
    }
}

}  // namespace barrierflux
