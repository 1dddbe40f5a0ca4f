// The inputs of one calculate call on barrierflux, read into named fields,
// and the layout of its outputs.
//
// in  = nine per-cell arrays of cellCount doubles, then the scalars at 90000 + j
// out = four per-cell arrays of cellCount doubles
#pragma once

#include <cmath>
#include <cstddef>

namespace barrierflux {

inline constexpr std::size_t cellCount = 10000;
inline constexpr std::size_t scalarOffset = 9 * cellCount;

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
    return {in, in + cellCount, in + 2 * cellCount, in + 3 * cellCount, in + 4 * cellCount,
            in + 5 * cellCount, in + 6 * cellCount, in + 7 * cellCount, in + 8 * cellCount};
}

// The four per-cell output arrays; they point into the host's `out`.
struct FlowOutputs {
    double* brineFlow;             // tonnes per year, positive upward
    double* co2Flow;               // tonnes per year, free phase plus dissolved
    double* topBrinePressure;      // MPa, after clamping
    double* topCo2SaturationCopy;  // the cell's topCo2Saturation
};

inline FlowOutputs flowOutputs(double* out) {
    return {out, out + cellCount, out + 2 * cellCount, out + 3 * cellCount};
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
    double salinityPpm;              // 90000, brine density look-up
    double salinityMolality;         // 90001, NaCl mol/kg: brine viscosity and CO2 solubility
    double residualBrineSaturation;  // 90002
    double residualCo2Saturation;    // 90003
    double entryPressure;            // 90004
    double maxPressure;              // 90005, upper clamp of the brine pressures
    double minPressure;              // 90006, lower clamp of the brine pressures
    double relPermModel;             // 90007, see modelNumber
    double bcLambda;                 // 90008, read for Brooks-Corey only, else 0
    double bubblingPressure;         // 90009
    double bcWettingExponent;        // 90010, read for Brooks-Corey only, else 0
    double bcNonwettingExponent;     // 90011, read for Brooks-Corey only, else 0
    double vgM;                      // 90012
    double vgAlpha;                  // 90013
    double vgBeta;                   // 90014
    double vgGamma;                  // 90015
    double topPressureMode;          // 90016, 1.9 to 2.1: topPressure is a ratio
    // 90017 is reserved and never read.
    double purcellLambda;            // 90018, read for Purcell only, else 0
    double purcellExponent;          // 90019
    double letWettingL;              // 90020
    double letWettingE;              // 90021
    double letWettingT;              // 90022
    double letNonwettingL;           // 90023
    double letNonwettingE;           // 90024
    double letNonwettingT;           // 90025
    double letRatio;                 // 90026
    double letPcExponent;            // 90027
    int model;                       // modelNumber(relPermModel)
};

inline FlowParameters readFlowParameters(const double* in) {
    const double* s = in + scalarOffset;
    FlowParameters p{};
    p.salinityPpm = s[0];
    p.salinityMolality = s[1];
    p.residualBrineSaturation = s[2];
    p.residualCo2Saturation = s[3];
    p.entryPressure = s[4];
    p.maxPressure = s[5];
    p.minPressure = s[6];
    p.relPermModel = s[7];
    p.model = modelNumber(p.relPermModel);
    if (p.model == brooksCorey) {
        p.bcLambda = s[8];
        p.bcWettingExponent = s[10];
        p.bcNonwettingExponent = s[11];
    }
    p.bubblingPressure = s[9];
    p.vgM = s[12];
    p.vgAlpha = s[13];
    p.vgBeta = s[14];
    p.vgGamma = s[15];
    p.topPressureMode = s[16];
    if (p.model == purcell) p.purcellLambda = s[18];
    p.purcellExponent = s[19];
    p.letWettingL = s[20];
    p.letWettingE = s[21];
    p.letWettingT = s[22];
    p.letNonwettingL = s[23];
    p.letNonwettingE = s[24];
    p.letNonwettingT = s[25];
    p.letRatio = s[26];
    p.letPcExponent = s[27];
    return p;
}

}  // namespace barrierflux
