// How each source of the field below the seal stands against OPM Flow on
// the radial decks of verification/opm/plume.py (cases A, B and C): the
// range of (source - OPM) / OPM of the plume radius (1, 5 and 20 years),
// the overpressure averaged within 1 km (5 and 20 years) and the plume's
// saturation-weighted area (5 and 20 years), and the words the summary
// uses.  verification/plume_bias.json holds the measured figures; a test
// keeps the two equal.
#pragma once

#include <string>
#include <string_view>

namespace host {

struct PlumeBias {
    std::string_view source;  // "built-in", "fitted", "analytic"
    double radiusLow, radiusHigh;
    double pressureLow, pressureHigh;  // within 1 km
    double areaLow, areaHigh;
    std::string_view verdict;
};

inline constexpr PlumeBias plumeBiases[] = {
    {"built-in", -0.669, -0.191, -0.620, 1.215, -0.893, -0.547,
     "illustrative and non-conservative: the plume too small and the pressure mostly too low"},
    {"fitted", 0.241, 2.093, -0.173, 0.016, 1.416, 5.150,
     "the plume conservative (larger), the pressure near the well within 20 %"},
    {"analytic", 0.197, 0.890, -0.064, 0.077, 1.023, 4.806,
     "the plume conservative (larger), the pressure near the well within 10 %"},
};

// "plume source: <source>, against OPM Flow on radial cases: plume radius
// -67 % to -19 %, overpressure within 1 km ..., plume area ...; <verdict>
// (verification/README.md)".
std::string plumeBiasNote(std::string_view source);

}  // namespace host
