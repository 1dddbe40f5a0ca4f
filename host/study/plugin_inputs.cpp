#include "host/study/plugin_inputs.h"

#include <cmath>

namespace host {

namespace {
// Brooks-Corey (1964) exponents from the pore-size index lambda, with
// Burdine's tortuosity: krw = Se^((2 + 3 lambda) / lambda),
// krn = (1 - Se)^2 (1 - Se^((2 + lambda) / lambda)).  Purcell (1949):
// both phases take the exponent (2 + lambda) / lambda.
double brooksCoreyWettingExponent(double lambda) { return (2 + 3 * lambda) / lambda; }
double brooksCoreyNonwettingExponent(double lambda) { return (2 + lambda) / lambda; }
double purcellExponent(double lambda) { return (2 + lambda) / lambda; }

}  // namespace

void fillBarrierFluxInputs(const Realization& r, const Scenario& s, const double* permeability, double* in) {
    namespace L = layout::barrierflux;
    const double area = s.fixedValue(P::cellSize) * s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) {
        in[L::cellActivity + c] = r.isActive(c) ? 1.0 : 0.0;
        in[L::sealPermeability + c] = permeability[c];
        in[L::sealThickness + c] = r.thickness[c];
        in[L::sealTemperature + c] = r.sealTemperature(c);
        in[L::cellArea + c] = area;
        in[L::topPressure + c] = r.topPressure(c);
        in[L::topCo2Saturation + c] = 0.0;  // no CO2 above the seal
        in[L::basePressure + c] = 0.0;      // from plumefield at every step
        in[L::baseCo2Saturation + c] = 0.0;
    }
    const int model = static_cast<int>(r[P::relPermModel]);
    double* k = in + L::scalars;
    k[0] = r[P::salinity];
    k[1] = r.salinityMolality();
    k[2] = r[P::residualBrineSaturation];
    k[3] = r[P::residualCo2Saturation];
    k[4] = r[P::entryPressure];
    k[5] = r[P::maxPressure];
    k[6] = r[P::minPressure];
    k[7] = model;
    k[8] = r[P::bcLambda];
    k[9] = r[P::bubblingPressure];
    k[10] = brooksCoreyWettingExponent(r[P::bcLambda]);
    k[11] = brooksCoreyNonwettingExponent(r[P::bcLambda]);
    k[12] = r[P::vgM];
    k[13] = r[P::vgAlpha];
    k[14] = r[P::vgBeta];
    k[15] = r[P::vgGamma];
    k[16] = 0.0;  // topPressure is a pressure, not a ratio
    k[17] = 0.0;  // reserved
    k[18] = r[P::purcellLambda];
    k[19] = purcellExponent(r[P::purcellLambda]);
    k[20] = r[P::letWettingL];
    k[21] = r[P::letWettingE];
    k[22] = r[P::letWettingT];
    k[23] = r[P::letNonwettingL];
    k[24] = r[P::letNonwettingE];
    k[25] = r[P::letNonwettingT];
    k[26] = r[P::letRatio];
    k[27] = r[P::letPcExponent];
}

void fillPlumeFieldInputs(const Realization& r, const Scenario& s, double time, double* in) {
    namespace L = layout::plumefield;
    const double cellSize = s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) {
        in[L::cellActivity + c] = r.isActive(c) ? 1.0 : 0.0;
        in[L::cellX + c] = (c % gridSide + 0.5) * cellSize;  // cell centres, m, from the grid's corner
        in[L::cellY + c] = (c / gridSide + 0.5) * cellSize;
    }
    // Lengths in m, the clock in years; the library scales its time rates
    // and start time by 1e6 against the clock.
    double* k = in + L::scalars;
    // A placed grid's injector is in the CRS.
    k[0] = r[P::injectorX] - (s.placed() ? s.originX : 0.0);
    k[1] = r[P::injectorY] - (s.placed() ? s.originY : 0.0);
    k[2] = r.reservoirPressure();
    k[3] = -r[P::pressureBuildup];  // a negative amplitude raises the pressure
    k[4] = 1.0 / r[P::pressureDecayLength];
    k[5] = 1e6 / r[P::pressureDecayTime];
    k[6] = r[P::plumeSaturationOffset];
    k[7] = r[P::plumeSaturation];
    k[8] = 1.0 / r[P::plumeSaturationDecayLength];
    k[9] = r[P::plumeGrowthRate] * 1e6;
    k[10] = r[P::plumeInitialRadius];
    k[11] = r[P::plumeStartTime] / 1e6;
    k[12] = time;
    if (r.injection) {
        // A uniform saturation inside the plume, from the start.
        const ShapeFit& f = r.injectionFit;
        k[3] = -f.pressureBuildup;
        k[4] = 1.0 / f.pressureDecayLength;
        k[5] = 1e6 / f.pressureDecayTime;
        k[6] = f.plumeSaturation;
        k[7] = 0.0;
        k[8] = 0.0;
        k[9] = f.plumeGrowthRate * 1e6;
        k[10] = f.plumeInitialRadius;
        k[11] = 0.0;
    }
}

void setPlumeFieldTime(double time, double* in) { in[layout::plumefield::elapsedTime] = time; }

void addBaseDepthHeads(const Realization& r, double* basePressure) {
    if (r.baseDepth.empty()) return;
    const double site = r.reservoirPressure();
    for (int c = 0; c < cellCount; ++c) basePressure[c] += r.basePressure(c) - site;
}

double dilationSelector(int choice) { return choice == 2 ? 3.0 : static_cast<double>(choice); }

void fillCrackGridInputs(const Realization& r, const Scenario& s, double* in) {
    namespace L = layout::crackgrid;
    const double area = s.fixedValue(P::cellSize) * s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) in[L::cellArea + c] = area;
    double* k = in + L::scalars;
    k[0] = r[P::densityMin];
    k[1] = r[P::densityMode];
    k[2] = r[P::densityMax];
    k[3] = std::log(r[P::lengthMedian]);
    k[4] = r[P::lengthLogSd];
    k[5] = std::log(r[P::apertureMedian]);  // apertures in m, unscaled
    k[6] = r[P::apertureLogSd];
    k[7] = 1.0;
    k[8] = r[P::meanStrike];
    k[9] = r[P::strikeSd];
    k[10] = r[P::densityPercent];
    k[11] = r[P::fixedLength];
    k[12] = r[P::fixedAperture];
    k[13] = r[P::useStress];
    k[14] = r[P::maxHorizontalStress];
    k[15] = r[P::minHorizontalStress];
    k[16] = r[P::maxStressStrike];
    k[17] = r.reservoirPressure();  // pore pressure in the seal's fractures
    k[18] = r[P::closureLimitStress];
    k[19] = r[P::closureStiffness];
    k[20] = r[P::residualApertureFraction];
    k[21] = dilationSelector(static_cast<int>(r[P::dilationModel]));
    k[22] = r[P::jointRoughness];
    k[23] = r[P::jointWallStrength];
    k[24] = r[P::residualFrictionAngle];
    k[25] = r[P::dilationShape];
    k[26] = r[P::dilationStressFactor];
    k[27] = r[P::dilationOffset];
    k[28] = r[P::dilationExponent];
    k[29] = r[P::expDilationScale];
    k[30] = r[P::expDilationRate];
    k[31] = r[P::expDilationOffset];
    k[32] = 0.0;  // critical-stress blend: no effect
}

void fillSiteWriterInputs(const Realization& r, const Scenario& s, double* in) {
    double temperature = 0, thickness = 0;
    for (int c = 0; c < cellCount; ++c) {
        temperature += r.sealTemperature(c);
        thickness += r.thickness[c];
    }
    temperature /= cellCount;
    thickness /= cellCount;
    const double extent = gridSide * s.fixedValue(P::cellSize);
    in[0] = extent;
    in[1] = extent;
    in[2] = r[P::salinity];
    in[3] = temperature;
    in[4] = -(r.sealBaseDepth() - 0.5 * thickness);  // elevation of the seal's middle
    in[5] = r[P::relPermModel];
    in[6] = r[P::purcellLambda];
    in[7] = r[P::bcLambda];
    in[8] = r[P::bubblingPressure];
    in[9] = r[P::vgM];
    in[10] = r[P::vgAlpha];
    in[11] = r[P::vgBeta];
    in[12] = r[P::vgGamma];
    in[13] = r[P::letWettingL];
    in[14] = r[P::letWettingE];
    in[15] = r[P::letWettingT];
    in[16] = r[P::letNonwettingL];
    in[17] = r[P::letNonwettingE];
    in[18] = r[P::letNonwettingT];
    in[19] = r[P::letPcExponent];  // the report takes these two in this order
    in[20] = r[P::letRatio];
    in[21] = r[P::residualCo2Saturation];
    in[22] = r[P::residualBrineSaturation];
    in[23] = r[P::entryPressure];
    in[24] = r[P::maxHorizontalStress];
    in[25] = r[P::minHorizontalStress];
    in[26] = r[P::maxStressStrike];
}

void fillLeakWriterClock(const Realization& r, const Scenario& s, int step, double* in) {
    double* k = in + layout::leakwriter::simulationTime;
    const double time = stepTime(s, step);
    k[0] = time;
    k[1] = time - stepTime(s, step - 1);
    k[2] = s.fixedValue(P::duration);
    k[3] = r.number;
    k[4] = s.realizations();
    k[5] = s.fixedValue(P::reportInterval);
    k[6] = step;
}

double permeabilityOption(const Realization& r) {
    if (r.fractured()) return 4;                  // "Fractured Rock Permeability"
    return r[P::permeabilityLog10Sd] == 0 ? 2 : 3;  // "Uniform" or "Stochastic Permeability"
}

double thicknessOption(const Scenario& s) {
    const bool uniform = !s[P::thicknessSd].varies() && s.fixedValue(P::thicknessSd) == 0;
    return uniform ? 1 : 2;  // "Uniform Thickness" or "Stochastic Thickness Variation"
}

}  // namespace host
