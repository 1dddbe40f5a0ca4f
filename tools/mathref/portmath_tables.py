#!/usr/bin/python3
"""Writes portmath/tables.cpp: the tables and polynomial coefficients of the
portable logarithm and exponential, computed with mpmath at 200 bits.

    /usr/bin/python3 tools/mathref/portmath_tables.py [--check]

Logarithm (after Tang 1990, ACM TOMS 16(4), 378, with the reduction of
Muller, Elementary Functions, 3rd ed., ch. 6): x = 2^k z, z in [0.6875, 1.375),
split into 256 subintervals by the top eight fraction bits of the bit pattern
of x minus that of 0.6875.  Each subinterval i holds c_i, 1 / centre rounded
to 8 significant bits (so that z c_i - 1 is exact in two doubles), and
-log(c_i) as a multiple of 2^-43 (so that k log 2 - log c_i is exact) plus
the rest, so that log x = k log 2 - log c_i + log1p(z c_i - 1).  The two
subintervals next to 1 take c = 1 exactly, so that log x near 1 carries no
cancellation.

Exponential (Tang 1989, ACM TOMS 15(2), 144): exp(z) = 2^(j/128 + e) exp(r),
|r| <= log(2)/256, with 2^(j/128) as a double-double.

Sine and cosine (Tang's table method, as in Muller, ch. 6): r = k/64 + t,
|t| <= 1/128, sin r = sin(k/64) cos t + cos(k/64) sin t and so on, with
sin(k/64) and cos(k/64) as double-doubles; on |t| <= 1/128 the Taylor
polynomials of sin t and cos t to t^7 and t^6 are exact to 2^-70.

The polynomials of log and exp are Chebyshev interpolants (near-minimax) of
(log1p(r) - r + r^2/2) / r^3 and (exp(r) - 1 - r) / r^2 on their reduced
ranges; the script prints their largest relative error.
"""
import pathlib
import sys
import struct

import mpmath as mp

mp.mp.prec = 200
ROOT = pathlib.Path(__file__).resolve().parents[2]


def bits_to_double(b):
    return struct.unpack('<d', struct.pack('<Q', b & 0xFFFFFFFFFFFFFFFF))[0]


def double_to_bits(x):
    return struct.unpack('<Q', struct.pack('<d', x))[0]


def rnd(x):
    """x rounded to the nearest double."""
    return float(mp.mpf(x))


def dd(x):
    hi = rnd(x)
    return hi, rnd(x - hi)


def round_bits(x, bits):
    """x rounded to a double with at most `bits` significant bits."""
    m, e = mp.frexp(x)
    return float(mp.ldexp(mp.nint(mp.ldexp(m, bits)), e - bits))


def hexf(x):
    return float.hex(x)


def chebyshev_fit(f, a, b, degree):
    """Coefficients (power basis, rounded to doubles) of the interpolant of f
    at the Chebyshev nodes of [a, b], and its largest relative error."""
    n = degree + 1
    nodes = [(a + b) / 2 + (b - a) / 2 * mp.cos(mp.pi * (2 * k + 1) / (2 * n)) for k in range(n)]
    values = [f(t) for t in nodes]
    matrix = mp.matrix([[t ** j for j in range(n)] for t in nodes])
    coeffs = mp.lu_solve(matrix, mp.matrix(values))
    rounded = [rnd(c) for c in coeffs]
    worst = mp.mpf(0)
    for k in range(2001):
        t = a + (b - a) * k / 2000
        if t == 0:
            continue
        p = mp.mpf(0)
        for c in reversed(rounded):
            p = p * t + mp.mpf(c)
        worst = max(worst, abs(p / f(t) - 1))
    return rounded, worst


OFF = 0x3FE6000000000000  # bit pattern of 0.6875


def log_table():
    rows = []
    rmax = mp.mpf(0)
    for i in range(256):
        lo_bits = OFF + (i << 44)
        hi_bits = OFF + ((i + 1) << 44)
        z0 = mp.mpf(bits_to_double(lo_bits))
        z1 = mp.mpf(bits_to_double(hi_bits)) if i < 255 else mp.mpf(1.375)
        if i == 159 or i == 160:  # [1 - 2^-9, 1) and [1, 1 + 2^-8)
            c = 1.0
        else:
            c = round_bits(2 / (z0 + z1), 8)
        r = max(abs(z0 * c - 1), abs(z1 * c - 1))
        rmax = max(rmax, r)
        logc = -mp.log(mp.mpf(c))
        h = float(mp.nint(logc * mp.mpf(2) ** 43) / mp.mpf(2) ** 43)
        l = rnd(logc - h)
        # In the kernel's first sums |k log 2 - log c| >= |r| unless both are 0.
        assert c == 1.0 or abs(logc) > r, i
        rows.append((c, h, l))
    return rows, rmax


# Both from their Taylor series, which converge fast on the reduced ranges
# and carry no cancellation near r = 0.
def log1p_core(r):
    return mp.fsum((-1) ** (k + 1) * r ** (k - 3) / k for k in range(3, 60))


def exp_core(r):
    return mp.fsum(r ** (k - 2) / mp.factorial(k) for k in range(2, 60))


def two_over_pi_words(count):
    """The first 64 count fraction bits of 2/pi, 64 to a word, first bits first."""
    with mp.workprec(64 * count + 64):
        v = 2 / mp.pi
        return [int(mp.floor(v * mp.mpf(2) ** (64 * (k + 1)))) & 0xFFFFFFFFFFFFFFFF for k in range(count)]


def write_or_check(path, text):
    """Writes text to path, or with --check only compares them (exit 1 if they differ)."""
    if "--check" in sys.argv[1:]:
        if path.read_text() != text:
            sys.exit(f"{path} is not what the generator writes: regenerate it")
        print(f"{path.name} is current")
        return
    path.write_text(text)


def main():
    rows, rmax = log_table()
    assert bits_to_double(OFF) == 0.6875
    log_coeffs, log_err = chebyshev_fit(log1p_core, -rmax * 1.001, rmax * 1.001, 6)
    emax = mp.log(2) / 256 * mp.mpf(1.002)
    exp_coeffs, exp_err = chebyshev_fit(exp_core, -emax, emax, 4)
    ln2hi = round_bits(mp.log(2), 42)
    ln2lo = rnd(mp.log(2) - ln2hi)
    step = mp.log(2) / 128
    stephi = round_bits(step, 35)
    steplo = rnd(step - stephi)
    exp_rows = [dd(mp.mpf(2) ** (mp.mpf(j) / 128)) for j in range(128)]
    print(f"log: |r| <= {mp.nstr(rmax, 6)}, polynomial relative error {mp.nstr(log_err, 3)}")
    print(f"exp: |r| <= {mp.nstr(emax, 6)}, polynomial relative error {mp.nstr(exp_err, 3)}")

    out = []
    out.append("// Generated by tools/mathref/portmath_tables.py; do not edit.  Regenerate with\n")
    out.append("//   /usr/bin/python3 tools/mathref/portmath_tables.py\n")
    out.append("// Values from mpmath at 200 bits, rounded to the nearest double.\n")
    out.append('#include "portmath/tables.h"\n\nnamespace portmath::detail {\n\n')
    out.append(f"const double ln2Hi = {hexf(ln2hi)};  // 42 significant bits\n")
    out.append(f"const double ln2Lo = {hexf(ln2lo)};\n")
    out.append(f"const double expStepHi = {hexf(stephi)};  // log(2) / 128, 35 significant bits\n")
    out.append(f"const double expStepLo = {hexf(steplo)};\n")
    out.append(f"const double expStepsPerUnit = {hexf(rnd(128 / mp.log(2)))};\n\n")
    out.append("// (log1p(r) - r + r^2/2) / r^3 = c0 + c1 r + ... + c6 r^6\n")
    out.append("const double logPoly[7] = {" + ", ".join(hexf(c) for c in log_coeffs) + "};\n")
    out.append("// (exp(r) - 1 - r) / r^2 = c0 + c1 r + ... + c4 r^4\n")
    out.append("const double expPoly[5] = {" + ", ".join(hexf(c) for c in exp_coeffs) + "};\n\n")
    out.append("// sin(k/64) and cos(k/64) as double-doubles, k = 0 to 51\n")
    out.append("const TrigEntry trigTable[52] = {\n")
    for k in range(52):
        sh, sl = dd(mp.sin(mp.mpf(k) / 64))
        ch, cl = dd(mp.cos(mp.mpf(k) / 64))
        out.append(f"    {{{hexf(sh)}, {hexf(sl)}, {hexf(ch)}, {hexf(cl)}}},\n")
    out.append("};\n")
    hp, lp = dd(mp.pi / 2)
    out.append(f"const double halfPiHi = {hexf(hp)};\nconst double halfPiLo = {hexf(lp)};\n")
    out.append("// Fraction bits of 2/pi, 64 to a word, first bits first.\n")
    out.append("const std::uint64_t twoOverPi[20] = {\n")
    for w in two_over_pi_words(20):
        out.append(f"    0x{w:016x}u,\n")
    out.append("};\n\n")
    out.append("const LogEntry logTable[256] = {\n")
    for c, h, l in rows:
        out.append(f"    {{{hexf(c)}, {hexf(h)}, {hexf(l)}}},\n")
    out.append("};\n\nconst ExpEntry expTable[128] = {\n")
    for h, l in exp_rows:
        out.append(f"    {{{hexf(h)}, {hexf(l)}}},\n")
    out.append("};\n\n}  // namespace portmath::detail\n")
    write_or_check(ROOT / "portmath" / "tables.cpp", "".join(out))


if __name__ == "__main__":
    main()
