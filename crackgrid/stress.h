// Fracture aperture under the horizontal stress field: hyperbolic closure
// under the effective normal stress (after Bandis, Lumsden & Barton 1983,
// Int. J. Rock Mech. Min. Sci. 20(6)), down to a residual fraction, and reopening by
// shear dilation, with the shear strength of Barton & Choubey (1977, Rock
// Mechanics 10), tau_s = sigma_e tan(JRC log10(JCS / sigma_e) + phi_r).
//
// All stresses in MPa, angles in degrees.  No argument is checked: every
// comparison is written so that a not-a-number fails it.
#pragma once

namespace crackgrid {

// Degrees to radians.  This value (not pi/180 = 0.017453292519943295) is the
// one every angle of the stress law is converted with.
inline constexpr double degreesToRadians = 0.017453292519944444;

// The stress, closure, strength and dilation inputs of the stress law.
struct StressParameters {
    double maxHorizontalStress;       // S1
    double minHorizontalStress;       // S2
    double maxStressStrike;           // thetaH, degrees
    double porePressure;              // p
    double closureLimitStress;        // sigma_c: full closure at and above
    double closureStiffness;          // K in MPa (1000 times the input in GPa)
    double residualApertureFraction;  // f_r
    int dilationModel;                // 1 shear dilation, 3 exponential, other none
    double jointRoughness;            // JRC
    double jointWallStrength;         // JCS
    double residualFrictionAngle;     // phi_r, degrees
    double dilationShape;             // d1
    double dilationStressFactor;      // d2
    double dilationOffset;            // d3
    double dilationExponent;          // d4
    double expDilationScale;          // e1
    double expDilationRate;           // e2
    double expDilationOffset;         // e3
};

// Radius of the stress ellipse (semi-axis S1 along the maximum horizontal
// stress, S2 across it) in direction psi (degrees from the maximum stress):
// S1 S2 / sqrt(S2^2 cos^2 psi + S1^2 sin^2 psi).
double stressEllipseRadius(double s1, double s2, double psiDegrees);

// Hyperbolic closure: 1 for sigma_e not above 0, f_r above sigma_c, else
// 1 - ((sigma_c + K) / sigma_c) (1 - f_r) sigma_e / (sigma_e + K), which
// runs from 1 at sigma_e = 0 to f_r at sigma_e = sigma_c.
double closureFactor(double effectiveStress, double closureLimitStress, double closureStiffness,
                     double residualApertureFraction);

// Model 1 multiplier from the along-strike stress tau, the normalised stress
// r = sigma_e / JCS and the shear strength tau_s: with q = min(tau / tau_s, 1)
// and m = min((1 - d1) q / (1 - q d1), 1), s = r d2, it is 1 for s <= 0,
// else ((s^d4 + d3) m) m - m + 1.
double shearDilationFactor(double tau, double r, double shearStrength, double d1, double d2, double d3, double d4);

// The aperture under stress of a fracture with sampled aperture B and
// strike phi (degrees): closure under sigma_e = sigma_n - (p + 0.001), then
// dilation by the selected model when sigma_e / JCS exceeds 0.001.
double stressedAperture(double aperture, double strike, const StressParameters& stress);

// Fractures at a time: out[i] = stressedAperture(aperture[i], strike[i],
// stress) for i < count, bit for bit.  Each step runs over all fractures in
// a loop of its own, so that the processor overlaps the fractures' long
// chains of divisions and elementary functions.  count <= maxFracturesPerBatch.
inline constexpr int maxFracturesPerBatch = 64;
void stressedApertures(const double* aperture, const double* strike, int count, const StressParameters& stress,
                       double* out);

}  // namespace crackgrid
