// The scenario's named choices: each is one enum with one table of the
// names a scenario file gives it.  The parameter table stores a choice key's
// value as a number (a drawn choice is a law over those numbers, and the
// samples, the journal and the digests hold numbers): choiceOf reads such a
// number as its choice, choiceNumber writes one, and nothing else converts.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// run.sampling: how the realizations draw their uncertain keys.
enum class Sampling { random, latinHypercube, sobol, saltelli, subset };
// run.target: what run.target_relative_error is the error of: the mean of
// the final cumulative CO2, or the probability of the first CO2 threshold.
enum class Target { mean, exceedance };
// two_phase.model: the relative-permeability and capillary-pressure model,
// numbered as barrierflux and sitewriter number their models.
enum class RelPermModel { purcell = 1, brooksCorey, vanGenuchten, let };
// stress.dilation_model: how shear opens the fractures' apertures.
enum class DilationModel { none, shear, exponential };
// injector.source: the field below the seal from plumefield's shape keys
// as given, from those fitted to the analytic injection solution of the
// rate and the aquifer, or that solution itself.
enum class PlumeSource { shape, fitted, analytic };
// [rare_event] quantity: what a subset study's event is about.
enum class RareQuantity { co2Tonnes, brineTonnes, co2Fraction };
// [run] timeseries: the time series as timeseries.csv, as timeseries.nc, or
// both; automatic: the CSV for a small study, the NetCDF file above.
enum class SeriesForm { automatic, csv, netcdf, both };

// The names of a choice's values in order, the first standing for the
// enum's value `first`.
template <class E>
struct ChoiceNames;

template <>
struct ChoiceNames<Sampling> {
    static constexpr std::array<std::string_view, 5> names = {"random", "latin-hypercube", "sobol", "saltelli",
                                                              "subset"};
    static constexpr int first = 0;
};
template <>
struct ChoiceNames<Target> {
    static constexpr std::array<std::string_view, 2> names = {"mean", "exceedance"};
    static constexpr int first = 0;
};
template <>
struct ChoiceNames<RelPermModel> {
    static constexpr std::array<std::string_view, 4> names = {"purcell", "brooks-corey", "van-genuchten", "let"};
    static constexpr int first = 1;
};
template <>
struct ChoiceNames<DilationModel> {
    static constexpr std::array<std::string_view, 3> names = {"none", "shear", "exponential"};
    static constexpr int first = 0;
};
template <>
struct ChoiceNames<PlumeSource> {
    static constexpr std::array<std::string_view, 3> names = {"shape", "fitted", "analytic"};
    static constexpr int first = 0;
};
template <>
struct ChoiceNames<RareQuantity> {
    static constexpr std::array<std::string_view, 3> names = {"co2_tonnes", "brine_tonnes", "co2_fraction"};
    static constexpr int first = 0;
};
template <>
struct ChoiceNames<SeriesForm> {
    static constexpr std::array<std::string_view, 4> names = {"auto", "csv", "netcdf", "both"};
    static constexpr int first = 0;
};

// The choice a stored number stands for.
template <class E>
constexpr E choiceOf(double stored) {
    return static_cast<E>(static_cast<int>(stored));
}
// The number a choice is stored as.
template <class E>
constexpr double choiceNumber(E choice) {
    return static_cast<double>(static_cast<int>(choice));
}

template <class E>
constexpr std::string_view choiceName(E choice) {
    const int i = static_cast<int>(choice) - ChoiceNames<E>::first;
    constexpr auto& names = ChoiceNames<E>::names;
    return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : std::string_view("?");
}

// The choice of that name, if there is one.
template <class E>
std::optional<E> choiceNamed(std::string_view name) {
    constexpr auto& names = ChoiceNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<E>(ChoiceNames<E>::first + static_cast<int>(i));
    return std::nullopt;
}

}  // namespace host
