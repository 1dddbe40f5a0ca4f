// Portable elementary functions: the same bits on every platform, compiler
// and instruction set, whatever the C library, the x87 control word or the
// processor's fused multiply-add.  Written with IEEE double operations only
// (no long double, no libm call), with table-driven reductions and
// extra-precise intermediate results; within about 0.51 ulp of the exact
// value (at most 1 ulp), and following C99 Annex F for special
// arguments (zeros, infinities, NaN, negative bases, subnormals, overflow and
// underflow).  errno is never set.
#pragma once

#include <cstddef>

namespace portmath {

double exp(double x);
double log(double x);
double log10(double x);
double pow(double x, double y);
double sin(double x);
double cos(double x);
double tan(double x);
// sin x and cos x from one reduction of x: the bits of sin(x) and cos(x).
void sinCos(double x, double& sine, double& cosine);

// out[i] = pow(x[i], y[i]), exp(x[i]), log10(x[i]), tan(x[i]) and
// sinCos(x[i], sine[i], cosine[i]) for i < n, the same bits
// as the scalar functions, several elements at a time on the best
// instruction set of the processor.  out must not overlap the arguments.
void powArray(const double* x, const double* y, double* out, std::size_t n);
void expArray(const double* x, double* out, std::size_t n);
void log10Array(const double* x, double* out, std::size_t n);
void tanArray(const double* x, double* out, std::size_t n);
void sinCosArray(const double* x, double* sine, double* cosine, std::size_t n);

// Powers of one base to several exponents, which share the logarithm of the
// base: out[j][i] = pow(x[i], y[j]) for i < n and j < exponents (1 to 3),
// the bits of the scalar function.  No output may overlap x.
inline constexpr std::size_t maxSharedExponents = 3;
void powsOfBase(const double* x, const double* y, std::size_t exponents, double* const* out, std::size_t n);

// The instruction sets of the array functions, for comparing them.
enum class Isa { sse2, avx2, avx512 };
// Whether the processor and the operating system support `isa` (the CPUID
// flags and the register state enabled in XCR0).
bool isaAvailable(Isa isa);
// The one the array functions above use: the best available, unless the
// environment variable SEALFLOW_ISA (sse2, avx2 or avx512, read once) or
// selectIsa names another available one.
Isa bestIsa();
// Makes the array functions use `isa` from now on (the best available set
// where `isa` is not), in every thread: for tests and benchmarks.
void selectIsa(Isa isa);
void powArray(Isa isa, const double* x, const double* y, double* out, std::size_t n);
void expArray(Isa isa, const double* x, double* out, std::size_t n);
void log10Array(Isa isa, const double* x, double* out, std::size_t n);
void tanArray(Isa isa, const double* x, double* out, std::size_t n);
void sinCosArray(Isa isa, const double* x, double* sine, double* cosine, std::size_t n);
void powsOfBase(Isa isa, const double* x, const double* y, std::size_t exponents, double* const* out,
                std::size_t n);

}  // namespace portmath
