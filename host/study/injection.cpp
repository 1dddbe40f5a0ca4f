/*
 * Turns a scenario's injection inputs into SI aquifer properties, evaluates an analytic plume and
 * pressure build-up around the well, and fits an exponential and a straight line to them.
 * aquiferAt fills the Aquifer, InjectionSolution derives its constants once, and at() adds what
 * depends on time in a Snapshot, which then answers for many distances. fitShape samples the same
 * solution at the times and distances given. A Snapshot points back to its solution, which must
 * outlive it.
 */
#include "host/study/injection.h"

#include <algorithm>
#include <array>
#include <boost/math/special_functions/expint.hpp>
#include <cmath>
#include <numbers>

#include "host/study/brine_salinity.h"
#include "host/study/hydrostatic.h"
#include "proptables/lookups.h"

namespace host {

namespace {

constexpr double secondsPerYear = 365.25 * 86400;
constexpr double millidarcy = 9.869233e-16;  // m2
constexpr double pi = std::numbers::pi;

// Solves the n x n system a x = b in place (Gaussian elimination with
// partial pivoting; n <= 3 here).
template <int n>
std::array<double, n> solve(std::array<std::array<double, n>, n> a, std::array<double, n> b) {
    // Forward elimination: the largest remaining entry of column c becomes the pivot, which keeps
    // the factors f at or below 1 in size and limits rounding error.
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (int k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    std::array<double, n> x{};
    for (int r = n - 1; r >= 0; --r) {
        double v = b[r];
        for (int k = r + 1; k < n; ++k) v -= a[r][k] * x[k];
        x[r] = v / a[r][r];
    }
    return x;
}

// E1(u): below 0.1 its series -gamma - ln u + sum (-1)^(n+1) u^n / (n n!)
// to the fifth power (the next term is below 3e-10 of E1 there), else
// Boost.Math's.
double exponentialIntegral(double u) {
    if (u < 0.1) {
        constexpr double gamma = 0.57721566490153286;
        // Horner form of u - u^2/4 + u^3/18 - u^4/96 + u^5/600, the divisors being n n! (3 * 6 =
        // 18). u must be above 0 for the logarithm, which brineBuildup ensures.
        return -gamma - std::log(u) + u * (1 + u * (-1.0 / 4 + u * (1.0 / 18 + u * (-1.0 / 96 + u / 600))));
    }
    return boost::math::expint(1, u);
}

// One sample for the pressure fit: distance in m, time in years and ln of the overpressure in MPa,
// so exp(c0) comes out in MPa.
struct Point {
    double r, t, logDp;
};

// Least squares of ln dP = c0 - c1 r - c2 t over the points; a coefficient
// marked held keeps the value given.
std::array<double, 3> fitLogPressure(const std::vector<Point>& points, std::array<double, 3> c,
                                     const std::array<bool, 3>& held) {
    // freeIndex packs the free coefficients to the front: with only c1 held it starts {0, 2} and n
    // = 2, and the normal equations fill just the top-left 2 x 2 of a.
    std::array<int, 3> freeIndex{};
    int n = 0;
    for (int i = 0; i < 3; ++i)
        if (!held[i]) freeIndex[n++] = i;
    std::array<std::array<double, 3>, 3> a{};
    std::array<double, 3> b{};
    for (const Point& p : points) {
        const std::array<double, 3> x = {1.0, -p.r, -p.t};
        // Held terms move to the known side, so the free ones are fitted to what is left.
        double target = p.logDp;
        for (int i = 0; i < 3; ++i)
            if (held[i]) target -= c[i] * x[i];
        for (int i = 0; i < n; ++i) {
            b[i] += x[freeIndex[i]] * target;
            for (int j = 0; j < n; ++j) a[i][j] += x[freeIndex[i]] * x[freeIndex[j]];
        }
    }
    if (n == 3) {
        const auto x = solve<3>(a, b);
        for (int i = 0; i < 3; ++i) c[freeIndex[i]] = x[i];
    } else if (n == 2) {
        const auto x = solve<2>({{{a[0][0], a[0][1]}, {a[1][0], a[1][1]}}}, {b[0], b[1]});
        for (int i = 0; i < 2; ++i) c[freeIndex[i]] = x[i];
    } else {
        // Only the intercept is free here, as fitPressureCoefficients holds slopes alone: the sum
        // of the targets over the number of points, their mean.
        c[freeIndex[0]] = b[0] / a[0][0];
    }
    return c;
}

}  // namespace

Aquifer aquiferAt(const InjectionInputs& in, double pressure, double temperature, double salinityPpm) {
    Aquifer a;
    a.massRate = in.rateMtPerYear * 1e9 / secondsPerYear;
    a.permeability = in.permeabilityMd * millidarcy;
    a.thickness = in.thicknessM;
    a.porosity = in.porosity;
    a.poreCompressibility = in.compressibilityPerMPa * 1e-6;
    a.residualBrine = in.residualBrine;
    proptables::lookupCo2DensityViscosity(pressure, temperature, a.co2Density, a.co2Viscosity);
    const double m = naclMolality(salinityPpm);
    a.brineDensity = proptables::lookupBrineDensity(salinityPpm, temperature, pressure);
    a.brineViscosity = proptables::lookupBrineViscosity(m, temperature, pressure);
    // The lower side stops at 0.2 MPa: 12.1 MPa gives 11.1 to 13.1, but 0.5 MPa gives 0.2 to 1.5,
    // so the slope divides by high - low rather than by 2.
    const double low = std::max(pressure - 1.0, 0.2), high = pressure + 1.0;
    const double dRho = proptables::lookupBrineDensity(salinityPpm, temperature, high) -
                        proptables::lookupBrineDensity(salinityPpm, temperature, low);
    // A table slope below 0 counts as incompressible; a negative compressibility could make the
    // argument of E1 negative.
    a.brineCompressibility = std::max(dRho / ((high - low) * 1e6 * a.brineDensity), 0.0);
    return a;
}

InjectionSolution::InjectionSolution(const Aquifer& aquifer) : a_(aquifer) {
    volumeRate_ = a_.massRate / a_.co2Density;
    lambda_ = a_.brineViscosity / a_.co2Viscosity;
    storage_ = a_.porosity * (1 - a_.residualBrine) * a_.thickness;
}

double InjectionSolution::plumeRadius(double years) const {
    if (!(years > 0)) return 0;
    return std::sqrt(lambda_ * volumeRate_ * years * secondsPerYear / (pi * storage_));
}

double InjectionSolution::co2Thickness(double r, double years) const { return at(years).co2Thickness(r); }

double InjectionSolution::saturation(double r, double years) const { return at(years).saturation(r); }

double InjectionSolution::overpressure(double r, double years) const { return at(years).overpressure(r); }

InjectionSolution::Snapshot InjectionSolution::at(double years) const {
    Snapshot n;
    n.s_ = this;
    // At or before the start the zeros of a fresh Snapshot stay, and its methods read them as no
    // plume and no build-up.
    if (!(years > 0)) return n;
    const double k = a_.permeability, muw = a_.brineViscosity;
    const double ct = a_.poreCompressibility + a_.brineCompressibility;
    n.seconds_ = years * secondsPerYear;
    n.tip_ = plumeRadius(years);
    n.inner_ = n.tip_ / lambda_;  // r_min = r_max / lambda
    n.co2Saturation_ = 1 - a_.residualBrine;
    n.lineSource_ = volumeRate_ * muw / (4 * pi * k * a_.thickness);
    n.diffusion_ = a_.porosity * ct * muw / (4 * k * n.seconds_);
    // Comes last: brineBuildup reads lineSource_ and diffusion_, set just above.
    n.tipBuildup_ = n.brineBuildup(n.tip_);
    return n;
}

double InjectionSolution::Snapshot::co2Thickness(double r) const {
    if (!(r < tip_)) return 0;
    // sqrt(lambda V / (pi phi' B r^2)) = r_max / r
    const double h = (tip_ / std::max(r, 1e-9) - 1) / (s_->lambda_ - 1);
    // With lambda 10 and the tip at 1000 m, h at 500 m is (2 - 1) / 9, about 0.11 of the
    // thickness. Inside r_min h passes 1, and the clamp keeps the CO2 within the aquifer.
    return s_->a_.thickness * std::clamp(h, 0.0, 1.0);
}

double InjectionSolution::Snapshot::brineBuildup(double r) const {
    const double u = r * r * diffusion_;
    if (u > 700) return 0;  // E1 below 1e-300
    // The floor keeps the logarithm in E1 finite at r = 0.
    return lineSource_ * exponentialIntegral(std::max(u, 1e-300));
}

double InjectionSolution::Snapshot::overpressure(double r) const {
    if (!(seconds_ > 0)) return 0;
    const Aquifer& a = s_->a_;
    const double kB = a.permeability * a.thickness, q = s_->volumeRate_;
    double dp;
    if (r >= tip_) {
        dp = brineBuildup(r);
    } else {
        // Inside r_min the linear term stays at its inner-edge value and the logarithm adds to it
        // from 0, so the build-up is continuous at both edges. The 1 mm floor keeps it finite at
        // the well axis.
        dp = tipBuildup_ + q * a.brineViscosity * (tip_ - std::max(r, inner_)) / (2 * pi * kB * tip_);
        if (r < inner_) dp += q * a.co2Viscosity / (2 * pi * kB) * std::log(inner_ / std::max(r, 1e-3));
    }
    dp += (a.brineDensity - a.co2Density) * standardGravity * co2Thickness(r);
    return dp * 1e-6;
}

std::vector<double> representativeDistances(std::vector<double> distances) {
    constexpr std::size_t quantiles = 256;
    if (distances.size() <= quantiles) return distances;
    std::sort(distances.begin(), distances.end());
    std::vector<double> q(quantiles);
    // Takes the middle of each of 256 equal slices: 1000 sorted distances give indices 1 to 998.
    // The sort acts on the function's own copy.
    for (std::size_t i = 0; i < quantiles; ++i) q[i] = distances[(2 * i + 1) * distances.size() / (2 * quantiles)];
    return q;
}

namespace {

// The solution's log overpressure at every time and distance where it is
// positive: the points the pressure formula is fitted to.
std::vector<Point> pressurePoints(const InjectionSolution& solution, const std::vector<double>& times,
                                  const std::vector<double>& distances) {
    std::vector<Point> points;
    points.reserve(times.size() * distances.size());
    for (double t : times) {
        const InjectionSolution::Snapshot now = solution.at(t);
        // Points without positive pressure are dropped, as they have no logarithm; far from the
        // well brineBuildup returns exactly 0.
        for (double r : distances)
            if (const double dp = now.overpressure(r); dp > 0) points.push_back({r, t, std::log(dp)});
    }
    return points;
}

// ln dp = c0 - c1 r - c2 t fitted to the points, a decay rate that comes out
// slower than the longest decay held there and the others fitted again.
std::array<double, 3> fitPressureCoefficients(const std::vector<Point>& points) {
    // With no points these start values are returned, so 1 / c[1] and 1 / c[2] in fitPressure stay
    // finite.
    std::array<double, 3> c{0.0, 1.0 / longestDecayLength, 1.0 / longestDecayTime};
    std::array<bool, 3> held{false, false, false};
    if (points.empty()) return c;
    c = fitLogPressure(points, c, held);
    // Holding one rate can push the other under its limit in the refit, so a second round looks
    // again; with two rates to hold, no third is needed. Pressure that rises with time gives a
    // negative c[2], held at 1e-6 per year.
    for (int round = 0; round < 2; ++round) {
        if (c[2] < 1.0 / longestDecayTime) {
            held[2] = true;
            c[2] = 1.0 / longestDecayTime;
        }
        if (c[1] < 1.0 / longestDecayLength) {
            held[1] = true;
            c[1] = 1.0 / longestDecayLength;
        }
        c = fitLogPressure(points, c, held);
    }
    return c;
}

// Root mean square of (formula - solution) / solution over the points.
double pressureResidual(const std::vector<Point>& points, const std::array<double, 3>& c) {
    double sum = 0;
    for (const Point& p : points) {
        const double e = std::exp(c[0] - c[1] * p.r - c[2] * p.t) / std::exp(p.logDp) - 1;
        sum += e * e;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

void fitPressure(const InjectionSolution& solution, const std::vector<double>& times,
                 const std::vector<double>& distances, ShapeFit& fit) {
    const std::vector<Point> points = pressurePoints(solution, times, distances);
    const std::array<double, 3> c = fitPressureCoefficients(points);
    if (!points.empty()) fit.pressureResidual = pressureResidual(points, c);
    fit.pressureBuildup = std::exp(c[0]);
    fit.pressureDecayLength = 1.0 / c[1];
    fit.pressureDecayTime = 1.0 / c[2];
}

// The plume radius as r0 + g t: g the least-squares slope over the times
// (not below 0), r0 the least offset that keeps the line above the radius
// at every time.
void fitPlumeRadius(const InjectionSolution& solution, const std::vector<double>& times, ShapeFit& fit) {
    double st = 0, sr = 0, stt = 0, str = 0;
    const double n = static_cast<double>(times.size());
    for (double t : times) {
        const double r = solution.plumeRadius(t);
        st += t;
        sr += r;
        stt += t * t;
        str += t * r;
    }
    const double denominator = n * stt - st * st;
    // With a single time the denominator is 0 and the line goes through the origin: 300 m at 5
    // years gives 60 m a year.
    double g = denominator > 0 ? (n * str - st * sr) / denominator : (st > 0 ? sr / st : 0.0);
    g = std::max(g, 0.0);
    double r0 = 0;
    // Radii of 100, 200 and 300 m at 1, 4 and 9 years give g = 24.5 and offsets 75.5, 102 and
    // 79.6, so r0 is 102 where least squares alone would give 85.7.
    for (double t : times) r0 = std::max(r0, solution.plumeRadius(t) - g * t);
    double sum = 0;
    for (double t : times) {
        const double r = solution.plumeRadius(t);
        const double e = r > 0 ? (r0 + g * t) / r - 1 : 0.0;
        sum += e * e;
    }
    fit.plumeInitialRadius = r0;
    fit.plumeGrowthRate = g;
    fit.radiusResidual = std::sqrt(sum / n);
}

}  // namespace

ShapeFit fitShape(const InjectionSolution& solution, const std::vector<double>& times,
                  const std::vector<double>& distances) {
    ShapeFit fit;
    fitPressure(solution, times, distances, fit);
    fitPlumeRadius(solution, times, fit);
    fit.plumeSaturation = 1 - solution.aquifer().residualBrine;
    return fit;
}

}  // namespace host
