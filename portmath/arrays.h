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

namespace portmath::detail::PORTMATH_ISA {

namespace {
constexpr std::size_t blockSize = 256;
}

void powArray(const double* __restrict x, const double* __restrict y, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        const double* __restrict by = y + first;
        double* __restrict bo = out + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bool covered;
            bo[i] = powKernel(bx[i], by[i], covered);
            // Combined without && so that no branch breaks the vector loop.
            const unsigned inside = static_cast<unsigned>(logInRange(bx[i])) &
                                    static_cast<unsigned>(exponentInRange(by[i])) & static_cast<unsigned>(covered);
            const std::uint64_t s = inside != 0 ? 0u : 1u;
            special[i] = s;
            anySpecial |= s;
        }
        if (anySpecial == 0) continue;
        for (std::size_t i = 0; i < count; ++i) {
            if (special[i] != 0) bo[i] = portmath::pow(bx[i], by[i]);
        }
    }
}

void expArray(const double* __restrict x, double* __restrict out, std::size_t n) {
    for (std::size_t first = 0; first < n; first += blockSize) {
        const std::size_t count = n - first < blockSize ? n - first : blockSize;
        const double* __restrict bx = x + first;
        double* __restrict bo = out + first;
        std::uint64_t special[blockSize];
        std::uint64_t anySpecial = 0;
        for (std::size_t i = 0; i < count; ++i) {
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

}  // namespace portmath::detail::PORTMATH_ISA
