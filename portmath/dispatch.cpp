// Choice of the array loops' instruction set at run time: AVX-512 where the
// processor has its foundation, DQ, BW and VL parts and the operating system
// saves the opmask and ZMM registers, else AVX2 where it saves the YMM
// registers (OSXSAVE, then the state bits of XCR0 read by xgetbv), else
// SSE2.  SEALFLOW_ISA (sse2, avx2 or avx512) in the environment, read once,
// or selectIsa picks a lower set, so that every path can be run on one
// machine.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "portmath/portmath.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace portmath {
namespace detail {
// Declares the loops that arrays.h defines once per namespace. A changed signature must be changed
// in both places. The __restrict there qualifies only the parameters themselves, which is not part
// of a function's type, so these declarations match without it.
#define PORTMATH_ARRAY_DECLARATIONS                                                                      \
    void powArray(const double* x, const double* y, double* out, std::size_t n);                        \
    void expArray(const double* x, double* out, std::size_t n);                                          \
    void log10Array(const double* x, double* out, std::size_t n);                                        \
    void sinCosArray(const double* x, double* sine, double* cosine, std::size_t n);                      \
    void tanArray(const double* x, double* out, std::size_t n);                                          \
    void powsOfBase(const double* x, const double* y, std::size_t exponents, double* const* out, std::size_t n);
namespace sse2 {
PORTMATH_ARRAY_DECLARATIONS
}
namespace avx2 {
PORTMATH_ARRAY_DECLARATIONS
}
namespace avx512 {
PORTMATH_ARRAY_DECLARATIONS
}
#undef PORTMATH_ARRAY_DECLARATIONS

namespace {

// Both flags start false, so each early return in detect leaves the SSE2 loops as the only choice.
struct Support {
    bool avx2 = false;
    bool avx512 = false;
};

// Each step depends on the one before it: the CPUID flags permit xgetbv, and the state it reads
// decides whether the extended feature flags matter. On other architectures nothing is probed and
// both flags stay false.
Support detect() {
    Support s;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    // Returns 0 when the processor does not have the requested leaf.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return s;
    constexpr unsigned osxsave = 1u << 27;
    constexpr unsigned avx = 1u << 28;
    // Must come before xgetbv, which raises an invalid-opcode fault where the operating system has
    // not enabled OSXSAVE.
    if ((ecx & osxsave) == 0 || (ecx & avx) == 0) return s;
    unsigned xcr0Low = 0;
    unsigned xcr0High = 0;
    // The 0 in ecx selects XCR0; the result comes back in edx:eax, and the bits tested here are
    // all in the low half.
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned sseAndAvxState = 0x6;
    // Bits 1 (SSE) and 2 (AVX) must both be set. Otherwise the upper halves of the YMM registers
    // would not survive a context switch, whatever the processor itself can do.
    if ((xcr0Low & sseAndAvxState) != sseAndAvxState) return s;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return s;
    constexpr unsigned avx2Flag = 1u << 5;
    s.avx2 = (ebx & avx2Flag) != 0;
    // Foundation (16), DQ (17), BW (30) and VL (31); the opmask, upper ZMM0-15
    // and ZMM16-31 state (XCR0 bits 5 to 7).
    constexpr unsigned avx512Flags = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
    constexpr unsigned zmmState = 0xe0;
    // Requires avx2 as well, so a processor reported with avx512 can also take the AVX2 loops.
    // With the feature flags present, a low half of 0xe7 passes both state tests, while 0x07
    // allows AVX2 only.
    s.avx512 = s.avx2 && (ebx & avx512Flags) == avx512Flags && (xcr0Low & zmmState) == zmmState;
#endif
    return s;
}

// Probes the processor on the first call and keeps the answer. The initialisation of a local
// static is thread-safe and also works when called during the start-up of another object file.
const Support& support() {
    static const Support s = detect();
    return s;
}

Isa best() {
    if (isaAvailable(Isa::avx512)) return Isa::avx512;
    return isaAvailable(Isa::avx2) ? Isa::avx2 : Isa::sse2;
}

// The set named by SEALFLOW_ISA where it is available, else the best one.
Isa fromEnvironment() {
    const char* name = std::getenv("SEALFLOW_ISA");
    // The comparison is exact, so an unset variable, an empty one or a spelling such as AVX2 gives
    // the best set.
    const Isa named = name == nullptr                   ? best()
                      : std::strcmp(name, "sse2") == 0   ? Isa::sse2
                      : std::strcmp(name, "avx2") == 0   ? Isa::avx2
                      : std::strcmp(name, "avx512") == 0 ? Isa::avx512
                                                         : best();
    // A known name may still ask for a set this machine does not have: avx512 on an AVX2 machine
    // ends up as avx2.
    return isaAvailable(named) ? named : best();
}

// Marks that selectIsa has not been called; nothing stores it again afterwards, so a selection can
// be replaced but not withdrawn.
constexpr int noSelection = -1;
std::atomic<int> selected{noSelection};

}  // namespace
}  // namespace detail

bool isaAvailable(Isa isa) {
    switch (isa) {
        case Isa::sse2:
            return true;
        case Isa::avx2:
            return detail::support().avx2;
        case Isa::avx512:
            return detail::support().avx512;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

// A selection made by selectIsa takes precedence over the environment, even if the environment was
// read earlier.
Isa bestIsa() {
    // Relaxed order is enough, because the integer is the whole message and no other data is
    // published with it.
    const int chosen = detail::selected.load(std::memory_order_relaxed);
    if (chosen != detail::noSelection) return static_cast<Isa>(chosen);
    // Evaluated at the first call that finds no selection; later changes to the environment have
    // no effect.
    static const Isa initial = detail::fromEnvironment();
    return initial;
}

// A set that is not available is replaced by the best one, without regard to SEALFLOW_ISA. Calls
// already running keep the set they started with.
void selectIsa(Isa isa) {
    detail::selected.store(static_cast<int>(isaAvailable(isa) ? isa : detail::best()), std::memory_order_relaxed);
}

// Steps down when the requested set is missing: avx512 falls back to AVX2, and to SSE2 where that
// is missing too. A caller may therefore pass any set without asking isaAvailable first. The five
// functions below choose in the same way.
void powArray(Isa isa, const double* x, const double* y, double* out, std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::powArray(x, y, out, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::powArray(x, y, out, n);
    } else {
        detail::sse2::powArray(x, y, out, n);
    }
}

void expArray(Isa isa, const double* x, double* out, std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::expArray(x, out, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::expArray(x, out, n);
    } else {
        detail::sse2::expArray(x, out, n);
    }
}

void log10Array(Isa isa, const double* x, double* out, std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::log10Array(x, out, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::log10Array(x, out, n);
    } else {
        detail::sse2::log10Array(x, out, n);
    }
}

void sinCosArray(Isa isa, const double* x, double* sine, double* cosine, std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::sinCosArray(x, sine, cosine, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::sinCosArray(x, sine, cosine, n);
    } else {
        detail::sse2::sinCosArray(x, sine, cosine, n);
    }
}

void tanArray(Isa isa, const double* x, double* out, std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::tanArray(x, out, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::tanArray(x, out, n);
    } else {
        detail::sse2::tanArray(x, out, n);
    }
}

void powsOfBase(Isa isa, const double* x, const double* y, std::size_t exponents, double* const* out,
                std::size_t n) {
    if (isa == Isa::avx512 && isaAvailable(Isa::avx512)) {
        detail::avx512::powsOfBase(x, y, exponents, out, n);
    } else if (isa != Isa::sse2 && isaAvailable(Isa::avx2)) {
        detail::avx2::powsOfBase(x, y, exponents, out, n);
    } else {
        detail::sse2::powsOfBase(x, y, exponents, out, n);
    }
}

// The overloads without a set ask bestIsa at each call, so a new selection applies from the next
// call on.
void powArray(const double* x, const double* y, double* out, std::size_t n) { powArray(bestIsa(), x, y, out, n); }

void expArray(const double* x, double* out, std::size_t n) { expArray(bestIsa(), x, out, n); }

void log10Array(const double* x, double* out, std::size_t n) { log10Array(bestIsa(), x, out, n); }

void sinCosArray(const double* x, double* sine, double* cosine, std::size_t n) {
    sinCosArray(bestIsa(), x, sine, cosine, n);
}

void tanArray(const double* x, double* out, std::size_t n) { tanArray(bestIsa(), x, out, n); }

void powsOfBase(const double* x, const double* y, std::size_t exponents, double* const* out, std::size_t n) {
    powsOfBase(bestIsa(), x, y, exponents, out, n);
}

}  // namespace portmath
