// A leakage scenario: the site, the seal, the injector, the two-phase and
// fracture models, and which of their parameters are uncertain.
//
// Every parameter has one entry in the table of scenario.cpp (section, key,
// unit, physical range); a scenario file sets any of them, and every key it
// leaves out keeps the value of the built-in scenario, which is the shipped
// file examples/scenario.toml compiled into the driver.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/numerics/correlation.h"
#include "host/study/choices.h"
#include "host/study/distribution.h"

namespace host {

// X(name, section, key, kind, low, high, lowOpen, mayVary, unit)
//   kind: real, integer, boolean or choice (a string from a fixed list)
//   [low, high] is the physical range (low excluded when lowOpen);
//   mayVary: the value may be a distribution sampled per realization.
#define SEALHOST_PARAMETERS(X)                                                                  \
    X(realizations, "run", "realizations", integer, 1, 1e6, false, false, "")                   \
    X(sampling, "run", "sampling", choice, 0, 4, false, false, "")                              \
    X(seed, "run", "seed", integer, 0, 9007199254740992.0, false, false, "")                    \
    X(duration, "run", "duration", real, 0, 10000, true, false, "years")                        \
    X(timeStep, "run", "time_step", real, 0, 1000, true, false, "years")                        \
    X(reportInterval, "run", "report_interval", integer, 1, 10000, false, false, "years")       \
    X(targetRelativeError, "run", "target_relative_error", real, 0, 1, false, false, "")        \
    X(maxRealizations, "run", "max_realizations", integer, 0, 1e6, false, false, "")            \
    X(target, "run", "target", choice, 0, 1, false, false, "")                                  \
    X(cellSize, "site", "cell_size", real, 1, 10000, false, false, "m")                         \
    X(sealBaseDepth, "site", "seal_base_depth", real, 10, 6000, false, true, "m")               \
    X(salinity, "site", "salinity", real, 0, 80000, false, true, "ppm")                         \
    X(brineDensity, "site", "brine_density", real, 950, 1250, false, true, "kg/m3")             \
    X(surfaceTemperature, "site", "surface_temperature", real, -5, 40, false, true, "degC")     \
    X(geothermalGradient, "site", "geothermal_gradient", real, 0, 0.2, false, true, "degC/m")   \
    X(thicknessMean, "thickness", "mean", real, 0, 2000, true, true, "m")                       \
    X(thicknessSd, "thickness", "sd", real, 0, 1000, false, true, "m")                          \
    X(thicknessCorrelation, "thickness", "correlation_length", real, 0, 1e6, false, false, "m") \
    X(thicknessMinimum, "thickness", "minimum", real, 0, 2000, true, false, "m")                \
    X(thicknessMaximum, "thickness", "maximum", real, 0, 5000, true, false, "m")                \
    X(fractured, "permeability", "fractured", boolean, 0, 1, false, false, "")                  \
    X(permeabilityMean, "permeability", "mean", real, 0, 1e5, true, true, "mD")                 \
    X(permeabilityLog10Sd, "permeability", "log10_sd", real, 0, 4, false, true, "")             \
    X(permeabilityCorrelation, "permeability", "correlation_length", real, 0, 1e6, false,       \
      false, "m")                                                                               \
    X(porosity, "permeability", "porosity", real, 0, 1, false, true, "")                        \
    X(relPermModel, "two_phase", "model", choice, 1, 4, false, false, "")                       \
    X(residualBrineSaturation, "two_phase", "residual_brine_saturation", real, 0, 1, false,     \
      true, "")                                                                                 \
    X(residualCo2Saturation, "two_phase", "residual_co2_saturation", real, 0, 1, false, true,   \
      "")                                                                                       \
    X(entryPressure, "two_phase", "entry_pressure", real, 0, 100, false, true, "MPa")           \
    X(minPressure, "two_phase", "min_pressure", real, 0.10133, 60, false, false, "MPa")         \
    X(maxPressure, "two_phase", "max_pressure", real, 0.10133, 60, false, false, "MPa")         \
    X(purcellLambda, "two_phase", "purcell_lambda", real, 0, 100, true, true, "")               \
    X(bcLambda, "two_phase", "bc_lambda", real, 0, 100, true, true, "")                         \
    X(bubblingPressure, "two_phase", "bubbling_pressure", real, 0, 100, false, true, "MPa")     \
    X(vgM, "two_phase", "vg_m", real, 0, 1, true, true, "")                                     \
    X(vgAlpha, "two_phase", "vg_alpha", real, 0, 1, true, true, "1/Pa")                         \
    X(vgBeta, "two_phase", "vg_beta", real, 0, 10, false, true, "")                             \
    X(vgGamma, "two_phase", "vg_gamma", real, 0, 10, false, true, "")                           \
    X(letWettingL, "two_phase", "let_wetting_l", real, 0, 100, false, true, "")                 \
    X(letWettingE, "two_phase", "let_wetting_e", real, 0, 1e4, false, true, "")                 \
    X(letWettingT, "two_phase", "let_wetting_t", real, 0, 100, false, true, "")                 \
    X(letNonwettingL, "two_phase", "let_nonwetting_l", real, 0, 100, false, true, "")           \
    X(letNonwettingE, "two_phase", "let_nonwetting_e", real, 0, 1e4, false, true, "")           \
    X(letNonwettingT, "two_phase", "let_nonwetting_t", real, 0, 100, false, true, "")           \
    X(letRatio, "two_phase", "let_ratio", real, 0, 100, false, true, "")                        \
    X(letPcExponent, "two_phase", "let_pc_exponent", real, 0, 100, false, true, "")             \
    X(injectorX, "injector", "x", real, 0, 1e6, false, false, "m")                              \
    X(injectorY, "injector", "y", real, 0, 1e6, false, false, "m")                              \
    X(pressureBuildup, "injector", "pressure_buildup", real, 0, 60, false, true, "MPa")         \
    X(pressureDecayLength, "injector", "pressure_decay_length", real, 0, 1e6, true, true, "m")  \
    X(pressureDecayTime, "injector", "pressure_decay_time", real, 0, 1e6, true, true, "years")  \
    X(plumeSaturation, "injector", "plume_saturation", real, 0, 1, false, true, "")             \
    X(plumeSaturationOffset, "injector", "plume_saturation_offset", real, 0, 1, false, true,    \
      "")                                                                                       \
    X(plumeSaturationDecayLength, "injector", "plume_saturation_decay_length", real, 0, 1e6,    \
      true, true, "m")                                                                          \
    X(plumeInitialRadius, "injector", "plume_initial_radius", real, 0, 1e6, false, true, "m")   \
    X(plumeGrowthRate, "injector", "plume_growth_rate", real, 0, 1e5, false, true, "m/year")    \
    X(plumeStartTime, "injector", "plume_start_time", real, 0, 10000, false, true, "years")     \
    X(densityMin, "fractures", "density_min", real, 0, 10, false, true, "1/m2")                 \
    X(densityMode, "fractures", "density_mode", real, 0, 10, false, true, "1/m2")               \
    X(densityMax, "fractures", "density_max", real, 0, 10, false, true, "1/m2")                 \
    X(densityPercent, "fractures", "density_percent", real, 0, 100, false, true, "%")           \
    X(lengthMedian, "fractures", "length_median", real, 0, 1e4, true, true, "m")                \
    X(lengthLogSd, "fractures", "length_log_sd", real, 0, 10, false, true, "")                  \
    X(fixedLength, "fractures", "fixed_length", boolean, 0, 1, false, false, "")                \
    X(apertureMedian, "fractures", "aperture_median", real, 0, 0.1, true, true, "m")            \
    X(apertureLogSd, "fractures", "aperture_log_sd", real, 0, 10, false, true, "")              \
    X(fixedAperture, "fractures", "fixed_aperture", boolean, 0, 1, false, false, "")            \
    X(meanStrike, "fractures", "mean_strike", real, 0, 360, false, true, "deg")                 \
    X(strikeSd, "fractures", "strike_sd", real, 0, 180, false, true, "deg")                     \
    X(useStress, "stress", "use_stress", boolean, 0, 1, false, false, "")                       \
    X(maxHorizontalStress, "stress", "max_horizontal", real, 0, 500, false, true, "MPa")        \
    X(minHorizontalStress, "stress", "min_horizontal", real, 0, 500, false, true, "MPa")        \
    X(maxStressStrike, "stress", "max_stress_strike", real, 0, 360, false, true, "deg")         \
    X(closureLimitStress, "stress", "closure_limit_stress", real, 0, 1000, true, true, "MPa")   \
    X(closureStiffness, "stress", "closure_stiffness", real, 0, 1000, true, true, "GPa")        \
    X(residualApertureFraction, "stress", "residual_aperture_fraction", real, 0, 1, false,      \
      true, "")                                                                                 \
    X(dilationModel, "stress", "dilation_model", choice, 0, 2, false, false, "")                \
    X(jointRoughness, "stress", "joint_roughness", real, 0, 20, false, true, "")                \
    X(jointWallStrength, "stress", "joint_wall_strength", real, 0, 1000, true, true, "MPa")     \
    X(residualFrictionAngle, "stress", "residual_friction_angle", real, 0, 60, false, true,     \
      "deg")                                                                                    \
    X(dilationShape, "stress", "dilation_shape", real, 0, 0.99, false, true, "")                \
    X(dilationStressFactor, "stress", "dilation_stress_factor", real, 0, 100, false, true, "")  \
    X(dilationOffset, "stress", "dilation_offset", real, -10, 10, false, true, "")              \
    X(dilationExponent, "stress", "dilation_exponent", real, -10, 10, false, true, "")          \
    X(expDilationScale, "stress", "exp_dilation_scale", real, -100, 100, false, true, "")       \
    X(expDilationRate, "stress", "exp_dilation_rate", real, -100, 100, false, true, "")         \
    X(expDilationOffset, "stress", "exp_dilation_offset", real, -100, 100, false, true, "")      \
    SEALHOST_INJECTION_PARAMETERS(X)

// The injection as a reservoir engineer gives it (optional keys, after all
// others so that no other key's random stream moves): the rate, how the
// field below the seal follows from it, and the aquifer.  Without
// injector.rate_mt_per_year the shape keys above give plumefield's field.
#define SEALHOST_INJECTION_PARAMETERS(X)                                                              \
    X(injectionRate, "injector", "rate_mt_per_year", real, 0, 100, true, true, "Mt/year")             \
    X(plumeSource, "injector", "source", choice, 0, 2, false, false, "")                              \
    X(aquiferPermeability, "reservoir", "permeability", real, 0, 1e5, true, true, "mD")               \
    X(aquiferThickness, "reservoir", "thickness", real, 0, 2000, true, true, "m")                     \
    X(aquiferPorosity, "reservoir", "porosity", real, 0, 1, true, true, "")                           \
    X(aquiferCompressibility, "reservoir", "compressibility", real, 0, 0.1, false, true, "1/MPa")     \
    X(aquiferResidualBrine, "reservoir", "residual_brine_saturation", real, 0, 0.99, false, true, "")

enum class P : int {
#define SEALHOST_ENUM(name, ...) name,
    SEALHOST_PARAMETERS(SEALHOST_ENUM)
#undef SEALHOST_ENUM
        count
};

inline constexpr int parameterCount = static_cast<int>(P::count);

enum class Kind { real, integer, boolean, choice };

struct ParameterRule {
    std::string_view section;
    std::string_view key;
    Kind kind;
    double low;
    double high;
    bool lowOpen;
    bool mayVary;
    std::string_view unit;
};

const ParameterRule& rule(P p);
// "section.key" of a parameter, as in error messages.
std::string dottedKey(P p);

// The choice keys and their enums (host/study/choices.h): run.sampling
// (Sampling), run.target (Target), two_phase.model (RelPermModel),
// stress.dilation_model (DilationModel, crackgrid's selector values 0, 1 and
// 3) and injector.source (PlumeSource).
// The names a key's values take, the first standing for `first`: a choice
// key's names, "false" and "true" of a boolean; none for a number.
struct ValueNames {
    std::vector<std::string_view> names;
    int first = 0;
};
ValueNames valueNames(P p);
// The key of "section.key", if there is one.
std::optional<P> keyNamed(std::string_view dotted);

// [thresholds]: leaked masses whose exceedance probability the study
// reports, absolute or as fractions of the injected CO2.
struct Thresholds {
    std::vector<double> co2Tonnes, brineTonnes;
    std::vector<double> co2Fractions;  // of injectedCo2Tonnes
    double injectedCo2Tonnes = 0;      // 0: not given
    bool any() const { return !co2Tonnes.empty() || !brineTonnes.empty() || !co2Fractions.empty(); }
};

// [rare_event]: the event whose probability a subset-simulation study
// (run.sampling = "subset") estimates: the quantity, cumulative at a time,
// above a threshold; and the levels it runs.
struct RareEvent {
    using Quantity = RareQuantity;
    bool given = false;
    int line = 0;  // of the section
    Quantity quantity = Quantity::co2Tonnes;
    double timeYears = 0;  // 0: the end of the run
    double threshold = 0;
    int perLevel = 1000;
    double levelProbability = 0.1;
    int maxLevels = 10;
};
// "co2_tonnes", "brine_tonnes", "co2_fraction".
std::string_view quantityName(RareEvent::Quantity q);

// [correlations] "section.key, section.key" = r: the rank (Spearman)
// correlation of two drawn keys, imposed through a Gaussian copula.
struct RankCorrelation {
    P first, second;
    double rank = 0;
    int line = 0;
};

// Percentile p (0..1) in percent as the result tables name it ("p10",
// "p2.5"): to four decimals.  run.percentiles must give distinct names, each
// strictly between p0 and p100.
inline double percentileLabel(double p) { return std::round(p * 1e6) / 1e4; }

// The automatic form of the time series (SeriesForm) is the CSV for a study
// of at most this many rows (realizations times steps), the NetCDF file above.
inline constexpr long long csvSeriesRows = 2000000;

struct Scenario {
    std::string name;  // file it came from, or "built-in"
    std::array<Distribution, parameterCount> values{};
    std::array<int, parameterCount> lines{};  // line of each key in the file; 0 = built-in
    // Dotted names of the keys the scenario file gives, by section and key
    // in name order (every other key keeps its built-in value); empty for
    // the built-in scenario itself.
    std::vector<std::string> keysSet;
    // [reservoir] states: reservoir-simulation states files (absolute paths)
    // of which each realization takes one; none: plumefield's analytic field.
    std::vector<std::filesystem::path> statesFiles;
    int statesLine = 0;  // line of the key in the file
    Thresholds thresholds;
    RareEvent rareEvent;
    std::vector<RankCorrelation> correlations;
    int correlationsLine = 0;  // line of the [correlations] section
    // [run] percentiles, as fractions (0..1): those statistics.csv reports.
    std::vector<double> percentiles = {0.1, 0.5, 0.9};
    // [run] timeseries: the form of the time series a run or merge writes.
    // Not part of the study: either form holds the same numbers.
    SeriesForm timeseries = SeriesForm::automatic;
    // [site] crs and origin: the grid placed in a coordinate reference
    // system ("EPSG:n" or WKT), its lower-left corner at origin (CRS units).
    // The injector's x and y are then coordinates of the CRS too.
    std::string crs;
    double originX = 0, originY = 0;
    int crsLine = 0, originLine = 0;
    // Keys whose value is a map ({ map = "file", scale = ... }): the file
    // (absolute), empty for a key that is a number or a distribution.  The
    // key's Distribution is then the map's scale factor (1 unless drawn).
    std::array<std::filesystem::path, parameterCount> maps{};
    // { map = "file.nc", variable = "name" }: the NetCDF variable to read,
    // empty for the file's only map.
    std::array<std::string, parameterCount> mapVariables{};
    // [site] active = { map = "file" }: seal cells where it is 0 or has no
    // data are inactive.
    std::filesystem::path activeMap;
    int activeLine = 0;
    // [run] start_date = "YYYY-MM-DD": the calendar date of time 0, for the
    // dates of the result maps' report times (proleptic Gregorian).
    std::string startDate = "2025-01-01";
    int startDateLine = 0;
    // [site] outline_probabilities: the outlines of the area where a cell's
    // probability of leaking CO2 by the last report time exceeds each;
    // outline_co2_p90_tonnes: that of the area where the P90 of the CO2
    // leaked through a cell exceeds it (0: none).
    std::vector<double> outlineProbabilities = {0.01, 0.1, 0.5};
    double outlineCo2P90Tonnes = 0;
    int outlineProbabilitiesLine = 0, outlineCo2P90Line = 0;

    bool placed() const { return !crs.empty(); }
    // The field below the seal follows from injector.rate_mt_per_year and
    // the [reservoir] aquifer ("fitted" or "analytic").
    bool physicalInjection() const { return plumeSource() != PlumeSource::shape; }
    bool analyticInjection() const { return plumeSource() == PlumeSource::analytic; }
    bool mapped(P p) const { return !maps[static_cast<int>(p)].empty(); }
    bool anyMap() const;

    const Distribution& operator[](P p) const { return values[static_cast<int>(p)]; }
    Distribution& operator[](P p) { return values[static_cast<int>(p)]; }
    // The value of a parameter that cannot vary (structural settings).
    double fixedValue(P p) const { return (*this)[p].a; }
    int realizations() const { return static_cast<int>(fixedValue(P::realizations)); }
    std::uint64_t seed() const { return static_cast<std::uint64_t>(fixedValue(P::seed)); }
    // The choice keys' values (the fixed value of a key that may be drawn).
    Sampling sampling() const { return choiceOf<Sampling>(fixedValue(P::sampling)); }
    Target target() const { return choiceOf<Target>(fixedValue(P::target)); }
    PlumeSource plumeSource() const { return choiceOf<PlumeSource>(fixedValue(P::plumeSource)); }
    RelPermModel relPermModel() const { return choiceOf<RelPermModel>(fixedValue(P::relPermModel)); }
};

// A scenario file that cannot be used: the message names the file, the line
// and the key.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of examples/scenario.toml, compiled in.
std::string_view builtinScenarioText();
Scenario builtinScenario();
// Reads a scenario file over the built-in values.  Throws ScenarioError.
Scenario loadScenario(const std::filesystem::path& file);
// The same from text; `name` stands for the file in messages.
Scenario parseScenario(std::string_view text, const std::string& name);

// Whether a key is one of the injection's (SEALHOST_INJECTION_PARAMETERS):
// optional, written back only where the field follows from the injection.
bool injectionKey(P p);

// Whether a key may take a map as its value: site.seal_base_depth,
// thickness.mean, permeability.mean and permeability.porosity.
bool mayBeMapped(P p);

// The normal correlations (2 sin(pi r / 6)) and the rank correlations of
// the keys that `correlations` names, in the order they first appear; 1 on the diagonal,
// 0 for pairs not given.
struct CorrelationMatrix {
    std::vector<P> keys;
    SymmetricMatrix normal;
    SymmetricMatrix rank;  // the rank correlations as given
};
CorrelationMatrix correlationMatrix(const std::vector<RankCorrelation>& correlations);

// Whether a key that takes a name or true/false may be a choice drawn per
// realization: two_phase.model, permeability.fractured, stress.dilation_model.
bool mayBeChosen(P p);

// The lowest and highest values of a mapped key over the grid's active
// cells, scale factor included, for the checks that tie keys together.
struct MappedRange {
    double low = 0, high = 0;
};
// The checks that tie several keys together, again, with the mapped keys'
// ranges (those of keys not mapped are ignored).  Throws ScenarioError.
void checkMappedScenario(const Scenario& scenario, const std::array<MappedRange, parameterCount>& ranges);

// The scenario as a complete TOML file (every key), read back identically.
std::string formatScenario(const Scenario& scenario);

// Number of time steps and the time at the end of step k (1-based); the
// last step ends exactly at the duration.
int stepCount(const Scenario& scenario);
double stepTime(const Scenario& scenario, int step);
// Step indices (0-based) of the report times: every report interval and
// the last step.
std::vector<int> reportSteps(const Scenario& s);

// Whether the study's realizations may be fractured: permeability.fractured
// drawn, or fixed on.
inline bool mayBeFractured(const Scenario& s) { return s[P::fractured].varies() || s.fixedValue(P::fractured) != 0; }

}  // namespace host
