// Tests of portmath: every function against stored exact values, the
// special arguments of C99 Annex F, and the array loops of each instruction
// set against the scalar functions, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "portmath/portmath.h"

namespace {

// The scalar functions are checked first, against stored references with an error bound in ulp and
// against a table of special cases. They then serve as the reference for the array functions,
// which must match them bit for bit on each available instruction set. The array tests draw their
// inputs from arrayArguments, whose fixed seed makes a failure repeatable. They count the
// differences but print only the first few, and a final check on the count decides the result.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN, where == does the
// opposite in both cases.
std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

enum class F { exp, log, log10, pow, sin, cos, tan };

// rounded and rest together hold the exact value to more digits than one double can, which is what
// lets ulpError resolve fractions of an ulp. y matters only for pow.
struct Reference {
    F function;
    double x;
    double y;
    double rounded;  // the exact value rounded to the nearest double
    double rest;     // the exact value minus `rounded`
};

// The included text supplies initialisers in the field order of Reference, so the fields cannot be
// reordered on their own.
const Reference references[] = {
#include "portmath/reference_values.inc"
};

double evaluate(F f, double x, double y) {
    switch (f) {
        case F::exp: return portmath::exp(x);
        case F::log: return portmath::log(x);
        case F::log10: return portmath::log10(x);
        case F::pow: return portmath::pow(x, y);
        case F::sin: return portmath::sin(x);
        case F::cos: return portmath::cos(x);
        case F::tan: return portmath::tan(x);
    }
    // Reached only for a value that is no enumerator. The NaN then fails the bound, since no
    // comparison with it holds.
    return nan;
}

// Distance of `got` from the exact value in units of the last place of
// the correctly rounded result (subnormal results: of 2^-1074).
double ulpError(double got, const Reference& r) {
    // Subtracting equal infinities would give NaN, so an infinite result is either exactly right
    // or infinitely wrong.
    if (std::isinf(r.rounded)) return got == r.rounded ? 0.0 : inf;
    int exponent = 0;
    std::frexp(r.rounded, &exponent);
    // frexp puts the fraction in [0.5, 1), so 1.0 has exponent 1 and its ulp is 2^(1 - 53) =
    // 2^-52. The lower limit is the spacing of the subnormals.
    const double ulp = std::ldexp(1.0, std::max(exponent - 53, -1074));
    // The order matters: got and rounded are close, so their difference loses nothing, while
    // rounded + rest would just round back to rounded. A result one ulp too high with a rest of
    // 0.3 ulp has an error of 0.7.
    return std::fabs((got - r.rounded) - r.rest) / ulp;
}

// Rounding alone can cost 0.5 ulp, so a bound of 0.52 leaves 0.02 for the errors of the
// computation itself.
TEST(Accuracy, WithinBoundOfTheExactValues) {
    // Largest error allowed per function, in ulp.
    const std::map<F, std::pair<std::string, double>> bounds = {
        {F::exp, {"exp", 0.52}}, {F::log, {"log", 0.52}}, {F::log10, {"log10", 0.52}}, {F::pow, {"pow", 0.52}},
        {F::sin, {"sin", 0.52}}, {F::cos, {"cos", 0.52}}, {F::tan, {"tan", 0.52}},
    };
    std::map<F, double> worst;
    std::map<F, int> notRounded;
    std::map<F, int> count;
    for (const Reference& r : references) {
        const double got = evaluate(r.function, r.x, r.y);
        const double error = ulpError(got, r);
        EXPECT_LE(error, bounds.at(r.function).second)
            << bounds.at(r.function).first << "(" << std::hexfloat << r.x << ", " << r.y << ") = " << got
            << ", exact " << r.rounded << " + " << r.rest << std::defaultfloat;
        // With a NaN error std::max keeps the old maximum, so the summary does not show it; the
        // check above has already failed by then.
        worst[r.function] = std::max(worst[r.function], error);
        // Adds 1 when the result is not the nearest double. This is reported but does not fail the
        // test.
        notRounded[r.function] += got != r.rounded;
        ++count[r.function];
    }
    // worst has entries only for functions that occur in the references, so a function without any
    // prints no line.
    for (const auto& [f, w] : worst) {
        std::printf("%-6s %5d values, largest error %.4f ulp, %d not correctly rounded\n",
                    bounds.at(f).first.c_str(), count[f], w, notRounded[f]);
    }
}

TEST(Accuracy, SinCosGivesTheBitsOfSinAndCos) {
    for (const Reference& r : references) {
        if (r.function != F::sin) continue;
        double s;
        double c;
        portmath::sinCos(r.x, s, c);
        EXPECT_EQ(bitsOf(s), bitsOf(portmath::sin(r.x))) << std::hexfloat << r.x;
        EXPECT_EQ(bitsOf(c), bitsOf(portmath::cos(r.x))) << std::hexfloat << r.x;
    }
    // These arguments take the early exit of sinCos, for magnitudes below 2^-27 and non-finite
    // values, which the reduction never sees.
    for (double x : {0.0, -0.0, 1e-300, inf, nan}) {
        double s;
        double c;
        portmath::sinCos(x, s, c);
        EXPECT_EQ(bitsOf(s), bitsOf(portmath::sin(x)));
        // For inf and nan the cosine may be any NaN; the sine must match in its bits even then.
        EXPECT_TRUE(bitsOf(c) == bitsOf(portmath::cos(x)) || std::isnan(c));
    }
}

// Results whose bits are fixed: Annex F of C99 and exact cases.
TEST(SpecialArguments, GiveTheExactResults) {
    // Several cases sit on the edges of branches in scalar.cpp. 710 and -746 equal the cut-offs of
    // expOutside, whose comparisons are strict, so neither returns early there. An exponent of
    // 2^63 skips the logarithm in powMagnitude: y log x would be about -2^63 * 2^-53 = -1024, far
    // below the underflow limit, hence 0. 2^53 + 2 is large enough for parityOf to call it even
    // without looking at its bits.
    const struct {
        const char* name;
        double got;
        double expected;
    } cases[] = {
        {"pow(nan, 0)", portmath::pow(nan, 0.0), 1.0},
        {"pow(1, nan)", portmath::pow(1.0, nan), 1.0},
        {"pow(2, nan)", portmath::pow(2.0, nan), nan},
        {"pow(nan, 1)", portmath::pow(nan, 1.0), nan},
        {"pow(-1, inf)", portmath::pow(-1.0, inf), 1.0},
        {"pow(0.5, inf)", portmath::pow(0.5, inf), 0.0},
        {"pow(0.5, -inf)", portmath::pow(0.5, -inf), inf},
        {"pow(-2, inf)", portmath::pow(-2.0, inf), inf},
        {"pow(2, -inf)", portmath::pow(2.0, -inf), 0.0},
        {"pow(+0, -3)", portmath::pow(0.0, -3.0), inf},
        {"pow(-0, -3)", portmath::pow(-0.0, -3.0), -inf},
        {"pow(-0, -2)", portmath::pow(-0.0, -2.0), inf},
        {"pow(-0, -0.5)", portmath::pow(-0.0, -0.5), inf},
        {"pow(-0, 3)", portmath::pow(-0.0, 3.0), -0.0},
        {"pow(-0, 2.5)", portmath::pow(-0.0, 2.5), 0.0},
        {"pow(0, -inf)", portmath::pow(0.0, -inf), inf},
        {"pow(-inf, -3)", portmath::pow(-inf, -3.0), -0.0},
        {"pow(-inf, -2)", portmath::pow(-inf, -2.0), 0.0},
        {"pow(-inf, 3)", portmath::pow(-inf, 3.0), -inf},
        {"pow(-inf, 0.5)", portmath::pow(-inf, 0.5), inf},
        {"pow(inf, -1)", portmath::pow(inf, -1.0), 0.0},
        {"pow(inf, 1e-300)", portmath::pow(inf, 1e-300), inf},
        {"pow(-8, 1/3)", portmath::pow(-8.0, 1.0 / 3.0), nan},
        {"pow(-2, 3)", portmath::pow(-2.0, 3.0), -8.0},
        {"pow(-2, 2^60)", portmath::pow(-2.0, 0x1p60), inf},
        {"pow(-0.5, 2^53 + 2)", portmath::pow(-0.5, 0x1p53 + 2.0), 0.0},
        {"pow(1 - 2^-53, 2^63)", portmath::pow(1.0 - 0x1p-53, 0x1p63), 0.0},
        {"pow(2, 1024)", portmath::pow(2.0, 1024.0), inf},
        {"pow(2, -1074)", portmath::pow(2.0, -1074.0), 0x1p-1074},
        {"pow(2, -1075)", portmath::pow(2.0, -1075.0), 0.0},
        {"pow(2^-1074, 0.5)", portmath::pow(0x1p-1074, 0.5), 0x1p-537},
        {"pow(10, 308)", portmath::pow(10.0, 308.0), 1e308},
        {"pow(3, 2)", portmath::pow(3.0, 2.0), 9.0},
        {"pow(0.25, 0.5)", portmath::pow(0.25, 0.5), 0.5},
        {"exp(0)", portmath::exp(0.0), 1.0},
        {"exp(-0)", portmath::exp(-0.0), 1.0},
        {"exp(inf)", portmath::exp(inf), inf},
        {"exp(-inf)", portmath::exp(-inf), 0.0},
        {"exp(nan)", portmath::exp(nan), nan},
        {"exp(710)", portmath::exp(710.0), inf},
        {"exp(-746)", portmath::exp(-746.0), 0.0},
        {"log(1)", portmath::log(1.0), 0.0},
        {"log(0)", portmath::log(0.0), -inf},
        {"log(-0)", portmath::log(-0.0), -inf},
        {"log(-1)", portmath::log(-1.0), nan},
        {"log(inf)", portmath::log(inf), inf},
        {"log(-inf)", portmath::log(-inf), nan},
        {"log(nan)", portmath::log(nan), nan},
        {"log10(1000)", portmath::log10(1000.0), 3.0},
        {"log10(0)", portmath::log10(0.0), -inf},
        {"sin(-0)", portmath::sin(-0.0), -0.0},
        {"sin(inf)", portmath::sin(inf), nan},
        {"cos(nan)", portmath::cos(nan), nan},
        {"cos(0)", portmath::cos(0.0), 1.0},
        {"tan(-0)", portmath::tan(-0.0), -0.0},
        {"tan(-inf)", portmath::tan(-inf), nan},
    };
    for (const auto& c : cases) {
        // Any NaN will do where one is expected, since == could not match it. Everything else is
        // compared by bits, so pow(-0, 3) must give -0.0 and pow(-0, 2.5) must give 0.0.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.name << " = " << c.got;
        } else {
            EXPECT_EQ(bitsOf(c.got), bitsOf(c.expected)) << c.name << " = " << std::hexfloat << c.got;
        }
    }
}

// Arguments for the array loops: the plug-ins' kind (bases in (0, 1],
// exponents of a few units), every special class, results that overflow and
// underflow, mixed at random so that special elements sit in every position
// of a vector.
void arrayArguments(std::vector<double>& x, std::vector<double>& y) {
    std::mt19937_64 engine(77);
    // The draws below take engine() % 12, which must stay equal to the length of this list. -0.0
    // is listed twice and so comes up twice as often.
    const double unusual[] = {0.0, -0.0, inf, -inf, nan, -1.0, -2.5, 1.0, 0x1p-1070, 1e300, 1e-300, -0.0};
    // The remainder is 3 for vectors of four or eight elements and 1 for two, so the leftover
    // elements at the end are tested too.
    const std::size_t n = 200003;  // not a multiple of any vector width
    x.resize(n);
    y.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The top 53 bits times 2^-53 give a multiple of 2^-53 in [0, 1), without rounding.
        const double u = static_cast<double>(engine() >> 11) * 0x1p-53;
        const double v = static_cast<double>(engine() >> 11) * 0x1p-53;
        // One kind steers both arguments: 0 makes x unusual and 1 makes y unusual, so an unusual
        // value drawn for one meets an ordinary value of the other.
        const unsigned kind = static_cast<unsigned>(engine() % 16);
        // Kinds 1 to 7 keep x in [0, 1); 8 to 15 scale it by 2^-200 to 2^199. With u = 0.5 and the
        // largest scale x is 2^198, and y = 10 then gives 2^1980, which overflows.
        x[i] = kind == 0 ? unusual[engine() % 12] : kind < 8 ? u : std::ldexp(u, static_cast<int>(engine() % 400) - 200);
        // Kind 2 gives whole exponents from -20 to 19: v = 0.26 gives floor(-9.6) = -10. The other
        // ordinary exponents lie in [-12, 12).
        y[i] = kind == 1 ? unusual[engine() % 12] : kind == 2 ? std::floor(v * 40 - 20) : v * 24 - 12;
    }
}

constexpr portmath::Isa instructionSets[] = {portmath::Isa::sse2, portmath::Isa::avx2, portmath::Isa::avx512};

const char* isaName(portmath::Isa isa) {
    return isa == portmath::Isa::sse2 ? "SSE2" : isa == portmath::Isa::avx2 ? "AVX2" : "AVX-512";
}

TEST(ArrayLoops, EveryInstructionSetGivesTheScalarBits) {
    std::vector<double> x;
    std::vector<double> y;
    arrayArguments(x, y);
    // Arguments for exp, sinCos and tan. The second loop below overwrites indices 97 to 194000,
    // within the 200003 elements; as 97 is 1 more than a multiple of 8, successive ones fall in
    // successive positions of an eight-element vector.
    std::vector<double> scaled(y.size());
    // Ordinary exponents in [-12, 12) become arguments in [-840, 840), past the overflow of exp
    // near 709.8 and its underflow near -745.
    for (std::size_t i = 0; i < y.size(); ++i) scaled[i] = y[i] * 70.0;  // exp over its whole range
    // Near multiples of pi/2, where the short reduction of the trigonometric
    // kernels is not accurate enough and the full one takes over.
    for (std::size_t k = 1; k <= 2000; ++k) scaled[97 * k] = static_cast<double>(k) * 1.5707963267948966;
    std::vector<double> scalarPow(x.size());
    std::vector<double> scalarExp(x.size());
    // These results do not depend on the instruction set, so they are computed once, before the
    // loop over the sets.
    for (std::size_t i = 0; i < x.size(); ++i) {
        scalarPow[i] = portmath::pow(x[i], y[i]);
        scalarExp[i] = portmath::exp(scaled[i]);
    }
    for (const portmath::Isa isa : instructionSets) {
        const char* name = isaName(isa);
        // A missing set is skipped without failing, so a pass says nothing about the sets named in
        // these messages.
        if (!portmath::isaAvailable(isa)) {
            std::printf("%s not available here: not compared\n", name);
            continue;
        }
        // The calls below reuse this buffer in turn, so each result must be compared before the
        // next call overwrites it.
        std::vector<double> out(x.size());
        portmath::powArray(isa, x.data(), y.data(), out.data(), x.size());
        // One count serves all five functions of a set, while the print limit rises from 5 to 10
        // to 15. After 12 wrong powers, 5 are printed, no exp failure is, and at most 3 of the
        // later functions' are.
        std::size_t differences = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // The count goes up only when the bits differ, because && skips the right side
            // otherwise; it keeps rising after the printing stops.
            if (bitsOf(out[i]) != bitsOf(scalarPow[i]) && differences++ < 5) {
                ADD_FAILURE() << name << " pow(" << std::hexfloat << x[i] << ", " << y[i] << ") = " << out[i]
                              << ", scalar " << scalarPow[i];
            }
        }
        portmath::expArray(isa, scaled.data(), out.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (bitsOf(out[i]) != bitsOf(scalarExp[i]) && differences++ < 10) {
                ADD_FAILURE() << name << " exp(" << std::hexfloat << scaled[i] << ") = " << out[i] << ", scalar "
                              << scalarExp[i];
            }
        }
        std::vector<double> second(x.size());
        portmath::sinCosArray(isa, scaled.data(), out.data(), second.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            double sine;
            double cosine;
            portmath::sinCos(scaled[i], sine, cosine);
            // A wrong sine, a wrong cosine or both count as one difference.
            if ((bitsOf(out[i]) != bitsOf(sine) || bitsOf(second[i]) != bitsOf(cosine)) && differences++ < 15) {
                ADD_FAILURE() << name << " sinCos(" << std::hexfloat << scaled[i] << ") = " << out[i] << ", "
                              << second[i] << ", scalar " << sine << ", " << cosine;
            }
        }
        portmath::tanArray(isa, scaled.data(), out.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = portmath::tan(scaled[i]);
            if (bitsOf(out[i]) != bitsOf(expected) && differences++ < 15) {
                ADD_FAILURE() << name << " tan(" << std::hexfloat << scaled[i] << ") = " << out[i] << ", scalar "
                              << expected;
            }
        }
        // Takes x rather than scaled, so the logarithm meets zeros, negative numbers, a subnormal,
        // infinities and NaN.
        portmath::log10Array(isa, x.data(), out.data(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double expected = portmath::log10(x[i]);
            // NaN results are compared by bits as well, so the array code must produce the same
            // sign and payload as the scalar code.
            if (bitsOf(out[i]) != bitsOf(expected) && differences++ < 15) {
                ADD_FAILURE() << name << " log10(" << std::hexfloat << x[i] << ") = " << out[i] << ", scalar "
                              << expected;
            }
        }
        EXPECT_EQ(differences, 0u) << name;
    }
}

TEST(ArrayLoops, PowersOfOneBaseGiveTheScalarBits) {
    std::vector<double> x;
    std::vector<double> unused;
    // Only x is used, but y has to be generated with it because both come from the same sequence
    // of draws.
    arrayArguments(x, unused);
    // Exponent sets of one to three: the plug-ins' kind, integers, zero, and
    // exponents outside the kernel's range, alone and beside ordinary ones.
    const std::vector<std::vector<double>> exponentSets = {
        {0.5},           {-2.0, 3.0},        {1.0 / 3.0, 3.857, 5.857}, {0.0, -0.0, 1.0},
        {12.0, -12.0},   {nan, 2.0},         {inf, 0.5, -inf},          {0x1p63, 1.5},
        {-0x1p70, 0.25}, {700.0, -700.0, 1e-300},
    };
    for (const portmath::Isa isa : instructionSets) {
        if (!portmath::isaAvailable(isa)) continue;
        for (const std::vector<double>& y : exponentSets) {
            // Each exponent gets its own buffer, separate from x, as powsOfBase requires.
            std::vector<std::vector<double>> out(y.size(), std::vector<double>(x.size()));
            // Holds three pointers, so no exponent set above may be longer; entries past the end
            // of a shorter set stay null.
            double* outputs[portmath::maxSharedExponents] = {};
            for (std::size_t j = 0; j < y.size(); ++j) outputs[j] = out[j].data();
            portmath::powsOfBase(isa, x.data(), y.data(), y.size(), outputs, x.size());
            // Starts again for each exponent set, so each set can print its own first five
            // failures.
            std::size_t differences = 0;
            for (std::size_t j = 0; j < y.size(); ++j) {
                for (std::size_t i = 0; i < x.size(); ++i) {
                    // Each power is checked against a separate pow call, so sharing the logarithm
                    // must not change a single bit, even beside an exponent such as NaN or 2^63.
                    const double expected = portmath::pow(x[i], y[j]);
                    if (bitsOf(out[j][i]) != bitsOf(expected) && differences++ < 5) {
                        ADD_FAILURE() << isaName(isa) << " pow(" << std::hexfloat << x[i] << ", " << y[j]
                                      << ") = " << out[j][i] << ", scalar " << expected;
                    }
                }
            }
            EXPECT_EQ(differences, 0u) << isaName(isa) << ", " << y.size() << " exponents";
        }
    }
}

}  // namespace
