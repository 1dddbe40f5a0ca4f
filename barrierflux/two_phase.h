// Two-phase relations of the seal: brine wets, CO2 does not.  For a CO2
// saturation they give the effective brine saturation Se, the capillary
// pressure (MPa) and the relative permeability of each phase, under one of
// four models: 1 Purcell, 2 Brooks-Corey, 3 van Genuchten-Mualem, 4 LET.
// Any other model number gives 0 for the capillary pressure and both
// relative permeabilities.
//
// References: Purcell (1949), Trans. AIME 186, 39; Brooks and Corey (1964),
// Hydrology Paper 3, Colorado State Univ.; van Genuchten (1980), Soil Sci.
// Soc. Am. J. 44, 892, with Mualem (1976), Water Resour. Res. 12, 513;
// Lomeland, Ebeltoft and Thomas (2005), SCA2005-32 (LET).
//
// No argument is rejected: a zero lambda, vgM or vgAlpha, or a negative
// base under a fractional power, gives the floating-point result.  Powers
// are portmath's, which give the same bits on every platform; squares are
// products (the correctly rounded square).  The cell loop evaluates the same
// formulas a block of cells at a time (two_phase_block.h).
#pragma once

#include "barrierflux/flow_inputs.h"
#include "portmath/portmath.h"

namespace barrierflux {

// Capillary pressures are floored at this effective saturation.
inline constexpr double capillarySaturationFloor = 0.001;
// A capillary pressure above the cap pressure is set to this share of it.
inline constexpr double capillaryCapShare = 0.999;

inline double square(double x) { return x * x; }

// Effective (normalised) brine saturation from the CO2 saturation:
// Se = (Sw - Swr) / ((1 - Swr) - Snr) with Sw = 1 - CO2 saturation,
// 0 where Sw is at most Swr and 1 where Sw is above 1 - Snr.
inline double effectiveSaturation(const FlowParameters& p, double co2Saturation) {
    const double sw = 1.0 - co2Saturation;
    const double swr = p.residualBrineSaturation;
    const double snr = p.residualCo2Saturation;
    if (swr >= sw) return 0.0;
    if (sw > 1.0 - snr) return 1.0;
    return (sw - swr) / ((1.0 - swr) - snr);
}

// Capillary pressure, MPa, at effective saturation Se, floored at
// Se = 0.001 and limited to 0.999 x capPressure (the cell's base pressure).
//   Purcell       entryPressure / Sf^(1 / purcellLambda), 0 at Se = 1
//   Brooks-Corey  bubblingPressure / Sf^(1 / bcLambda), 0 at Se = 1
//   vG-Mualem     (1 / vgAlpha) (Sf^(-1 / vgM) - 1)^(1 - vgM) x 1e-6  (Pa to MPa)
//   LET           entryPressure / Sf^letPcExponent, 0 at Se = 1
inline double capillaryPressure(const FlowParameters& p, int model, double se, double capPressure) {
    const double sf = se > capillarySaturationFloor ? se : capillarySaturationFloor;
    double pc = 0.0;
    switch (model) {
        case purcell:
            if (se != 1.0) pc = p.entryPressure / portmath::pow(sf, 1.0 / p.purcellLambda);
            break;
        case brooksCorey:
            if (se != 1.0) pc = p.bubblingPressure / portmath::pow(sf, 1.0 / p.bcLambda);
            break;
        case vanGenuchtenMualem:
            pc = (1.0 / p.vgAlpha) * portmath::pow(portmath::pow(sf, -1.0 / p.vgM) - 1.0, 1.0 - p.vgM) * 1e-6;
            break;
        case let:
            if (se != 1.0) pc = p.entryPressure / portmath::pow(sf, p.letPcExponent);
            break;
        default:
            break;
    }
    if (pc > capPressure) pc = capillaryCapShare * capPressure;
    return pc;
}

// van Genuchten-Mualem relative permeabilities from Se and its root
// seRoot = Se^(1 / vgM), which both phases share:
//   krw = (1 - (1 - seRoot)^vgM)^2 Se^vgBeta
//   krn = (1 - seRoot)^(2 vgM) (1 - Se)^vgGamma
inline double vanGenuchtenRoot(const FlowParameters& p, double se) { return portmath::pow(se, 1.0 / p.vgM); }

inline double vanGenuchtenBrineRelPerm(const FlowParameters& p, double se, double seRoot) {
    return square(1.0 - portmath::pow(1.0 - seRoot, p.vgM)) * portmath::pow(se, p.vgBeta);
}

inline double vanGenuchtenCo2RelPerm(const FlowParameters& p, double se, double seRoot) {
    return portmath::pow(1.0 - seRoot, 2.0 * p.vgM) * portmath::pow(1.0 - se, p.vgGamma);
}

// Relative permeability of brine, the wetting phase, at effective saturation Se.
//   Purcell       Se^purcellExponent
//   Brooks-Corey  Se^bcWettingExponent
//   LET           Se^Lw / (Se^Lw + Ew (1 - Se)^Tw)
inline double brineRelPerm(const FlowParameters& p, int model, double se) {
    switch (model) {
        case purcell:
            return portmath::pow(se, p.purcellExponent);
        case brooksCorey:
            return portmath::pow(se, p.bcWettingExponent);
        case vanGenuchtenMualem:
            return vanGenuchtenBrineRelPerm(p, se, vanGenuchtenRoot(p, se));
        case let: {
            const double a = portmath::pow(se, p.letWettingL);
            return a / (a + p.letWettingE * portmath::pow(1.0 - se, p.letWettingT));
        }
        default:
            return 0.0;
    }
}

// Relative permeability of CO2, the non-wetting phase, at effective brine saturation Se.
//   Purcell       (1 - Se)^purcellExponent
//   Brooks-Corey  (1 - Se)^2 (1 - Se^bcNonwettingExponent)
//   LET           letRatio (1 - Se)^Ln / ((1 - Se)^Ln + En Se^Tn)
inline double co2RelPerm(const FlowParameters& p, int model, double se) {
    switch (model) {
        case purcell:
            return portmath::pow(1.0 - se, p.purcellExponent);
        case brooksCorey:
            return square(1.0 - se) * (1.0 - portmath::pow(se, p.bcNonwettingExponent));
        case vanGenuchtenMualem:
            return vanGenuchtenCo2RelPerm(p, se, vanGenuchtenRoot(p, se));
        case let: {
            const double a = portmath::pow(1.0 - se, p.letNonwettingL);
            return p.letRatio * a / (a + p.letNonwettingE * portmath::pow(se, p.letNonwettingT));
        }
        default:
            return 0.0;
    }
}

}  // namespace barrierflux
