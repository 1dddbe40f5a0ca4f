#!/usr/bin/python3
"""Independent computation of the fixed-seed values in crackgrid_test.cpp.

A plain transcription of the reference MT19937 (Matsumoto & Nishimura 1998,
init_genrand and genrand_int32), the polar method and the cell sums, in
Python floats (IEEE doubles), with the elementary functions correctly
rounded (mpmath at 200 bits), so its figures can be checked against the C++
results, whose portable functions round these arguments the same way, to
the last bit.  Run: /usr/bin/python3 reference_draws.py
"""
import math

import mpmath


class CorrectlyRounded:
    """log, exp, log10, cos, sin, tan and pow rounded to the nearest double;
    sqrt and fmod are exact in IEEE arithmetic already."""

    sqrt = staticmethod(math.sqrt)
    fmod = staticmethod(math.fmod)

    @staticmethod
    def _rounded(f, *args):
        with mpmath.workprec(200):
            return float(f(*[mpmath.mpf(a) for a in args]))

    def __getattr__(self, name):
        f = {"log": mpmath.log, "exp": mpmath.exp, "log10": mpmath.log10, "cos": mpmath.cos,
             "sin": mpmath.sin, "tan": mpmath.tan, "pow": mpmath.power}[name]
        return lambda *args: self._rounded(f, *args)


math = CorrectlyRounded()  # noqa: F811  the functions below use these


class MT19937:
    def __init__(self, seed):
        self.mt = [0] * 624
        self.mt[0] = seed & 0xFFFFFFFF
        for i in range(1, 624):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF
        self.index = 624

    def next(self):
        if self.index >= 624:
            for i in range(624):
                y = (self.mt[i] & 0x80000000) | (self.mt[(i + 1) % 624] & 0x7FFFFFFF)
                self.mt[i] = self.mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def uniform(engine):
    return engine.next() / 4294967296.0


class Normal:
    def __init__(self, mean, sd):
        self.mean, self.sd, self.saved = mean, sd, None

    def draw(self, engine):
        if self.saved is not None:
            z, self.saved = self.saved, None
        else:
            while True:
                w1 = 2.0 * uniform(engine) - 1.0
                w2 = 2.0 * uniform(engine) - 1.0
                s = w2 * w2 + w1 * w1
                if 0.0 < s < 1.0:
                    break
            f = math.sqrt(math.log(s) * -2.0 / s)
            self.saved = f * w2
            z = f * w1
        return self.sd * z + self.mean


K = 0.017453292519944444


def ellipse(s1, s2, psi):
    c, s = math.cos(psi * K), math.sin(psi * K)
    return s1 * s2 / math.sqrt(s2 * s2 * (c * c) + s1 * s1 * (s * s))


def stressed(B, phi, S1, S2, thetaH, p, sc, Kc, fr, jrc, jcs, phir, d1, d2, d3, d4):
    """Model 1 only, for the arguments used below."""
    delta = thetaH - phi
    sn = ellipse(S1, S2, delta + 90.0)
    se = sn - (p + 0.001)
    if not se > 0.0:
        c = 1.0
    elif se > sc:
        c = fr
    else:
        c = 1.0 - (sc + Kc) / sc * (1.0 - fr) * (se / (se + Kc))
    r = se / jcs
    if not r > 0.001:
        return c * B
    tau = ellipse(S1, S2, delta)
    ts = math.tan((jrc * math.log10(1.0 / r) + phir) * K) * se
    q = tau / ts
    if q > 1.0:
        q = 1.0
    m = (1.0 - d1) * q / (1.0 - q * d1)
    if m > 1.0:
        m = 1.0
    s = r * d2
    g = 1.0 if s <= 0.0 else (math.pow(s, d4) + d3) * m * m - m + 1.0
    return c * B * g


def fold(d, mean):
    if d > 180.0 or d < -180.0:
        d = math.fmod(d, 180.0)
    phi = d + mean
    return phi - 360.0 if phi > 360.0 else phi


if __name__ == "__main__":
    e = MT19937(5489)
    for _ in range(9999):
        e.next()
    print("5489, output 10000:", e.next())

    e = MT19937(2024)
    print("fresh N(0,1), seed 2024:", [repr(Normal(0.0, 1.0).draw(e)) for _ in range(3)])
    e, n = MT19937(2024), Normal(0.0, 1.0)
    print("kept N(0,1), seed 2024:", [repr(n.draw(e)) for _ in range(4)])

    # The field of crackgrid_test's FixedSeedsReproduceTheReferenceField:
    # cell 0 with 3 fractures, cell 1 with 6, stress on, model 1.
    le, ae, se = MT19937(2024), MT19937(2024), MT19937(2024)
    strike = Normal(0.0, 15.0)
    for cell, n_frac, area in ((0, 3, 10000.0), (1, 6, 20000.0)):
        P = Q = 0.0
        for _ in range(n_frac):
            L = math.exp(Normal(1.0, 0.5).draw(le))
            B = math.exp(Normal(-1.0, 0.8).draw(ae)) * 1e-4
            phi = fold(strike.draw(se), 30.0)
            b = stressed(B, phi, 30.0, 20.0, 100.0, 2.0, 40.0, 10.0, 0.25, 15.0, 50.0, 40.0, 0.5, 4.0, 0.2, 2.0)
            P = b * (b * b) * L + P
            Q = b * L + Q
        print("cell", cell, "permeability", repr(P / (area * 12.0) * 1.013249966e15), "porosity", repr(Q / area))
