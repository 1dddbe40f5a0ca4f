#include "crackgrid/stress.h"

#include <cmath>

#include "portmath/portmath.h"

namespace crackgrid {

double stressEllipseRadius(double s1, double s2, double psiDegrees) {
    const double psi = psiDegrees * degreesToRadians;
    double s;
    double c;
    portmath::sinCos(psi, s, c);
    return s1 * s2 / std::sqrt(s2 * s2 * (c * c) + s1 * s1 * (s * s));
}

double closureFactor(double effectiveStress, double closureLimitStress, double closureStiffness,
                     double residualApertureFraction) {
    if (!(effectiveStress > 0.0)) {
        return 1.0;
    }
    if (effectiveStress > closureLimitStress) {
        return residualApertureFraction;
    }
    const double t = (closureLimitStress + closureStiffness) / closureLimitStress * (1.0 - residualApertureFraction) *
                     (effectiveStress / (effectiveStress + closureStiffness));
    return 1.0 - t;
}

double shearDilationFactor(double tau, double r, double shearStrength, double d1, double d2, double d3, double d4) {
    double q = tau / shearStrength;
    if (q > 1.0) {
        q = 1.0;
    }
    double m = (1.0 - d1) * q / (1.0 - q * d1);
    if (m > 1.0) {
        m = 1.0;
    }
    const double s = r * d2;
    if (s <= 0.0) {
        return 1.0;
    }
    return (portmath::pow(s, d4) + d3) * m * m - m + 1.0;
}

double stressedAperture(double aperture, double strike, const StressParameters& p) {
    const double delta = p.maxStressStrike - strike;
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
    if (!(r > 0.001)) {
        return closed;
    }
    double g;
    if (p.dilationModel == 1) {
        const double tau = stressEllipseRadius(p.maxHorizontalStress, p.minHorizontalStress, delta);
        const double angle = p.jointRoughness * portmath::log10(1.0 / r) + p.residualFrictionAngle;
        const double shearStrength = portmath::tan(angle * degreesToRadians) * effectiveStress;
        g = shearDilationFactor(tau, r, shearStrength, p.dilationShape, p.dilationStressFactor, p.dilationOffset,
                                p.dilationExponent);
    } else {
        g = p.expDilationScale * portmath::exp(r * p.expDilationRate) + p.expDilationOffset;
    }
    return closed * g;
}

}  // namespace crackgrid
