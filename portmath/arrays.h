// The array loops of portmath, compiled once per instruction set: the
// including file defines PORTMATH_ISA as the namespace of its set.  Each
// loop runs the branch-free kernels over a block, which the compiler turns
// into vector code, and marks the elements outside the kernels' range;
// those are then taken by the scalar functions, whose core is the same
// kernel, so every element gets the bits of the scalar function.
#include <cstddef>
#include <cstdint>

#include "portmath/kernels.h"
#include "portmath/portmath.h"
#include "portmath/trig_kernels.h"

namespace portmath::detail::PORTMATH_ISA {

namespace {
// Elements per block, and the size of the marks array on the stack. The last block may be shorter:
// n = 600 gives blocks of 256, 256 and 88.
constexpr std::size_t blockSize = 256;
}

// out[i] = x[i]^y[i]. The first pass stores a kernel value for each element, even a meaningless
// one, and the second overwrites the marked ones. The second pass reads x and y again after out
// has been written, so out must not overlap them, as __restrict promises.
void powArray(const double* __restrict x, const double* __restrict y, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        // first < n holds here, so the unsigned n - first cannot wrap.
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        const double* __restrict by = y + first;
        double* __restrict bo = out + first;
        // The marks are 64 bits wide like the doubles, so a mark and its value take vector lanes
        // of the same width.
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bool covered;
            bo[i] = powKernel(bx[i], by[i], covered);
            // Combined without && so that no branch breaks the vector loop.
            const unsigned inside = static_cast<unsigned>(logInRange(bx[i])) &
                                    static_cast<unsigned>(exponentInRange(by[i])) & static_cast<unsigned>(covered);
            // All three tests must hold. x = -2 fails the logarithm's range; x = 2 with y = 2000
            // passes both range tests, but y log x is about 1386, above 708, so covered is false.
            const std::uint64_t s = inside != 0 ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        // A block without marks skips the second pass, which branches on each element.
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] != 0) bo[i] = portmath::pow(bx[i], by[i]);
        }
    }
}

// One range test is enough, as x itself is the exponential's argument. exp(709) is still a finite
// double, but the kernel's range ends at 708, so that element goes to the scalar exp.
void expArray(const double* __restrict x, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict bo = out + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // x is the whole argument, so its low part is zero.
            bo[i] = expKernel(bx[i], 0.0);
            const std::uint64_t s = expInRange(bx[i]) ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] != 0) bo[i] = portmath::exp(bx[i]);
        }
    }
}

// Zero, subnormal, negative, infinite and NaN elements fail logInRange and are left to the scalar
// log10.
void log10Array(const double* __restrict x, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict bo = out + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bo[i] = log10Kernel(bx[i]);
            const std::uint64_t s = logInRange(bx[i]) ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] != 0) bo[i] = portmath::log10(bx[i]);
        }
    }
}

// sine and cosine must overlap neither x nor each other. The kernel reports through covered
// whether its results can be used, so x is not tested separately here.
void sinCosArray(const double* __restrict x, double* __restrict sine, double* __restrict cosine, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict bs = sine + first;
        double* __restrict bc = cosine + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bool covered;
            sinCosKernel(bx[i], bs[i], bc[i], covered);
            const std::uint64_t s = covered ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            // One mark stands for both results, so the scalar call replaces the sine and the
            // cosine together.
            if (special[i] != 0) portmath::sinCos(bx[i], bs[i], bc[i]);
        }
    }
}

// Works as sinCosArray does, with covered as the only test and a single output to replace.
void tanArray(const double* __restrict x, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict bo = out + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bool covered;
            bo[i] = tanKernel(bx[i], covered);
            const std::uint64_t s = covered ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] != 0) bo[i] = portmath::tan(bx[i]);
        }
    }
}

namespace {

// powsOfBase for a fixed number of exponents K, every one in
// exponentInRange: one logarithm per element and K exponentials.  An element
// whose base is outside the logarithm kernel's range, or one of whose
// products y log x is outside the exponential's, is taken by the scalar
// function for all K exponents.
template <std::size_t K>
void powsOfBaseFor(const double* __restrict x, const double* y, double* const* out, std::size_t n) {
    // y is not declared __restrict, so for the compiler a store to an output might change it; the
    // local copy keeps the exponents fixed through the loops.
    double exponent[K];
    for (std::size_t j = 0; j < K; ++j) exponent[j] = y[j];
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict o0 = out[0] + first;
        // out[1] is read only for K > 1. The null pointer is not used otherwise, because the
        // statements that store through it are discarded for smaller K.
        double* __restrict o1 = K > 1 ? out[1] + first : nullptr;
        double* __restrict o2 = K > 2 ? out[2] + first : nullptr;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            double logHi;
            double logLo;
            // The logarithm does not depend on the exponent, so its two parts serve all K products
            // below.
            logKernel(bx[i], logHi, logLo);
            double zHi;
            double zLo;
            scaledLog(exponent[0], logHi, logLo, zHi, zLo);
            // powsOfBase has already tested the exponents, so only the base and each product are
            // tested here.
            unsigned inside = static_cast<unsigned>(logInRange(bx[i])) & static_cast<unsigned>(expInRange(zHi));
            o0[i] = expKernel(zHi, zLo);
            if constexpr (K > 1) {
                scaledLog(exponent[1], logHi, logLo, zHi, zLo);
                inside &= static_cast<unsigned>(expInRange(zHi));
                o1[i] = expKernel(zHi, zLo);
            }
            if constexpr (K > 2) {
                scaledLog(exponent[2], logHi, logLo, zHi, zLo);
                // Failures accumulate over the exponents. For x = 10 and exponents 1, 2 and 400
                // the last product is about 921, above 708, so the element is marked and its first
                // two powers are recomputed as well.
                inside &= static_cast<unsigned>(expInRange(zHi));
                o2[i] = expKernel(zHi, zLo);
            }
            const std::uint64_t s = inside != 0 ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] == 0) continue;
            o0[i] = portmath::pow(bx[i], exponent[0]);
            if constexpr (K > 1) o1[i] = portmath::pow(bx[i], exponent[1]);
            if constexpr (K > 2) o2[i] = portmath::pow(bx[i], exponent[2]);
        }
    }
}

}  // namespace

// out[j][i] = x[i]^y[j]. The exponents are the same for all elements, so their range is tested
// once here and not inside the element loops.
void powsOfBase(const double* x, const double* y, std::size_t exponents, double* const* out, std::size_t n) {
    bool regular = true;
    for (std::size_t j = 0; j < exponents; ++j) regular = regular && exponentInRange(y[j]);
    // One exponent that is NaN or has a magnitude of 2^63 or more sends the whole call, regular
    // exponents included, to the scalar function.
    if (!regular) {
        for (std::size_t j = 0; j < exponents; ++j) {
            for (std::size_t i = 0; i < n; ++i) out[j][i] = portmath::pow(x[i], y[j]);
        }
        return;
    }
    // Turns the run-time count into a template argument, so that the vector loop carries no test
    // of it.
    switch (exponents) {
        case 1:
            powsOfBaseFor<1>(x, y, out, n);
            break;
        case 2:
            powsOfBaseFor<2>(x, y, out, n);
            break;
        case 3:
            powsOfBaseFor<3>(x, y, out, n);
            break;
        default:
            break;
    }
}

}  // namespace portmath::detail::PORTMATH_ISA
