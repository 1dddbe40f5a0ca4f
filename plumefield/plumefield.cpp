#include "plumefield/plumefield.h"

#include <cmath>
#include <cstddef>

#include "portmath/portmath.h"

namespace plumefield {

double decayFactor(double x) {
    // Written as "x < 30" so that a not-a-number argument fails the test.
    return x < 30.0 ? portmath::exp(-x) : 0.0;
}

namespace {

// Cells per block of the exponentials.
constexpr int blockSize = 256;

// decayFactor of each x[i], i < n, with the exponentials of the block taken
// together by portmath's array loop (the same bits as portmath::exp).
// GCC cannot see that the first loop filled the n entries of minusX that
// expArray reads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
void decayFactors(const double* x, double* factor, int n) {
    double minusX[blockSize];
    for (int i = 0; i < n; ++i) minusX[i] = -x[i];
    portmath::expArray(minusX, factor, static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) factor[i] = x[i] < 30.0 ? factor[i] : 0.0;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

void computePlumeField(const double* in, double* out, int* status) {
    *status = 1;

    const double* activity = in;
    const double* cellX = in + cellCount;
    const double* cellY = in + 2 * cellCount;
    double* pressure = out;
    double* saturation = out + cellCount;

    const double x0 = in[injectionX];
    const double y0 = in[injectionY];
    const double pFar = in[farFieldPressure];
    const double pAmplitude = in[pressureAmplitude];
    const double pDecay = in[pressureDecayRate];
    const double sOffset = in[saturationOffset];
    const double sAmplitude = in[saturationAmplitude];
    const double sDecay = in[saturationDecayRate];
    const double radius0 = in[plumeInitialRadius];
    const double t = in[elapsedTime];

    // The rates and the start time are given per 1,000,000 units of the
    // host's time; scaled once per call.
    const double timeRate = in[pressureTimeRate] / 1000000.0;
    const double growthRate = in[plumeGrowthRate] / 1000000.0;
    const double startTime = in[plumeStartTime] * 1000000.0;

    // The time factor of the pressure, the plume's existence and its radius
    // are the same for every cell: the same operations on the same operands
    // as a per-cell evaluation, done once.
    const double timeFactor = decayFactor(t * timeRate);
    const bool plumeExists = t >= startTime;  // false when either is not a number
    const double plumeRadius = t * growthRate + radius0;

    // First pass: the distance of every cell to the injection point, kept in
    // the saturation array until the second pass overwrites it.  Apart from
    // the exponentials this is the bulk of the arithmetic, and as a loop of
    // its own it runs in vector registers (the square root is exact, so the
    // values are those of a per-cell evaluation).
    double* distance = saturation;
    for (int c = 0; c < cellCount; ++c) {
        const double dx = cellX[c] - x0;
        const double dy = cellY[c] - y0;
        distance[c] = std::sqrt(dx * dx + dy * dy);
    }

    // Second pass, a block at a time: the two distance factors of every
    // cell of the block, then the cells.
    for (int first = 0; first < cellCount; first += blockSize) {
        const int count = cellCount - first < blockSize ? cellCount - first : blockSize;
        double pressureArgument[blockSize];
        double saturationArgument[blockSize];
        for (int i = 0; i < count; ++i) {
            pressureArgument[i] = distance[first + i] * pDecay;
            saturationArgument[i] = distance[first + i] * sDecay;
        }
        double pressureFactor[blockSize];
        double saturationFactor[blockSize];
        decayFactors(pressureArgument, pressureFactor, count);
        decayFactors(saturationArgument, saturationFactor, count);
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            if (!(activity[c] > 0.01)) {
                pressure[c] = 0.2;
                saturation[c] = 0.0;
                continue;
            }
            const double r = distance[c];
            pressure[c] = pFar - (timeFactor * pAmplitude) * pressureFactor[i];

            // r <= R is false when either is not a number: no plume there.
            if (plumeExists && r <= plumeRadius) {
                saturation[c] = saturationFactor[i] * sAmplitude + sOffset;
            } else {
                saturation[c] = 0.0;
            }
        }
    }

    *status = 0;
}

}  // namespace plumefield
