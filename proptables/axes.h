// Node axes of the five fluid-property tables.  Every axis is strictly
// ascending; the values are exact as written.  Tables are stored flat in
// row-major order, first named axis outermost.
#pragma once

#include <array>
#include <cstddef>

namespace proptables {

// Brine density: salinity (ppm) x temperature (degrees C) x pressure (MPa).
inline constexpr std::array<double, 9> brineDensitySalinities = {
    0, 10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000};
inline constexpr std::array<double, 68> brineDensityTemperatures = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,  12,  13,  14,  15,  16,  17,
    18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,  29,  30,  31,  32,  33,  34,
    35, 36, 37, 38, 39, 40, 45, 50, 55, 60, 65,  70,  75,  80,  85,  90,  95,
    100, 105, 110, 115, 120, 125, 130, 135, 140, 145, 150, 155, 160, 165, 170, 175, 180};
inline constexpr std::array<double, 16> brineDensityPressures = {
    0.10133, 0.5, 1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60};

// Brine viscosity: NaCl molality (mol/kg) x temperature x pressure.
// CO2 solubility: NaCl molality x pressure x temperature (temperature fastest).
inline constexpr std::array<double, 7> brineViscosityMolalities = {0, 1, 2, 3, 4, 5, 6};
inline constexpr std::array<double, 39> brineViscosityTemperatures = {
    10, 20, 26, 27, 28, 29, 30, 30.978, 32, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50, 55,
    60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 130, 140, 150, 160, 170, 180};
inline constexpr std::array<double, 25> brineViscosityPressures = {
    0, 1, 2, 3, 5, 7.4, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100};

inline constexpr std::array<double, 7> co2SolubilityMolalities = brineViscosityMolalities;
inline constexpr std::array<double, 39> co2SolubilityTemperatures = brineViscosityTemperatures;
inline constexpr std::array<double, 66> co2SolubilityPressures = {
    0.1, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22,  23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
    44,  45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 64.8};

// CO2 density and viscosity: temperature (degrees C) x pressure (MPa).
inline constexpr std::array<double, 98> co2Temperatures = {
    1,    1.5,  2,    2.5,  3,    3.5,  4,    4.5,  5,    5.5,  6,    6.5,  7,    7.5,  8,
    8.5,  9,    9.5,  10,   10.5, 11,   11.5, 12,   12.5, 13,   13.5, 14,   14.5, 15,   15.5,
    16,   16.5, 17,   17.5, 18,   18.5, 19,   19.5, 20,   20.5, 21,   21.5, 22,   22.5, 23,
    23.5, 24,   24.5, 25,   25.5, 26,   26.5, 27,   27.5, 28,   28.5, 29,   29.5, 30,   30.5,
    31,   31.5, 32,   32.5, 33,   33.5, 34,   34.5, 35,   40,   45,   50,   55,   60,   65,
    70,   75,   80,   85,   90,   95,   100,  105,  110,  115,  120,  125,  130,  135,  140,
    145,  150,  155,  160,  165,  170,  175,  180};
inline constexpr std::array<double, 28> co2Pressures = {
    0.1, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.4, 8, 9, 10, 12, 14, 16, 20, 25, 30, 35, 40, 45, 50, 55, 60};

namespace detail {
template <std::size_t N>
constexpr bool strictlyAscending(const std::array<double, N>& a) {
    for (std::size_t i = 1; i < N; ++i)
        if (!(a[i - 1] < a[i])) return false;
    return true;
}
}  // namespace detail

static_assert(detail::strictlyAscending(brineDensitySalinities));
static_assert(detail::strictlyAscending(brineDensityTemperatures));
static_assert(detail::strictlyAscending(brineDensityPressures));
static_assert(detail::strictlyAscending(brineViscosityMolalities));
static_assert(detail::strictlyAscending(brineViscosityTemperatures));
static_assert(detail::strictlyAscending(brineViscosityPressures));
static_assert(detail::strictlyAscending(co2SolubilityPressures));
static_assert(detail::strictlyAscending(co2Temperatures));
static_assert(detail::strictlyAscending(co2Pressures));

}  // namespace proptables
