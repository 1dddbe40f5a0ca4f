/*
 * Looks a plume source up by name in the plumeBiases table and turns its fractional errors into
 * one sentence of signed whole percentages.
 */
#include "host/study/plume_bias.h"

#include <cmath>
#include <cstdio>

namespace host {

namespace {

std::string percent(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%+ld %%", std::lround(100 * v));
    // A value that rounds to zero prints as "+0 %", so the sign is dropped; other results never
    // start with a zero digit.
    return text[1] == '0' ? std::string("0 %") : std::string(text);
}

std::string span(double low, double high) { return percent(low) + " to " + percent(high); }

}  // namespace

std::string plumeBiasNote(std::string_view source) {
    for (const PlumeBias& b : plumeBiases)
        if (b.source == source)
            return "plume source: " + std::string(source) + ", against OPM Flow on radial cases: plume radius " +
                   span(b.radiusLow, b.radiusHigh) + ", overpressure within 1 km " +
                   span(b.pressureLow, b.pressureHigh) + ", plume area " + span(b.areaLow, b.areaHigh) + "; " +
                   std::string(b.verdict) + " (verification/README.md)";
    // A source not in the table gets its name alone.
    return "plume source: " + std::string(source);
}

}  // namespace host
