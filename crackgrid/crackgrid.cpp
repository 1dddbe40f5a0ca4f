#include "crackgrid/crackgrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "crackgrid/seeds.h"
#include "crackgrid/stress.h"
#include "portmath/portmath.h"

namespace crackgrid {

int roundSwitch(double x) {
    const double v = std::floor(x + 0.5);
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0) {
        return 2147483647;
    }
    if (v <= -2147483648.0) {
        return -2147483647 - 1;
    }
    return static_cast<int>(v);
}

void computeFractureField(const double* in, double* out, int* status) {
    const std::optional<CallSeeds> seeds = callSeeds();
    if (!seeds) {
        // A seed variable the host set but did not fill with two seeds: a
        // failed call, never a silent fall back to the clock.
        std::fill(out, out + info.outputCount, 0.0);
        *status = 1;
        return;
    }
    computeFractureField(in, out, status, seeds->s1, seeds->s2);
}

namespace {

StressParameters readStressParameters(const double* in, int model) {
    return StressParameters{
        in[maxHorizontalStress],
        in[minHorizontalStress],
        in[maxStressStrike],
        in[porePressure],
        in[closureLimitStress],
        in[closureStiffness] * 1000.0,
        in[residualApertureFraction],
        model,
        in[jointRoughness],
        in[jointWallStrength],
        in[residualFrictionAngle],
        in[dilationShape],
        in[dilationStressFactor],
        in[dilationOffset],
        in[dilationExponent],
        in[expDilationScale],
        in[expDilationRate],
        in[expDilationOffset],
    };
}

}  // namespace

void computeFractureField(const double* in, double* out, int* status, std::uint32_t s1, std::uint32_t s2) {
    *status = 1;

    const bool lengthFixed = roundSwitch(in[fixedLength]) > 0;
    const bool apertureFixed = roundSwitch(in[fixedAperture]) > 0;
    const bool stressOn = roundSwitch(in[useStress]) > 0;
    const StressParameters stress = readStressParameters(in, roundSwitch(in[dilationModel]));

    // A standard deviation of 0 is drawn with 1e-12, so every draw still
    // takes its engine outputs.  std::max returns its first argument when
    // the input is not a number.
    const double lengthMean = in[lengthLogMean];
    const double apertureMean = in[apertureLogMean];
    const double lengthSigma = lengthFixed ? 1e-12 : std::max(in[lengthLogStdDev], 1e-12);
    const double apertureSigma = apertureFixed ? 1e-12 : std::max(in[apertureLogStdDev], 1e-12);
    const double strikeSigma = std::max(in[strikeStdDev], 1e-12);
    const double scale = in[apertureScale];
    const double strikeMean = in[meanStrike];
    const double fixedLengthValue = portmath::exp(lengthMean);
    const double fixedApertureValue = portmath::exp(apertureMean);

    const double* cellArea = in;
    std::array<std::int32_t, cellCount> counts;
    sampleFractureCounts(TriangularDensity{in[densityMin], in[densityMode], in[densityMax]}, in[densityPercent],
                         cellArea, s2, counts.data());

    std::int64_t fractures = 0;
    for (const std::int32_t n : counts) {
        fractures += std::max<std::int32_t>(n, 0);
    }
    if (fractures > maxFracturesPerCall) {
        std::fill(out, out + info.outputCount, 0.0);
        return;  // status stays 1
    }

    // Each kind of draw has its own engine, so switching one draw off leaves
    // the sequences of the others unchanged.
    Engine lengthEngine(s1);
    Engine apertureEngine(s1);
    Engine strikeEngine(s1);
    // One strike distribution per call: its saved deviate carries from
    // fracture to fracture and from cell to cell.
    NormalDistribution strikeDistribution{0.0, strikeSigma};

    double* permeability = out + permeabilityOutput;
    double* porosity = out + porosityOutput;
    // Fractures are drawn and stressed a batch at a time: the lengths, then
    // the apertures, then the strikes of the batch, each from its own engine,
    // which gives every engine the sequence of one fracture at a time.
    constexpr int batch = maxFracturesPerBatch;
    double deviates[batch] = {};
    double lengths[batch];
    double apertures[batch];
    double strikes[batch];
    double stressed[batch];
    for (int k = 0; k < cellCount; ++k) {
        double sumLengthApertureCubed = 0.0;  // P
        double sumLengthAperture = 0.0;       // Q
        for (std::int32_t first = 0; first < counts[k]; first += batch) {
            const int size = counts[k] - first < batch ? static_cast<int>(counts[k] - first) : batch;
            // Lengths and apertures are lognormal, each drawn with a fresh
            // distribution whose second deviate is dropped.
            // The exponentials of a batch's deviates are taken together.
            if (lengthFixed) {
                for (int i = 0; i < size; ++i) lengths[i] = fixedLengthValue;
            } else {
                for (int i = 0; i < size; ++i) deviates[i] = NormalDistribution{lengthMean, lengthSigma}(lengthEngine);
                portmath::expArray(deviates, lengths, static_cast<std::size_t>(size));
            }
            if (apertureFixed) {
                for (int i = 0; i < size; ++i) apertures[i] = fixedApertureValue * scale;
            } else {
                for (int i = 0; i < size; ++i) {
                    deviates[i] = NormalDistribution{apertureMean, apertureSigma}(apertureEngine);
                }
                portmath::expArray(deviates, apertures, static_cast<std::size_t>(size));
                for (int i = 0; i < size; ++i) apertures[i] = apertures[i] * scale;
            }
            const double* b = apertures;
            if (stressOn) {
                for (int i = 0; i < size; ++i) strikes[i] = drawStrike(strikeDistribution, strikeEngine, strikeMean);
                stressedApertures(apertures, strikes, size, stress, stressed);
                b = stressed;
            }
            for (int i = 0; i < size; ++i) {
                sumLengthApertureCubed = b[i] * (b[i] * b[i]) * lengths[i] + sumLengthApertureCubed;
                sumLengthAperture = b[i] * lengths[i] + sumLengthAperture;
            }
        }
        const double area = cellArea[k];
        // Not positive, or not a number: a cell without area holds no
        // fracture field (its NaN area also gave it a count of 0).
        if (!(area > 0.0)) {
            permeability[k] = 0.0;
            porosity[k] = 0.0;
        } else {
            porosity[k] = sumLengthAperture / area;
            permeability[k] = sumLengthApertureCubed / (area * 12.0) * squareMetresToMillidarcies;
        }
    }

    double* count = out + countOutput;
    for (int k = 0; k < cellCount; ++k) {
        count[k] = static_cast<double>(counts[k]);
    }

    *status = 0;
}

}  // namespace crackgrid
