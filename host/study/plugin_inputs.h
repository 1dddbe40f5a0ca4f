// How a realization's values fill the input arrays of the plug-ins (laid
// out in pluginhost/plugin_layout.h): the arrays and scalars of each call,
// in the units and forms each library reads.
#pragma once

#include "host/study/realization.h"
#include "host/study/scenario.h"
#include "pluginhost/plugin_layout.h"

namespace host {

// barrierflux inputs that stay fixed over a realization: every array but the
// base pressure and saturation, and the 28 scalars.  `permeability` is the
// seal permeability the realization uses (matrix, plus fractures).
void fillBarrierFluxInputs(const Realization& r, const Scenario& s, const double* permeability, double* in);
// plumefield inputs at `time` (years); with an injection, its fitted
// shape numbers in place of the shape keys.
void fillPlumeFieldInputs(const Realization& r, const Scenario& s, double time, double* in);
void setPlumeFieldTime(double time, double* in);
// plumefield adds its build-up to one reservoir pressure, the site's: with a
// mapped seal base depth, each cell's pressure in `basePressure` (cellCount
// values) moves by its own hydrostatic head.
void addBaseDepthHeads(const Realization& r, double* basePressure);
void fillCrackGridInputs(const Realization& r, const Scenario& s, double* in);
void fillSiteWriterInputs(const Realization& r, const Scenario& s, double* in);
// leakwriter inputs but the brine leakage array.
void fillLeakWriterClock(const Realization& r, const Scenario& s, int step, double* in);

// Option numbers the permeability and thickness reports print.
double permeabilityOption(const Realization& r);
double thicknessOption(const Scenario& s);

// barrierflux's and sitewriter's number of a two-phase model.
double relPermSelector(RelPermModel model);
// crackgrid's selector value of a dilation model (0, 1 or 3).
double dilationSelector(DilationModel model);

}  // namespace host
