// The calculations whose bits must be the same on every platform: one
// calculate call of barrierflux per two-phase model and one of plumefield,
// through the plug-ins as a host loads them, and crackgrid's field with
// stress on under both dilation models (its core with fixed seeds, since the
// plug-in seeds itself from the clock).  Inputs come from an integer
// generator and exact operations, so they are the same bits everywhere too.
// Shared by platform_bits_test and platform_bits_fixture, which stores the
// Linux results.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "barrierflux/flow_inputs.h"
#include "crackgrid/crackgrid.h"
#include "pluginhost/plugin_loader.h"
#include "plumefield/plumefield.h"
#include "portmath/portmath.h"
#include "tests/testsupport.h"

namespace platformbits {

// SplitMix64 (Steele, Lea and Flood 2014): uniform doubles in [0, 1) from
// the top 53 bits of each output.
class Uniform {
public:
    explicit Uniform(std::uint64_t seed) : state_(seed) {}
    double operator()() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) * 0x1p-53;
    }

private:
    std::uint64_t state_;
};

struct CaseResult {
    std::string name;
    std::vector<double> out;
};

inline std::vector<double> barrierFluxInputs(int model) {
    using namespace barrierflux;
    std::vector<double> in(scalarOffset + 28, 0.0);
    Uniform u(1000u + static_cast<unsigned>(model));
    for (std::size_t c = 0; c < cellCount; ++c) {
        const double base = 10.0 + 20.0 * u();
        in[0 * cellCount + c] = c % 211 == 0 ? 0.0 : 1.0;                 // a few inactive cells
        in[1 * cellCount + c] = portmath::exp(-6.9 + 4.6 * u());          // 0.001 to 0.1 mD
        in[2 * cellCount + c] = 50.0 + 100.0 * u();
        in[3 * cellCount + c] = 30.0 + 50.0 * u();
        in[4 * cellCount + c] = 10000.0;
        in[5 * cellCount + c] = base * (0.75 + 0.15 * u());
        in[6 * cellCount + c] = 0.3 * u();
        in[7 * cellCount + c] = base;
        // Se = 1 (below the CO2 residual) and Se = 0 (above 1 - Swr) in some cells.
        in[8 * cellCount + c] = c % 97 == 0 ? 0.01 : c % 89 == 0 ? 0.9 : 0.05 + 0.75 * u();
    }
    const double scalars[28] = {
        30000, 0.52, 0.2, 0.05, 0.5, 55.0, 0.5, static_cast<double>(model),
        0.7,   0.6,  5.857, 3.857,
        0.5,   2e-6, 0.5, 0.333,
        1.0,   0.0,
        2.0,   3.0,
        2.0,   1.0,  2.0, 2.0, 3.0, 1.5, 0.8, 0.5,
    };
    for (std::size_t j = 0; j < 28; ++j) in[scalarOffset + j] = scalars[j];
    return in;
}

inline std::vector<double> plumeFieldInputs() {
    using namespace plumefield;
    std::vector<double> in(info.inputCount, 0.0);
    Uniform u(77);
    for (int c = 0; c < cellCount; ++c) {
        in[c] = 1.0;
        in[cellCount + c] = 100.0 * (c % 100) + u();
        in[2 * cellCount + c] = 100.0 * (c / 100) + u();
    }
    const double scalars[] = {5000.0, 5000.0, 20.0, -5.0, 0.0003, 0.5, 0.05, 0.6, 0.0004, 1000.0, 100.0, 0.0, 5.0e6};
    for (int j = 0; j < 13; ++j) in[injectionX + j] = scalars[j];
    return in;
}

inline std::vector<double> crackGridInputs(int dilationModel) {
    using namespace crackgrid;
    std::vector<double> in(info.inputCount, 0.0);
    for (int c = 0; c < cellCount; ++c) in[c] = 2000.0;
    const double draws[] = {0.0005, 0.001, 0.0015, 1.0, 0.5, -1.0, 0.8, 1e-4, 45.0, 20.0, 100.0, 0.0, 0.0, 1.0};
    for (int j = 0; j < 14; ++j) in[densityMin + j] = draws[j];
    const double stress[] = {30.0, 20.0, 100.0, 2.0, 40.0, 0.01, 0.25, static_cast<double>(dilationModel), 15.0,
                             50.0, 40.0, 0.5,   4.0, 0.2,  2.0,  2.0,  -3.0, 0.5};
    for (int j = 0; j < 18; ++j) in[maxHorizontalStress + j] = stress[j];
    return in;
}

inline std::vector<double> callPlugin(const std::string& plugin, const std::string& entryName,
                                      const std::vector<double>& in, std::size_t outputs) {
    static std::vector<host::PluginLibrary> loaded;
    loaded.emplace_back(testsupport::plugin(plugin));
    const host::EntryFunction entry = loaded.back().entry(entryName);
    std::vector<double> out(outputs, 0.0);
    int status = -1;
    entry(1, &status, in.data(), out.data());
    if (status != 0) throw std::runtime_error(plugin + ": calculate returned status " + std::to_string(status));
    return out;
}

inline std::vector<CaseResult> runCases() {
    std::vector<CaseResult> results;
    for (int model = 1; model <= 4; ++model) {
        results.push_back({"barrierflux model " + std::to_string(model),
                           callPlugin("barrierflux", "barrierFlux", barrierFluxInputs(model), 4 * barrierflux::cellCount)});
    }
    results.push_back({"plumefield", callPlugin("plumefield", "plumeField", plumeFieldInputs(),
                                                static_cast<std::size_t>(plumefield::info.outputCount))});
    for (int model : {1, 3}) {
        std::vector<double> out(static_cast<std::size_t>(crackgrid::info.outputCount), 0.0);
        int status = -1;
        crackgrid::computeFractureField(crackGridInputs(model).data(), out.data(), &status, 20240601u, 424242u);
        if (status != 0) throw std::runtime_error("crackgrid: calculate returned status " + std::to_string(status));
        results.push_back({"crackgrid dilation model " + std::to_string(model), out});
    }
    return results;
}

// FNV-1a over the bit patterns of all values.
inline std::uint64_t digest(const std::vector<double>& values) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (double v : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 8; ++k) {
            h ^= (bits >> (8 * k)) & 0xffu;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

// The outputs stored value by value as well, to show where a result differs.
inline constexpr std::size_t sampleStride = 1249;
inline constexpr std::size_t samples = 16;

}  // namespace platformbits
