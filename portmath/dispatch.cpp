// Choice of the array loops' instruction set at run time: AVX2 where the
// processor has it and the operating system saves the YMM registers
// (OSXSAVE, then XCR0 bits 1 and 2 by xgetbv), SSE2 otherwise.
#include <cstddef>

#include "portmath/portmath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace portmath {
namespace detail {
#define PORTMATH_ARRAY_DECLARATIONS                                                        \
    void powArray(const double* x, const double* y, double* out, std::size_t n);          \
    void expArray(const double* x, double* out, std::size_t n);
namespace sse2 {
PORTMATH_ARRAY_DECLARATIONS
}
namespace avx2 {
PORTMATH_ARRAY_DECLARATIONS
}
#undef PORTMATH_ARRAY_DECLARATIONS

namespace {

bool detectAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned osxsave = 1u << 27;
    constexpr unsigned avx = 1u << 28;
    if ((ecx & osxsave) == 0 || (ecx & avx) == 0) return false;
    unsigned xcr0Low = 0;
    unsigned xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned sseAndAvxState = 0x6;
    if ((xcr0Low & sseAndAvxState) != sseAndAvxState) return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
    constexpr unsigned avx2 = 1u << 5;
    return (ebx & avx2) != 0;
#else
    return false;
#endif
}

}  // namespace
}  // namespace detail

bool isaAvailable(Isa isa) {
    static const bool avx2 = detail::detectAvx2();
    return isa == Isa::sse2 || avx2;
}

Isa bestIsa() { return isaAvailable(Isa::avx2) ? Isa::avx2 : Isa::sse2; }

void powArray(Isa isa, const double* x, const double* y, double* out, std::size_t n) {
    if (isa == Isa::avx2 && isaAvailable(Isa::avx2)) {
        detail::avx2::powArray(x, y, out, n);
    } else {
        detail::sse2::powArray(x, y, out, n);
    }
}

void expArray(Isa isa, const double* x, double* out, std::size_t n) {
    if (isa == Isa::avx2 && isaAvailable(Isa::avx2)) {
        detail::avx2::expArray(x, out, n);
    } else {
        detail::sse2::expArray(x, out, n);
    }
}

void powArray(const double* x, const double* y, double* out, std::size_t n) { powArray(bestIsa(), x, y, out, n); }

void expArray(const double* x, double* out, std::size_t n) { expArray(bestIsa(), x, out, n); }

}  // namespace portmath
