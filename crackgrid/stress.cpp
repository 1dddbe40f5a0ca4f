/*
 * Turns a fracture's sampled aperture into its aperture under stress, either one fracture at a
 * time or in batches. Both paths find the normal stress from the stress ellipse, subtract the pore
 * pressure, apply the closure factor and then, for models 1 and 3, multiply by a dilation factor.
 * They share the scalar helpers for ellipse, closure and shear dilation, and the batch must keep
 * the same order of arithmetic to match the single result bit for bit.
 */
#include "crackgrid/stress.h"

#include <cmath>
#include <cstddef>

#include "portmath/portmath.h"

namespace crackgrid {

namespace {

// The ellipse radius from the sine s and cosine c of psi.
double ellipseRadius(double s1, double s2, double s, double c) {
    // With s1 = 30 and s2 = 20, psi = 0 gives 600 / 20 = 30 and psi = 90 degrees gives 600 / 30 =
    // 20.
    return s1 * s2 / std::sqrt(s2 * s2 * (c * c) + s1 * s1 * (s * s));
}

// stressEllipseRadius for every angle of psiDegrees.
void ellipseRadii(double s1, double s2, const double* psiDegrees, int count, double* radius) {
    constexpr int n = maxFracturesPerBatch;
    const std::size_t size = static_cast<std::size_t>(count);
    double psi[n] = {};
    for (int i = 0; i < count; ++i) psi[i] = psiDegrees[i] * degreesToRadians;
    double sine[n];
    double cosine[n];
    portmath::sinCosArray(psi, sine, cosine, size);
    for (int i = 0; i < count; ++i) radius[i] = ellipseRadius(s1, s2, sine[i], cosine[i]);
}

}  // namespace

double stressEllipseRadius(double s1, double s2, double psiDegrees) {
    const double psi = psiDegrees * degreesToRadians;
    double s;
    double c;
    portmath::sinCos(psi, s, c);
    return ellipseRadius(s1, s2, s, c);
}

double closureFactor(double effectiveStress, double closureLimitStress, double closureStiffness,
                     double residualApertureFraction) {
    // Written as a negation so that a not-a-number also leaves the aperture unclosed.
    if (!(effectiveStress > 0.0)) {
        return 1.0;
    }
    if (effectiveStress > closureLimitStress) {
        return residualApertureFraction;
    }
    // With limit 30, stiffness 10, residual 0.1 and stress 10, t = 40/30 * 0.9 * 10/20 = 0.6, so
    // the factor is 0.4. At stress 30, t = 0.9 and the factor meets the residual 0.1 without a
    // jump.
    const double t = (closureLimitStress + closureStiffness) / closureLimitStress * (1.0 - residualApertureFraction) *
                     (effectiveStress / (effectiveStress + closureStiffness));
    return 1.0 - t;
}

namespace {

// shearDilationFactor with s = r d2 and its power s^d4 given.
double shearDilationFromPower(double tau, double shearStrength, double d1, double s, double sPower, double d3) {
    // Stress beyond the strength counts as full mobilisation: q = 1 gives m = 1 for d1 below 1,
    // and the result is then sPower + d3.
    double q = tau / shearStrength;
    if (q > 1.0) {
        q = 1.0;
    }
    double m = (1.0 - d1) * q / (1.0 - q * d1);
    if (m > 1.0) {
        m = 1.0;
    }
    if (s <= 0.0) {
        return 1.0;
    }
    return (sPower + d3) * m * m - m + 1.0;
}

}  // namespace

double shearDilationFactor(double tau, double r, double shearStrength, double d1, double d2, double d3, double d4) {
    const double s = r * d2;
    // The 1.0 is only a filler: for s <= 0 the helper returns 1 without using the power, so pow is
    // not called there.
    return shearDilationFromPower(tau, shearStrength, d1, s, s <= 0.0 ? 1.0 : portmath::pow(s, d4), d3);
}

double stressedAperture(double aperture, double strike, const StressParameters& p) {
    const double delta = p.maxStressStrike - strike;
    // The fracture's normal lies 90 degrees from its strike. A fracture along the maximum stress
    // has delta = 0 and so carries the minimum stress.
    const double normalStress = stressEllipseRadius(p.maxHorizontalStress, p.minHorizontalStress, delta + 90.0);
    const double effectiveStress = normalStress - (p.porePressure + 0.001);
    const double closed =
        closureFactor(effectiveStress, p.closureLimitStress, p.closureStiffness, p.residualApertureFraction) *
        aperture;

    // Any model other than 1 and 3 multiplies by 1, which leaves c B as it is.
    if (p.dilationModel != 1 && p.dilationModel != 3) {
        return closed;
    }
    const double r = effectiveStress / p.jointWallStrength;
    // Keeps zero, negative and not-a-number ratios away from the division and logarithm below.
    if (!(r > 0.001)) {
        return closed;
    }
    double g;
    if (p.dilationModel == 1) {
        const double tau = stressEllipseRadius(p.maxHorizontalStress, p.minHorizontalStress, delta);
        // With r = 0.01, roughness 5 and residual angle 30, the angle is 5 * 2 + 30 = 40 degrees.
        const double angle = p.jointRoughness * portmath::log10(1.0 / r) + p.residualFrictionAngle;
        const double shearStrength = portmath::tan(angle * degreesToRadians) * effectiveStress;
        g = shearDilationFactor(tau, r, shearStrength, p.dilationShape, p.dilationStressFactor, p.dilationOffset,
                                p.dilationExponent);
    } else {
        g = p.expDilationScale * portmath::exp(r * p.expDilationRate) + p.expDilationOffset;
    }
    return closed * g;
}

void stressedApertures(const double* aperture, const double* strike, int count, const StressParameters& p,
                       double* out) {
    // The work arrays have this fixed size, so a larger count would write past their ends.
    constexpr int n = maxFracturesPerBatch;
    double delta[n] = {};
    double normalDirection[n] = {};
    for (int i = 0; i < count; ++i) {
        delta[i] = p.maxStressStrike - strike[i];
        normalDirection[i] = delta[i] + 90.0;
    }
    double effectiveStress[n];
    // The array first receives the normal stress; the next loop turns it into effective stress in
    // place.
    ellipseRadii(p.maxHorizontalStress, p.minHorizontalStress, normalDirection, count, effectiveStress);
    for (int i = 0; i < count; ++i) effectiveStress[i] = effectiveStress[i] - (p.porePressure + 0.001);
    for (int i = 0; i < count; ++i) {
        out[i] = closureFactor(effectiveStress[i], p.closureLimitStress, p.closureStiffness,
                               p.residualApertureFraction) *
                 aperture[i];
    }
    // Here out already holds the closed apertures, which are the final result for these models.
    if (p.dilationModel != 1 && p.dilationModel != 3) {
        return;
    }
    double r[n];
    for (int i = 0; i < count; ++i) r[i] = effectiveStress[i] / p.jointWallStrength;
    // The dilation factor of every fracture; only those with r above 0.001
    // take it.
    double g[n];
    if (p.dilationModel == 1) {
        double tau[n];
        ellipseRadii(p.maxHorizontalStress, p.minHorizontalStress, delta, count, tau);
        const std::size_t size = static_cast<std::size_t>(count);
        double inverse[n] = {};
        // This runs for every fracture, even where r is zero or negative; whatever follows from
        // such values is dropped by the r test in the last loop.
        for (int i = 0; i < count; ++i) inverse[i] = 1.0 / r[i];
        double logarithm[n];
        portmath::log10Array(inverse, logarithm, size);
        double angle[n] = {};
        for (int i = 0; i < count; ++i) {
            angle[i] = (p.jointRoughness * logarithm[i] + p.residualFrictionAngle) * degreesToRadians;
        }
        double shearStrength[n];
        portmath::tanArray(angle, shearStrength, size);
        for (int i = 0; i < count; ++i) shearStrength[i] = shearStrength[i] * effectiveStress[i];
        double s[n] = {};
        for (int i = 0; i < count; ++i) s[i] = r[i] * p.dilationStressFactor;
        double sPower[n];
        double* const powers[1] = {sPower};
        // One exponent is asked for, hence a single output array. Powers of s <= 0 are ignored by
        // shearDilationFromPower.
        portmath::powsOfBase(s, &p.dilationExponent, 1, powers, size);
        for (int i = 0; i < count; ++i) {
            g[i] = shearDilationFromPower(tau[i], shearStrength[i], p.dilationShape, s[i], sPower[i], p.dilationOffset);
        }
    } else {
        double scaled[n] = {};
        for (int i = 0; i < count; ++i) scaled[i] = r[i] * p.expDilationRate;
        double exponential[n];
        portmath::expArray(scaled, exponential, static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) g[i] = p.expDilationScale * exponential[i] + p.expDilationOffset;
    }
    for (int i = 0; i < count; ++i) {
        // Must stay the same strict test as in stressedAperture; a not-a-number r fails it and
        // keeps the closed aperture.
        if (r[i] > 0.001) out[i] = out[i] * g[i];
    }
}

}  // namespace crackgrid
