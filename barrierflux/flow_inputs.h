// The inputs of one calculate call on barrierflux, read into named fields,
// and the layout of its outputs.
//
// in  = nine per-cell arrays of cellCount doubles, then the 28 scalars
// out = four per-cell arrays of cellCount doubles
// Each at the position the host's layout names (pluginhost/plugin_layout.h).
#pragma once

#include <cmath>
#include <cstddef>

#include "pluginhost/plugin_layout.h"

namespace barrierflux {

namespace layout = host::layout::barrierflux;

inline constexpr std::size_t cellCount = host::cellCount;
inline constexpr std::size_t scalarOffset = layout::scalars;

// The nine per-cell input arrays; they point into the host's `in`.
struct FlowInputs {
    const double* cellActivity;       // the cell is computed only when above 0.01
    const double* sealPermeability;   // millidarcy
    const double* sealThickness;      // m, length of the flow path
    const double* sealTemperature;    // degrees C
    const double* cellArea;           // m2
    const double* topPressure;        // MPa, or a ratio to the base brine pressure
    const double* topCo2Saturation;   // fraction
    const double* basePressure;       // MPa, CO2-phase pressure at the base of the seal
    const double* baseCo2Saturation;  // fraction
};

inline FlowInputs readFlowInputs(const double* in) {
    return {in + layout::cellActivity,     in + layout::sealPermeability, in + layout::sealThickness,
            in + layout::sealTemperature,  in + layout::cellArea,         in + layout::topPressure,
            in + layout::topCo2Saturation, in + layout::basePressure,     in + layout::baseCo2Saturation};
}

// The four per-cell output arrays; they point into the host's `out`.
struct FlowOutputs {
    double* brineFlow;             // tonnes per year, positive upward
    double* co2Flow;               // tonnes per year, free phase plus dissolved
    double* topBrinePressure;      // MPa, after clamping
    double* topCo2SaturationCopy;  // the cell's topCo2Saturation
};

inline FlowOutputs flowOutputs(double* out) {
    return {out + layout::brineFlow, out + layout::co2Flow, out + layout::topBrinePressure,
            out + layout::topCo2SaturationCopy};
}

// Two-phase model numbers.  Any other number selects no model.
inline constexpr int noModel = 0;
inline constexpr int purcell = 1;
inline constexpr int brooksCorey = 2;
inline constexpr int vanGenuchtenMualem = 3;
inline constexpr int let = 4;

// The model number from its input: the value plus 0.5 cut toward zero.
// Worked in doubles, so that NaN, infinities and huge values select no
// model instead of overflowing a conversion to int.
inline int modelNumber(double relPermModel) {
    const double n = std::trunc(relPermModel + 0.5);
    return (n >= 1.0 && n <= 4.0) ? static_cast<int>(n) : noModel;
}

// The scalar inputs, read once per call.  Pressures in MPa, vgAlpha in 1/Pa.
struct FlowParameters {
    double salinityPpm;              // brine density look-up
    double salinityMolality;         // NaCl mol/kg: brine viscosity and CO2 solubility
    double residualBrineSaturation;
    double residualCo2Saturation;
    double entryPressure;
    double maxPressure;              // upper clamp of the brine pressures
    double minPressure;              // lower clamp of the brine pressures
    double relPermModel;             // see modelNumber
    double bcLambda;                 // read for Brooks-Corey only, else 0
    double bubblingPressure;
    double bcWettingExponent;        // read for Brooks-Corey only, else 0
    double bcNonwettingExponent;     // read for Brooks-Corey only, else 0
    double vgM;
    double vgAlpha;
    double vgBeta;
    double vgGamma;
    double topPressureMode;          // 1.9 to 2.1: topPressure is a ratio
    double purcellLambda;            // read for Purcell only, else 0
    double purcellExponent;
    double letWettingL;
    double letWettingE;
    double letWettingT;
    double letNonwettingL;
    double letNonwettingE;
    double letNonwettingT;
    double letRatio;
    double letPcExponent;
    int model;                       // modelNumber(relPermModel)
};

inline FlowParameters readFlowParameters(const double* in) {
    FlowParameters p{};
    p.salinityPpm = in[layout::salinityPpm];
    p.salinityMolality = in[layout::salinityMolality];
    p.residualBrineSaturation = in[layout::residualBrineSaturation];
    p.residualCo2Saturation = in[layout::residualCo2Saturation];
    p.entryPressure = in[layout::entryPressure];
    p.maxPressure = in[layout::maxPressure];
    p.minPressure = in[layout::minPressure];
    p.relPermModel = in[layout::relPermModel];
    p.model = modelNumber(p.relPermModel);
    if (p.model == brooksCorey) {
        p.bcLambda = in[layout::bcLambda];
        p.bcWettingExponent = in[layout::bcWettingExponent];
        p.bcNonwettingExponent = in[layout::bcNonwettingExponent];
    }
    p.bubblingPressure = in[layout::bubblingPressure];
    p.vgM = in[layout::vgM];
    p.vgAlpha = in[layout::vgAlpha];
    p.vgBeta = in[layout::vgBeta];
    p.vgGamma = in[layout::vgGamma];
    p.topPressureMode = in[layout::topPressureMode];
    if (p.model == purcell) p.purcellLambda = in[layout::purcellLambda];
    p.purcellExponent = in[layout::purcellExponent];
    p.letWettingL = in[layout::letWettingL];
    p.letWettingE = in[layout::letWettingE];
    p.letWettingT = in[layout::letWettingT];
    p.letNonwettingL = in[layout::letNonwettingL];
    p.letNonwettingE = in[layout::letNonwettingE];
    p.letNonwettingT = in[layout::letNonwettingT];
    p.letRatio = in[layout::letRatio];
    p.letPcExponent = in[layout::letPcExponent];
    return p;
}

}  // namespace barrierflux
