/*
 * Builds a realization from a point of the probability space and derives the conditions at the
 * seal from it. realizeAt() does the work in a fixed order: key values first, then the site's
 * maps, which scale those values, then the two random fields, and last the injection solution,
 * which needs the site depth and the active cells. sampleRealization() obtains the point from a
 * study design. fillAnalyticField() later evaluates the stored injection solution at a given time.
 */
#include "host/study/realization.h"

#include <algorithm>
#include <cmath>

#include "host/study/random_streams.h"

namespace host {

namespace {

// Depth grows downward, so the middle of the seal lies half a thickness above its base, at a
// smaller depth.
double midSealDepth(const Realization& r, int c) { return r.sealBaseDepth(c) - 0.5 * r.thickness[c]; }

// The cells' activity, and the mapped seal base depth and porosity: a
// mapped key's value is its map's scale; the site's depth is the mean over
// the active cells.
void placeOnMaps(Realization& r, const SiteMaps& maps) {
    // Borrowed, not copied: the maps must outlive the realization. It is set before the loop
    // below, whose isActive() reads it; null stands for all cells active.
    if (maps.activeCells < cellCount) r.active = &maps.active;
    if (const GridMap* depthMap = maps.of(P::sealBaseDepth)) {
        r.baseDepth.resize(cellCount);
        double sum = 0;
        for (int c = 0; c < cellCount; ++c) {
            r.baseDepth[c] = r[P::sealBaseDepth] * depthMap->values[c];
            // Inactive cells get a depth too but stay out of the mean, which is why the sum is
            // divided by activeCells and not cellCount.
            if (r.isActive(c)) sum += r.baseDepth[c];
        }
        r.siteDepth = sum / maps.activeCells;
    }
    if (const GridMap* porosityMap = maps.of(P::porosity)) {
        r.porosity.resize(cellCount);
        for (int c = 0; c < cellCount; ++c) r.porosity[c] = r[P::porosity] * porosityMap->values[c];
    }
}

// The thickness and matrix permeability fields: the coordinates' noise
// smoothed over the correlation lengths, around the key's mean (or its map
// scaled by it); thickness normal and clamped to its bounds, permeability
// log-normal, log10 k = log10 mean + log10_sd z.
void drawFields(Realization& r, const Scenario& s, const Coordinates& co, const SiteMaps* maps) {
    const GridMap* thicknessMap = maps ? maps->of(P::thicknessMean) : nullptr;
    const GridMap* permeabilityMap = maps ? maps->of(P::permeabilityMean) : nullptr;
    const double cellSize = s.fixedValue(P::cellSize);
    const double lo = s.fixedValue(P::thicknessMinimum), hi = s.fixedValue(P::thicknessMaximum);
    const std::vector<double> zt =
        smoothField(co.thicknessNoise, smoothingRadius(s.fixedValue(P::thicknessCorrelation), cellSize));
    const std::vector<double> zk =
        smoothField(co.permeabilityNoise, smoothingRadius(s.fixedValue(P::permeabilityCorrelation), cellSize));
    r.thickness.resize(cellCount);
    r.matrixPermeability.resize(cellCount);
    for (int c = 0; c < cellCount; ++c) {
        const double thicknessMean = thicknessMap ? r[P::thicknessMean] * thicknessMap->values[c] : r[P::thicknessMean];
        const double permeabilityMean =
            permeabilityMap ? r[P::permeabilityMean] * permeabilityMap->values[c] : r[P::permeabilityMean];
        // Clamping comes after the noise: mean 50, deviation 10 and z = -1.5 give 35, which a
        // minimum of 40 raises to 40. Cells at a bound thus make the field's spread smaller than
        // thicknessSd.
        r.thickness[c] = std::clamp(thicknessMean + r[P::thicknessSd] * zt[c], lo, hi);
        // The noise acts on the exponent, so permeability stays positive for a positive mean, and
        // permeabilityMean is the median of a cell's law, not its average. A log10 deviation of
        // 0.5 with z = 2 multiplies it by 10.
        r.matrixPermeability[c] = permeabilityMean * std::pow(10.0, r[P::permeabilityLog10Sd] * zk[c]);
    }
}

}  // namespace

double Realization::reservoirPressure() const {
    return hydrostaticPressure((*this)[P::brineDensity], sealBaseDepth());
}

double Realization::basePressure(int c) const {
    return hydrostaticPressure((*this)[P::brineDensity], sealBaseDepth(c));
}

double Realization::reservoirTemperature() const {
    return (*this)[P::surfaceTemperature] + (*this)[P::geothermalGradient] * sealBaseDepth();
}

double Realization::salinityMolality() const { return naclMolality((*this)[P::salinity]); }

double Realization::sealTemperature(int c) const {
    return (*this)[P::surfaceTemperature] + (*this)[P::geothermalGradient] * midSealDepth(*this, c);
}

double Realization::topPressure(int c) const {
    // Takes the weight of a brine column as high as the cell's seal off the pressure at its base.
    return basePressure(c) - hydrostaticHead((*this)[P::brineDensity], thickness[c]);
}

// Builds a whole design for a single realization; a caller that loops over many should build one
// and use the overload below.
Realization sampleRealization(const Scenario& s, int number) { return sampleRealization(s, StudyDesign(s), number); }

Realization sampleRealization(const Scenario& s, const StudyDesign& design, int number, const SiteMaps* maps) {
    Realization r = realizeAt(s, design.space(), number, design.coordinates(number), maps);
    // Replaces the default set by realizeAt(), since a design may give several realizations the
    // fields of one.
    r.fieldsNumber = design.fieldsOf(number);
    return r;
}

Realization realizeAt(const Scenario& s, const ProbabilitySpace& space, int number, const Coordinates& co,
                      const SiteMaps* maps) {
    Realization r;
    r.number = number;
    r.fieldsNumber = number;
    space.values(co.keys, r.value);
    // The key's own value is the default; placeOnMaps() overwrites it with the mean depth when
    // depth is mapped. reservoirPressure() and reservoirTemperature() read it, so it must be final
    // before deriveInjection().
    r.siteDepth = r[P::sealBaseDepth];
    if (maps) placeOnMaps(r, *maps);
    drawFields(r, s, co, maps);
    r.statesFile = statesFileIndexAt(s, co.statesDraw);
    r.fractureDraw = co.fractureDraw;
    if (s.physicalInjection() && s.statesFiles.empty()) deriveInjection(r, s);
    return r;
}

double injectorDistance(const Scenario& s, int c) {
    const double cellSize = s.fixedValue(P::cellSize);
    // On a placed site the injector is given in the site's coordinates, so the origin is taken off
    // to reach those of the grid.
    const double x = s.fixedValue(P::injectorX) - (s.placed() ? s.originX : 0.0);
    const double y = s.fixedValue(P::injectorY) - (s.placed() ? s.originY : 0.0);
    // Cells run row by row, and the half moves to the centre: with 100 m cells, cell 205 is column
    // 5, row 2, centred at (550, 250).
    return std::hypot((c % gridSide + 0.5) * cellSize - x, (c / gridSide + 0.5) * cellSize - y);
}

void deriveInjection(Realization& r, const Scenario& s) {
    InjectionInputs in;
    in.rateMtPerYear = r[P::injectionRate];
    in.permeabilityMd = r[P::aquiferPermeability];
    in.thicknessM = r[P::aquiferThickness];
    in.porosity = r[P::aquiferPorosity];
    in.compressibilityPerMPa = r[P::aquiferCompressibility];
    in.residualBrine = r[P::aquiferResidualBrine];
    r.injection.emplace(aquiferAt(in, r.reservoirPressure(), r.reservoirTemperature(), r[P::salinity]));
    std::vector<double> times, distances;
    for (int k : reportSteps(s)) times.push_back(stepTime(s, k + 1));
    r.injectorDistance.resize(cellCount);
    for (int c = 0; c < cellCount; ++c) {
        r.injectorDistance[c] = injectorDistance(s, c);
        // The fit sees the active cells alone, while injectorDistance keeps an entry for each cell
        // so that it can be indexed by c.
        if (r.isActive(c)) distances.push_back(r.injectorDistance[c]);
    }
    r.injectionFit = fitShape(*r.injection, times, representativeDistances(std::move(distances)));
}

// Needs a realization that deriveInjection() has filled, as the optional is read unchecked, and
// room for cellCount values in both arrays.
void fillAnalyticField(const Realization& r, double time, double* pressure, double* saturation) {
    const double site = r.reservoirPressure();
    // The solution is evaluated once for this time, and the cells then differ only by their
    // distance.
    const InjectionSolution::Snapshot now = r.injection->at(time);
    for (int c = 0; c < cellCount; ++c) {
        if (!r.isActive(c)) {
            pressure[c] = 0.2;
            saturation[c] = 0.0;
            continue;
        }
        const double d = r.injectorDistance[c];
        // The build-up is added to the one pressure at the site's depth, not to the cell's
        // basePressure().
        pressure[c] = site + now.overpressure(d);
        saturation[c] = now.saturation(d);
    }
}

int statesFileIndex(const Scenario& s, int number) {
    if (s.statesFiles.size() <= 1) return 0;
    // The same stream and first uniform as in streamCoordinates(), so the file can be found
    // without drawing the fields.
    RandomStream stream = streamFor(s.seed(), number, statesFileStream);
    return statesFileIndexAt(s, stream.uniform());
}

int statesFileIndexAt(const Scenario& s, double u) {
    const int count = static_cast<int>(s.statesFiles.size());
    if (count <= 1) return 0;
    // Cuts [0, 1) into equal parts: with three files, u = 0.5 gives 1.5 and so index 1. The
    // minimum keeps the index valid even at u = 1.
    return std::min(static_cast<int>(u * count), count - 1);
}

}  // namespace host
