/*
 * Packs a realization's drawn values and the scenario's fixed ones into the flat arrays of doubles
 * that the plug-ins read, each value at its offset in that plug-in's layout namespace. The fill
 * functions write through a bare pointer, so the caller must supply an array large enough for the
 * layout. Most slots are plain copies; the rest change a unit, a sign or a form, such as a length
 * turned into a decay rate. For plumefield the full fill comes first, after which
 * setPlumeFieldTime moves only the clock. The two option functions at the end turn the same inputs
 * into report codes.
 */
#include "host/study/plugin_inputs.h"

#include <cmath>

namespace host {

namespace {
// Brooks-Corey (1964) exponents from the pore-size index lambda, with
// Burdine's tortuosity: krw = Se^((2 + 3 lambda) / lambda),
// krn = (1 - Se)^2 (1 - Se^((2 + lambda) / lambda)).  Purcell (1949):
// both phases take the exponent (2 + lambda) / lambda.
double brooksCoreyWettingExponent(double lambda) { return (2 + 3 * lambda) / lambda; }
// A lambda of 2 gives 2 here and 4 for the wetting exponent. Lambda must not be zero, since it is
// the divisor in all three formulas.
double brooksCoreyNonwettingExponent(double lambda) { return (2 + lambda) / lambda; }
double purcellExponent(double lambda) { return (2 + lambda) / lambda; }

}  // namespace

// `permeability` must hold cellCount values. The base pressure and saturation slots are zeroed
// here, so a call after they have been filled for a step wipes them.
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
    in[L::salinityPpm] = r[P::salinity];
    in[L::salinityMolality] = r.salinityMolality();
    in[L::residualBrineSaturation] = r[P::residualBrineSaturation];
    in[L::residualCo2Saturation] = r[P::residualCo2Saturation];
    in[L::entryPressure] = r[P::entryPressure];
    in[L::maxPressure] = r[P::maxPressure];
    in[L::minPressure] = r[P::minPressure];
    // The draw holds the model as a number; choiceOf turns it into the enum and relPermSelector
    // gives the number to pass on. The parameters of every model are written below whichever one
    // is selected.
    in[L::relPermModel] = relPermSelector(choiceOf<RelPermModel>(r[P::relPermModel]));
    in[L::bcLambda] = r[P::bcLambda];
    in[L::bubblingPressure] = r[P::bubblingPressure];
    // The exponents are worked out here from the same lambda that goes into bcLambda, so the three
    // slots agree as long as they are filled together.
    in[L::bcWettingExponent] = brooksCoreyWettingExponent(r[P::bcLambda]);
    in[L::bcNonwettingExponent] = brooksCoreyNonwettingExponent(r[P::bcLambda]);
    in[L::vgM] = r[P::vgM];
    in[L::vgAlpha] = r[P::vgAlpha];
    in[L::vgBeta] = r[P::vgBeta];
    in[L::vgGamma] = r[P::vgGamma];
    in[L::topPressureMode] = 0.0;  // topPressure is a pressure, not a ratio
    in[L::reserved] = 0.0;
    in[L::purcellLambda] = r[P::purcellLambda];
    in[L::purcellExponent] = purcellExponent(r[P::purcellLambda]);
    in[L::letWettingL] = r[P::letWettingL];
    in[L::letWettingE] = r[P::letWettingE];
    in[L::letWettingT] = r[P::letWettingT];
    in[L::letNonwettingL] = r[P::letNonwettingL];
    in[L::letNonwettingE] = r[P::letNonwettingE];
    in[L::letNonwettingT] = r[P::letNonwettingT];
    in[L::letRatio] = r[P::letRatio];
    in[L::letPcExponent] = r[P::letPcExponent];
}

// The shape keys are written first; when the realization has an injection, the block at the end
// overwrites those slots with the fitted numbers. The cell arrays, injector position, far-field
// pressure and clock are common to both cases.
void fillPlumeFieldInputs(const Realization& r, const Scenario& s, double time, double* in) {
    namespace L = layout::plumefield;
    const double cellSize = s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) {
        in[L::cellActivity + c] = r.isActive(c) ? 1.0 : 0.0;
        // Cells run along x first: the remainder is the column and the whole quotient the row.
        // With cells of 100 m, cell 0 is centred at (50, 50) and cell gridSide at (50, 150).
        in[L::cellX + c] = (c % gridSide + 0.5) * cellSize;  // cell centres, m, from the grid's corner
        in[L::cellY + c] = (c / gridSide + 0.5) * cellSize;
    }
    // Lengths in m, the clock in years; the library scales its time rates
    // and start time by 1e6 against the clock.
    // A placed grid's injector is in the CRS.
    in[L::injectionX] = r[P::injectorX] - (s.placed() ? s.originX : 0.0);
    // Taking off the origin puts the injector in the same corner-based frame as cellX and cellY.
    // With an origin at 4000 and an injector at 4500, the slot gets 500.
    in[L::injectionY] = r[P::injectorY] - (s.placed() ? s.originY : 0.0);
    in[L::farFieldPressure] = r.reservoirPressure();
    in[L::pressureAmplitude] = -r[P::pressureBuildup];  // a negative amplitude raises the pressure
    // The keys give a length and a time, the library takes their inverses, so neither may be zero.
    // A decay length of 2000 m becomes 0.0005 per metre.
    in[L::pressureDecayRate] = 1.0 / r[P::pressureDecayLength];
    in[L::pressureTimeRate] = 1e6 / r[P::pressureDecayTime];
    in[L::saturationOffset] = r[P::plumeSaturationOffset];
    in[L::saturationAmplitude] = r[P::plumeSaturation];
    in[L::saturationDecayRate] = 1.0 / r[P::plumeSaturationDecayLength];
    in[L::plumeGrowthRate] = r[P::plumeGrowthRate] * 1e6;
    in[L::plumeInitialRadius] = r[P::plumeInitialRadius];
    // The start time is divided by 1e6 where the rates are multiplied by it: a start at 5 years
    // goes in as 5e-6.
    in[L::plumeStartTime] = r[P::plumeStartTime] / 1e6;
    in[L::elapsedTime] = time;
    if (r.injection) {
        // A uniform saturation inside the plume, from the start.
        const ShapeFit& f = r.injectionFit;
        in[L::pressureAmplitude] = -f.pressureBuildup;
        in[L::pressureDecayRate] = 1.0 / f.pressureDecayLength;
        in[L::pressureTimeRate] = 1e6 / f.pressureDecayTime;
        in[L::saturationOffset] = f.plumeSaturation;
        // With a zero amplitude and decay rate only the offset is left, which makes the saturation
        // uniform.
        in[L::saturationAmplitude] = 0.0;
        in[L::saturationDecayRate] = 0.0;
        in[L::plumeGrowthRate] = f.plumeGrowthRate * 1e6;
        in[L::plumeInitialRadius] = f.plumeInitialRadius;
        in[L::plumeStartTime] = 0.0;
    }
}

// Relies on an earlier fillPlumeFieldInputs for every other slot of `in`.
void setPlumeFieldTime(double time, double* in) { in[layout::plumefield::elapsedTime] = time; }

// Adds to what `basePressure` already holds, so it must run once on each fresh plumefield result;
// a second call would add the heads again. If the site pressure is 20 and a cell's own is 21, that
// cell rises by 1.
void addBaseDepthHeads(const Realization& r, double* basePressure) {
    if (r.baseDepth.empty()) return;
    const double site = r.reservoirPressure();
    for (int c = 0; c < cellCount; ++c) basePressure[c] += r.basePressure(c) - site;
}

// Renumbering the enum would change the model that barrierflux and sitewriter are told to use.
double relPermSelector(RelPermModel model) { return choiceNumber(model); }  // the enum has their numbers

// The selector values skip 2, so each model is mapped by name.
double dilationSelector(DilationModel model) {
    switch (model) {
        case DilationModel::none:
            return 0;
        case DilationModel::shear:
            return 1;
        case DilationModel::exponential:
            return 3;
    }
    // Reached only by a value outside the three enumerators, which then counts as no dilation.
    return 0;
}

void fillCrackGridInputs(const Realization& r, const Scenario& s, double* in) {
    namespace L = layout::crackgrid;
    const double area = s.fixedValue(P::cellSize) * s.fixedValue(P::cellSize);
    for (int c = 0; c < cellCount; ++c) in[L::cellArea + c] = area;
    in[L::densityMin] = r[P::densityMin];
    in[L::densityMode] = r[P::densityMode];
    in[L::densityMax] = r[P::densityMax];
    // The log of a lognormal's median is the mean of its logs, so the median key converts
    // directly; it must be above zero. The spread key is already in log form and is copied as it
    // is.
    in[L::lengthLogMean] = std::log(r[P::lengthMedian]);
    in[L::lengthLogStdDev] = r[P::lengthLogSd];
    in[L::apertureLogMean] = std::log(r[P::apertureMedian]);  // apertures in m, unscaled
    in[L::apertureLogStdDev] = r[P::apertureLogSd];
    // A scale of one leaves the apertures in metres, matching the log mean above.
    in[L::apertureScale] = 1.0;
    in[L::meanStrike] = r[P::meanStrike];
    in[L::strikeStdDev] = r[P::strikeSd];
    in[L::densityPercent] = r[P::densityPercent];
    in[L::fixedLength] = r[P::fixedLength];
    in[L::fixedAperture] = r[P::fixedAperture];
    in[L::useStress] = r[P::useStress];
    in[L::maxHorizontalStress] = r[P::maxHorizontalStress];
    in[L::minHorizontalStress] = r[P::minHorizontalStress];
    in[L::maxStressStrike] = r[P::maxStressStrike];
    in[L::porePressure] = r.reservoirPressure();  // pore pressure in the seal's fractures
    in[L::closureLimitStress] = r[P::closureLimitStress];
    in[L::closureStiffness] = r[P::closureStiffness];
    in[L::residualApertureFraction] = r[P::residualApertureFraction];
    in[L::dilationModel] = dilationSelector(choiceOf<DilationModel>(r[P::dilationModel]));
    in[L::jointRoughness] = r[P::jointRoughness];
    in[L::jointWallStrength] = r[P::jointWallStrength];
    in[L::residualFrictionAngle] = r[P::residualFrictionAngle];
    in[L::dilationShape] = r[P::dilationShape];
    in[L::dilationStressFactor] = r[P::dilationStressFactor];
    in[L::dilationOffset] = r[P::dilationOffset];
    in[L::dilationExponent] = r[P::dilationExponent];
    in[L::expDilationScale] = r[P::expDilationScale];
    in[L::expDilationRate] = r[P::expDilationRate];
    in[L::expDilationOffset] = r[P::expDilationOffset];
    in[L::criticalStressBlend] = 0.0;  // critical-stress blend: no effect
}

void fillSiteWriterInputs(const Realization& r, const Scenario& s, double* in) {
    namespace L = layout::sitewriter;
    double temperature = 0, thickness = 0;
    // The report takes one temperature and one thickness, so both are averaged over the whole
    // grid, inactive cells included.
    for (int c = 0; c < cellCount; ++c) {
        temperature += r.sealTemperature(c);
        thickness += r.thickness[c];
    }
    temperature /= cellCount;
    thickness /= cellCount;
    const double extent = gridSide * s.fixedValue(P::cellSize);
    in[L::reservoirWidthX] = extent;
    in[L::reservoirHeightY] = extent;
    in[L::salinityPpm] = r[P::salinity];
    in[L::barrierTemperature] = temperature;
    // Depth counts downwards and elevation upwards, hence the minus sign. A base at 1000 m under a
    // mean thickness of 100 m gives -950 m.
    in[L::barrierElevation] = -(r.sealBaseDepth() - 0.5 * thickness);  // elevation of the seal's middle
    in[L::relPermModel] = relPermSelector(choiceOf<RelPermModel>(r[P::relPermModel]));
    in[L::purcellLambda] = r[P::purcellLambda];
    in[L::bcLambda] = r[P::bcLambda];
    in[L::bubblingPressure] = r[P::bubblingPressure];
    in[L::vgM] = r[P::vgM];
    in[L::vgAlpha] = r[P::vgAlpha];
    in[L::vgBeta] = r[P::vgBeta];
    in[L::vgGamma] = r[P::vgGamma];
    in[L::letWettingL] = r[P::letWettingL];
    in[L::letWettingE] = r[P::letWettingE];
    in[L::letWettingT] = r[P::letWettingT];
    in[L::letNonwettingL] = r[P::letNonwettingL];
    in[L::letNonwettingE] = r[P::letNonwettingE];
    in[L::letNonwettingT] = r[P::letNonwettingT];
    in[L::letPcExponent] = r[P::letPcExponent];  // the report takes these two in this order
    in[L::letRatio] = r[P::letRatio];
    in[L::residualCo2Saturation] = r[P::residualCo2Saturation];
    in[L::residualBrineSaturation] = r[P::residualBrineSaturation];
    in[L::entryPressure] = r[P::entryPressure];
    in[L::maxHorizontalStress] = r[P::maxHorizontalStress];
    in[L::minHorizontalStress] = r[P::minHorizontalStress];
    in[L::maxStressStrike] = r[P::maxStressStrike];
}

void fillLeakWriterClock(const Realization& r, const Scenario& s, int step, double* in) {
    namespace L = layout::leakwriter;
    const double time = stepTime(s, step);
    in[L::simulationTime] = time;
    // The step size is the gap between neighbouring step times, so steps of unequal length come
    // out right. Step 1 asks stepTime for step 0.
    in[L::timeStepSize] = time - stepTime(s, step - 1);
    in[L::simulationDuration] = s.fixedValue(P::duration);
    in[L::realizationNumber] = r.number;
    in[L::realizationCount] = s.realizations();
    in[L::outputInterval] = s.fixedValue(P::reportInterval);
    in[L::timeStepNumber] = step;
}

double permeabilityOption(const Realization& r) {
    // Fractures are tested first, so a fractured realization reports 4 even when its permeability
    // has no spread.
    if (r.fractured()) return 4;                  // "Fractured Rock Permeability"
    return r[P::permeabilityLog10Sd] == 0 ? 2 : 3;  // "Uniform" or "Stochastic Permeability"
}

double thicknessOption(const Scenario& s) {
    // fixedValue is asked only once the key is known not to vary. A spread that varies between
    // realizations reports 2, even if some draws are zero.
    const bool uniform = !s[P::thicknessSd].varies() && s.fixedValue(P::thicknessSd) == 0;
    return uniform ? 1 : 2;  // "Uniform Thickness" or "Stochastic Thickness Variation"
}

}  // namespace host
