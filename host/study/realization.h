// One realization of the storage site: the values it draws at its
// coordinates of the study's probability space, its per-cell fields, and
// the conditions they give at the seal (pressures, temperatures, brine).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "host/study/brine_salinity.h"
#include "host/study/hydrostatic.h"
#include "host/study/injection.h"
#include "host/study/probability_space.h"
#include "host/study/scenario.h"
#include "host/study/site_maps.h"
#include "host/study/study_design.h"
#include "pluginhost/plugin_layout.h"

namespace host {


// The values one realization draws, and its per-cell fields.
struct Realization {
    int number = 0;                              // 1-based
    std::array<double, parameterCount> value{};  // every parameter, sampled
    std::vector<double> thickness;               // m
    std::vector<double> matrixPermeability;      // mD
    // Of a placed site with maps: the seal base depth (m) and the matrix
    // porosity per cell where those keys are maps, else empty (the key's
    // value holds for every cell); the cells' activity, null when all are
    // active.
    std::vector<double> baseDepth;
    std::vector<double> porosity;
    const std::vector<unsigned char>* active = nullptr;
    int statesFile = 0;                          // index into Scenario::statesFiles
    // Where the field below the seal follows from the injection (and no
    // states file replaces it): the analytic solution of the realization's
    // rate and aquifer, and plumefield's shape numbers fitted to it.
    std::optional<InjectionSolution> injection;
    ShapeFit injectionFit;
    std::vector<double> injectorDistance;  // m, of every cell's centre, with an injection
    int fieldsNumber = 0;                        // realization whose streams gave the fields
    std::uint64_t fractureDraw = 0;              // crackgrid's seeds

    double operator[](P p) const { return value[static_cast<int>(p)]; }
    bool fractured() const { return (*this)[P::fractured] != 0; }
    // Depth of the seal's base, m: of cell c, and the one of the site (the
    // mean over the active cells when it is a map).
    double sealBaseDepth(int c) const { return baseDepth.empty() ? (*this)[P::sealBaseDepth] : baseDepth[c]; }
    double sealBaseDepth() const { return siteDepth; }
    double siteDepth = 0;
    bool isActive(int c) const { return !active || (*active)[c] != 0; }
    double matrixPorosity(int c) const { return porosity.empty() ? (*this)[P::porosity] : porosity[c]; }
    // Pressure at the base of the seal away from the injector, hydrostatic,
    // MPa: at the site's depth, and of cell c.
    double reservoirPressure() const;
    double basePressure(int c) const;
    // Temperature at the base of the seal, degC.
    double reservoirTemperature() const;
    // NaCl molality of the brine from its salinity in ppm (mass fraction).
    double salinityMolality() const;
    // Temperature in the middle of the seal of cell c, degC.
    double sealTemperature(int c) const;
    // Hydrostatic pressure at the top of the seal of cell c, MPa.
    double topPressure(int c) const;
};

// Draws realization `number`: its keys from the study's design, then the
// thickness and permeability fields from their streams (those of the
// realization the design names for its fields).
// With `maps`, the mapped keys' values are their scale factors and each
// cell's value is the scale times the map's.
Realization sampleRealization(const Scenario& scenario, const StudyDesign& design, int number,
                              const SiteMaps* maps = nullptr);
// The same for a study whose design is built for this one call.
Realization sampleRealization(const Scenario& scenario, int number);
// The realization at coordinates `c` of the study's probability space:
// its keys through the copula and their inverse distribution functions,
// its fields smoothed from the noise, its fracture and states draws.  The
// same coordinates give the same realization, whatever design chose them.
Realization realizeAt(const Scenario& scenario, const ProbabilitySpace& space, int number, const Coordinates& c,
                      const SiteMaps* maps = nullptr);

// Which of the scenario's states files realization `number` takes, each
// equally likely, drawn from a stream of its own so that no other draw
// moves; 0 with one file or none.
int statesFileIndex(const Scenario& scenario, int number);
// The same from the states draw u in [0, 1).
int statesFileIndexAt(const Scenario& scenario, double u);

// The injection's analytic solution and its fitted shape numbers, over the
// study's report times and the distances of the active cells from the
// injector.
void deriveInjection(Realization& r, const Scenario& s);
// Cell c's centre's distance from the injector, m.
double injectorDistance(const Scenario& s, int c);
// The analytic field at `time` (years): base-of-seal pressure (the site's
// hydrostatic pressure plus the build-up) and CO2 saturation of every cell,
// an inactive cell 0.2 MPa and 0 as plumefield's.
void fillAnalyticField(const Realization& r, double time, double* pressure, double* saturation);

}  // namespace host
