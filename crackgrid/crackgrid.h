// crackgrid: identity and calculation of the plug-in.
//
// A random fracture population per cell, turned into a cubic-law
// (parallel-plate) permeability, a fracture porosity and a fracture count.
// Input layout (10033 doubles): `cellArea` (m2) for the 10,000 cells, then
// the 33 scalars named below.  Output layout (30000 doubles):
// `fracturePermeability` (mD), `fracturePorosity`, `fractureCount`.
#pragma once

#include <cstdint>

#include "crackgrid/sampling.h"
#include "entryframe/entryframe.h"
#include "pluginhost/plugin_layout.h"

namespace crackgrid {

inline constexpr entryframe::PluginInfo info{1.03, host::layout::crackgrid::inputs,
                                             host::layout::crackgrid::outputs};

// Input positions of the 33 scalars and the output arrays: those the host
// lays out (densityMin, ..., criticalStressBlend; the last is read with the
// others and no output depends on it).
using namespace host::layout::crackgrid;

// Output offsets of the three per-cell arrays.
inline constexpr int permeabilityOutput = host::layout::crackgrid::fracturePermeability;
inline constexpr int porosityOutput = host::layout::crackgrid::fracturePorosity;
inline constexpr int countOutput = host::layout::crackgrid::fractureCount;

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
