// crackgrid: identity and calculation of the plug-in.
//
// A random fracture population per cell, turned into a cubic-law
// (parallel-plate) permeability, a fracture porosity and a fracture count.
// Input layout (10033 doubles): `cellArea` (m2) for the 10,000 cells, then
// the 33 scalars of `ScalarInput`.  Output layout (30000 doubles):
// `fracturePermeability` (mD), `fracturePorosity`, `fractureCount`.
#pragma once

#include <cstdint>

#include "crackgrid/sampling.h"
#include "entryframe/entryframe.h"

namespace crackgrid {

inline constexpr entryframe::PluginInfo info{1.03, 10033, 30000};

// Input indices of the scalars.
enum ScalarInput : int {
    densityMin = 10000,
    densityMode = 10001,
    densityMax = 10002,
    lengthLogMean = 10003,
    lengthLogStdDev = 10004,
    apertureLogMean = 10005,
    apertureLogStdDev = 10006,
    apertureScale = 10007,
    meanStrike = 10008,
    strikeStdDev = 10009,
    densityPercent = 10010,
    fixedLength = 10011,
    fixedAperture = 10012,
    useStress = 10013,
    maxHorizontalStress = 10014,
    minHorizontalStress = 10015,
    maxStressStrike = 10016,
    porePressure = 10017,
    closureLimitStress = 10018,
    closureStiffness = 10019,
    residualApertureFraction = 10020,
    dilationModel = 10021,
    jointRoughness = 10022,
    jointWallStrength = 10023,
    residualFrictionAngle = 10024,
    dilationShape = 10025,
    dilationStressFactor = 10026,
    dilationOffset = 10027,
    dilationExponent = 10028,
    expDilationScale = 10029,
    expDilationRate = 10030,
    expDilationOffset = 10031,
    criticalStressBlend = 10032,  // read with the others; no output depends on it
};

// Output offsets of the three per-cell arrays.
inline constexpr int permeabilityOutput = 0;
inline constexpr int porosityOutput = 10000;
inline constexpr int countOutput = 20000;

// Square metres to millidarcies.
inline constexpr double squareMetresToMillidarcies = 1.013249966e15;

// A call whose cells hold more fractures than this in all (usually a
// mistyped density or area) is refused rather than left to run for hours.
inline constexpr std::int64_t maxFracturesPerCall = 1000000000;

// A switch or selector: floor(x + 0.5) as an integer.  Beyond the 32-bit
// range it saturates at the range's ends; a value that is not a number gives
// 0 (switch off, no dilation model).
int roundSwitch(double x);

// The calculate method of the entry: takes the seeds of the call
// (crackgrid/seeds.h) and runs the seeded calculation below.  By default s1
// and then s2 (for the fracture counts) are read from the clock, so every
// call draws a new population.  A host that sets SEALFLOW_CRACKGRID_SEEDS
// to "S1,S2" (two decimal integers below 2^32) gets the population of the
// seeds S1 and S2, the same on every call, without reading the clock.  When
// the variable is set to anything else the call fails: status 1 and all
// 30,000 outputs 0.
void computeFractureField(const double* in, double* out, int* status);

// The calculation with given seeds: s2 seeds `countEngine`, s1 the length,
// aperture and strike engines.  The status word is 1 while it runs and 0
// when it returns, except when the counts add up to more than
// `maxFracturesPerCall` fractures: then no fracture is drawn, all 30,000
// outputs are 0 and the status stays 1.
//
// Per cell: P = sum of L b^3 and Q = sum of L b over the cell's fractures;
// permeability = P / (12 A) in mD, porosity = Q / A, for a cell area A > 0.
// A cell whose area is 0, negative or not a number gets permeability and
// porosity 0 (its
// fractures are still drawn, so the other cells' draws do not depend on it)
// and its count as computed.
void computeFractureField(const double* in, double* out, int* status, std::uint32_t s1, std::uint32_t s2);

}  // namespace crackgrid
