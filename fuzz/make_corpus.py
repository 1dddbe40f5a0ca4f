#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets: fuzz/corpus/<plug-in>/<name>.

Each seed is a byte string in the format of fuzz/fuzz_case.h: a method byte,
then ops that fill the input array.  Ordinary seeds describe a plausible
call (realistic fields and parameters); hostile seeds take one of them and
put in the values a sampler or a typing error can produce.  The guard-page
test replays every seed, so a crash the fuzzer finds later is kept by
adding its input here (or copying the file into the corpus folder).

    /usr/bin/python3 fuzz/make_corpus.py          rewrite the corpus
    /usr/bin/python3 fuzz/make_corpus.py --check  fail if it differs from the files
"""
import argparse
import pathlib
import struct
import sys

# Op kinds and method choices of fuzz_case.h.
SET_SCALAR, FILL, SET_CELL, SET_RUN, RAMP, GRID, SCATTER, ENVIRONMENT, LIMIT = range(9)
METHODS = [0, 2, 3, 99, 4, 98, 100, -1, -2**31, 2**31 - 1, 5, 97, 101, -99, 1 << 16, 1]
MISSING_BRINE, MISSING_INPUT, MISSING_RESULTS = 1, 2, 4
NAN, INF = float("nan"), float("inf")


def value(v):
    """A raw double (tag 192), exact whatever the value."""
    return bytes([192]) + struct.pack("<d", v)


class Seed:
    def __init__(self, method=1):
        self.data = bytearray([0 if method == 1 else 0xF0 + METHODS.index(method)])

    def scalar(self, index, v):
        self.data += bytes([SET_SCALAR, index]) + value(v)
        return self

    def fill(self, array, v):
        self.data += bytes([FILL, array]) + value(v)
        return self

    def cell(self, array, c, v):
        self.data += bytes([SET_CELL, array]) + struct.pack("<H", c) + value(v)
        return self

    def run(self, array, start, length_units, v):
        """Cells start .. start + 40 length_units."""
        self.data += bytes([SET_RUN, array]) + struct.pack("<H", start) + bytes([length_units]) + value(v)
        return self

    def ramp(self, array, start, step):
        self.data += bytes([RAMP, array]) + value(start) + value(step)
        return self

    def grid(self, array, rows, start, step):
        self.data += bytes([GRID, array, 1 if rows else 0]) + value(start) + value(step)
        return self

    def scatter(self, array, count, seed):
        self.data += bytes([SCATTER, array, count - 1]) + struct.pack("<I", seed)
        return self

    def missing(self, flags):
        self.data += bytes([ENVIRONMENT, flags])
        return self

    def limit(self):
        self.data += bytes([LIMIT])
        return self

    def scalars(self, values):
        for index, v in values.items():
            self.scalar(index, v)
        return self

    def copy(self):
        other = Seed()
        other.data = bytearray(self.data)
        return other


def barrierflux():
    # Nine per-cell arrays, then 28 scalars (index 0 is input 90000).
    base = {0: 30000, 1: 0.5, 2: 0.2, 3: 0.1, 4: 0.5, 5: 59.0, 6: 0.2, 7: 1, 8: 2.0, 9: 0.3,
            10: 3.0, 11: 2.0, 12: 0.5, 13: 1e-5, 14: 0.5, 15: 0.5, 16: 0, 17: 0, 18: 2.0,
            19: 3.0, 20: 2.0, 21: 1.0, 22: 2.0, 23: 2.0, 24: 1.0, 25: 2.0, 26: 1.0, 27: 0.5}

    def field(model, mode=0.0):
        s = Seed().fill(0, 1.0).grid(1, False, 0.001, 0.0005).fill(2, 50.0).grid(3, True, 35.0, 0.3)
        s.fill(4, 10000.0).fill(5, 10.0).fill(6, 0.0).grid(7, False, 11.0, 0.05).grid(8, True, 0.0, 0.009)
        s.scalars({**base, 7: model, 16: mode})
        return s

    seeds = {f"model{m}": field(m) for m in (1, 2, 3, 4)}
    seeds["ratio-top-pressure"] = field(1, 2.0).fill(5, 0.9)
    seeds["ratio-band-edges"] = field(2, 2.1).fill(5, 0.95).scalar(16, 1.9)
    seeds["inactive-checkerboard"] = field(3).grid(0, False, 0.0, 0.01).run(7, 5000, 40, 0.0)
    seeds["no-model"] = field(0).scalar(7, 4.6)
    h = {}
    h["nan-everywhere"] = field(1).fill(1, NAN).fill(2, NAN).fill(3, NAN).fill(7, NAN).scalar(0, NAN)
    h["nan-scalars"] = field(4).scalars({i: NAN for i in range(28)})
    h["infinite-pressures"] = field(2).fill(5, INF).fill(7, -INF).scalar(5, INF).scalar(6, -INF)
    h["huge-values"] = field(3).fill(1, 1e308).fill(4, 1e308).fill(7, 1e308).scalar(13, 1e-308)
    h["zero-thickness"] = field(1).fill(2, 0.0).run(2, 0, 10, -5.0)
    h["negative-area"] = field(4).fill(4, -1e4).fill(1, -1.0)
    h["saturations-out-of-range"] = field(2).grid(8, False, -2.0, 0.05).fill(6, 7.0).scalar(2, 1.5).scalar(3, -1)
    h["inverted-clamps"] = field(1).scalar(5, 0.1).scalar(6, 59.0)
    h["pressures-outside-tables"] = field(3).grid(7, False, -50.0, 3.0).scalar(5, 1e6).scalar(6, -1e6)
    h["temperatures-outside-tables"] = field(4).grid(3, True, -300.0, 8.0).scalar(0, -1e5).scalar(1, 99.0)
    h["degenerate-models"] = field(3).scalar(12, 0.0).scalar(13, 0.0).scalar(8, 0.0).scalar(18, 0.0)
    h["model-halves"] = field(1).scalar(7, 1.4999999999999998).scatter(8, 200, 7)
    h["model-huge"] = field(1).scalar(7, 1e19)
    h["scattered-extremes"] = field(2).scatter(1, 255, 1).scatter(3, 255, 2).scatter(7, 255, 3).scatter(8, 255, 4)
    return seeds, h


def crackgrid():
    # cellArea, then 33 scalars (index 0 is input 10000).
    base = {0: 1e-4, 1: 2e-4, 2: 4e-4, 3: 2.0, 4: 0.5, 5: 0.0, 6: 0.3, 7: 1e-4, 8: 30.0, 9: 10.0,
            10: 50.0, 11: 0, 12: 0, 13: 0, 14: 30.0, 15: 20.0, 16: 100.0, 17: 2.0, 18: 40.0,
            19: 0.01, 20: 0.25, 21: 0, 22: 15.0, 23: 50.0, 24: 40.0, 25: 0.5, 26: 4.0, 27: 0.2,
            28: 2.0, 29: 2.0, 30: -3.0, 31: 0.5, 32: 0.0}

    def field(**over):
        return Seed().fill(0, 10000.0).scalars({**base, **{int(k[1:]): v for k, v in over.items()}})

    seeds = {
        "random": field(),
        "fixed": field(s11=1, s12=1),
        "stress-model0": field(s13=1),
        "stress-model1": field(s13=1, s21=1),
        "stress-model3": field(s13=1, s21=3),
        "switch-halves": field(s11=0.5, s12=0.49, s13=0.5, s21=1.5),
        "uneven-areas": field().grid(0, False, 100.0, 200.0),
    }
    h = {
        "limit-uniform": field(s0=1e-3, s1=1e-3, s2=1e-3, s10=100.0).limit(),
        "limit-random-areas": field().scatter(0, 200, 11).limit(),
        "nan-densities": field(s0=NAN, s1=NAN, s2=NAN),
        "inverted-range": field(s0=4e-4, s1=2e-4, s2=1e-4),
        "mode-outside-range": field(s0=1e-4, s1=9e-4, s2=4e-4),
        "equal-densities": field(s0=2e-4, s1=2e-4, s2=2e-4),
        "zero-and-negative-areas": field().run(0, 0, 100, 0.0).run(0, 5000, 100, -1e4),
        "infinite-area-cells": field().cell(0, 17, INF).cell(0, 18, -INF).cell(0, 19, NAN),
        "huge-area-cell": field().cell(0, 9999, 1e300),
        "negative-percent": field(s10=-50.0),
        "nan-stress": field(s13=1, s21=1, s14=NAN, s17=NAN),
        "zero-stresses": field(s13=1, s21=1, s14=0.0, s15=0.0),
        "degenerate-strength": field(s13=1, s21=1, s18=0.0, s23=0.0, s25=1.0),
        "huge-log-means": field(s3=800.0, s5=800.0, s4=1e308, s6=INF),
        "nan-std-devs": field(s4=NAN, s6=NAN, s9=NAN, s13=1),
        "strike-extremes": field(s13=1, s8=1e308, s9=1e300),
        "scattered-extremes": field(s13=1, s21=1).scatter(0, 255, 5),
    }
    return seeds, h


def plumefield():
    # cellActivity, cellX, cellY, then 13 scalars (index 0 is input 30000).
    base = {0: 5000.0, 1: 5000.0, 2: 10.0, 3: -5.0, 4: 1e-3, 5: 0.1, 6: 0.1, 7: 0.5, 8: 1e-3,
            9: 1000.0, 10: 100.0, 11: 0.0, 12: 1e6}

    def field(**over):
        s = Seed().fill(0, 1.0).grid(1, False, 50.0, 100.0).grid(2, True, 50.0, 100.0)
        return s.scalars({**base, **{int(k[1:]): v for k, v in over.items()}})

    seeds = {
        "ordinary": field(),
        "before-start": field(s11=2.0),
        "cut-off-exactly": field(s0=50.0, s1=50.0, s4=0.3),
        "at-start-time": field(s11=1.0, s12=1e6),
        "inactive-rows": field().grid(0, True, 0.0, 0.0002),
    }
    h = {
        "nan-scalars": field(**{f"s{i}": NAN for i in range(13)}),
        "nan-coordinates": field().fill(1, NAN).scatter(2, 100, 9),
        "infinite-coordinates": field().fill(1, INF).fill(2, -INF),
        "negative-rates": field(s4=-1.0, s5=-1e9, s8=-1.0),
        "huge-time": field(s12=1e308, s5=1e308, s9=1e308),
        "activity-threshold": field().fill(0, 0.01).run(0, 0, 50, 0.010000000000000002),
        "scattered-extremes": field().scatter(0, 255, 1).scatter(1, 255, 2).scatter(2, 255, 3),
    }
    return seeds, h


def dissolvtab():
    def point(p, t, m):
        return Seed().scalars({0: p, 1: t, 2: m})

    seeds = {"node": point(10, 10, 0), "first-node": point(0.1, 10, 0), "last-node": point(64.8, 180, 6),
             "between": point(15.5, 45, 0.5)}
    h = {"below-axes": point(-1, 5, -0.5), "above-axes": point(1e308, 1e308, 1e308),
         "nan": point(NAN, NAN, NAN), "infinities": point(INF, -INF, INF),
         "subnormal": point(5e-324, -5e-324, 5e-324)}
    return seeds, h


def rhotab():
    def point(p, t):
        return Seed().scalars({0: p, 1: t})

    seeds = {"node": point(4, 1), "between": point(3.75, 1), "last-node": point(60, 180), "critical": point(7.4, 31)}
    h = {"below-axes": point(-1, -300), "above-axes": point(1e308, 1e308), "nan": point(NAN, 10),
         "infinities": point(-INF, INF)}
    return seeds, h


def leakwriter():
    base = {0: 10.0, 1: 0.5, 2: 100.0, 3: 1.0, 4: 10.0, 5: 10.0, 6: 12.0}

    def call(**over):
        return Seed().grid(0, False, -0.5, 0.01).scalars({**base, **{int(k[1:]): v for k, v in over.items()}})

    seeds = {"on-interval": call(), "off-interval": call(s0=15.0), "end-of-run": call(s0=12.5, s2=12.5, s5=5.0),
             "interval-below-one": call(s5=0.5), "tolerance": call(s0=9.0000002, s5=3.0)}
    h = {
        "nan-time": call(s0=NAN),
        "nan-interval": call(s5=NAN, s0=NAN, s2=NAN),
        "huge-year": call(s0=1e10, s2=1e10, s5=1e10, s6=-1e300),
        "negative-year": call(s0=-20.0, s5=10.0),
        "infinite-values": call(s0=INF, s2=INF, s5=INF).fill(0, -INF),
        "int-limits": call(s0=2147483648.0, s5=2147483647.0, s6=-2147483649.0),
        "no-brine-folder": call().missing(MISSING_BRINE),
        "no-results-folder": call().missing(MISSING_RESULTS),
        "scattered-extremes": call().scatter(0, 255, 3),
    }
    return seeds, h


def sitewriter():
    base = {0: 10000.0, 1: 8000.0, 2: 35000.4, 3: 41.27, 4: -1200.0, 5: 1.0, 6: 2.0, 7: 2.0, 8: 0.3, 9: 0.5,
            10: 1e-5, 11: 0.5, 12: 0.5, 13: 2.0, 14: 1.0, 15: 2.0, 16: 2.0, 17: 1.0, 18: 2.0, 19: 0.5,
            20: 1.0, 21: 0.1, 22: 0.2, 23: 0.5, 24: 30.0, 25: 20.0, 26: 12.04}

    def call(**over):
        return Seed().scalars({**base, **{int(k[1:]): v for k, v in over.items()}})

    seeds = {f"model{m}": call(s5=m) for m in (1, 2, 3, 4)}
    seeds["metres"] = call(s0=1000.0, s1=1000.0, s5=1.6)
    seeds["undefined-model"] = call(s5=-0.7)
    h = {"nan-everything": call(**{f"s{i}": NAN for i in range(27)}),
         "infinities": call(**{f"s{i}": (INF if i % 2 else -INF) for i in range(27)}),
         "huge-model": call(s5=1e19, s0=1e308),
         "no-input-folder": call().missing(MISSING_INPUT),
         "no-results-folder": call().missing(MISSING_RESULTS)}
    return seeds, h


def porewriter():
    def call(option=4.0, gate=0.0):
        return Seed().grid(0, False, 0.001, 0.002).grid(1, True, 0.05, 0.001).scalars({0: option, 1: gate})

    seeds = {f"option{o}": call(o) for o in (1, 2, 3, 4, 5)}
    seeds["gate-closed"] = call(gate=7.0)
    h = {"nan-everything": call(NAN, NAN).fill(0, NAN).fill(1, NAN),
         "huge-option": call(1e19, -1e19).fill(0, 1e308).fill(1, -5e-324),
         "int-limits": call(2147483648.0, -2147483649.0),
         "no-input-folder": call().missing(MISSING_INPUT),
         "scattered-extremes": call().scatter(0, 255, 4).scatter(1, 255, 5)}
    return seeds, h


def layerwriter():
    def call(option=1.0, gate=0.0):
        return Seed().grid(0, False, 25.0, 0.5).scalars({0: option, 1: gate})

    seeds = {f"option{o}": call(o) for o in (1, 2, 3.2)}
    seeds["gate-closed"] = call(gate=1.0)
    h = {"nan-everything": call(NAN, NAN).fill(0, NAN),
         "huge-option": call(-1e300, 0.9).fill(0, 1e300),
         "no-input-folder": call().missing(MISSING_INPUT),
         "no-results-folder": call().missing(MISSING_RESULTS)}
    return seeds, h


def protocol_seeds():
    """Every other method once, on an otherwise empty case."""
    return {f"method{m}".replace("-", "minus"): Seed(m) for m in METHODS[:-1]}


PLUGINS = {"barrierflux": barrierflux, "crackgrid": crackgrid, "plumefield": plumefield,
           "dissolvtab": dissolvtab, "rhotab": rhotab, "leakwriter": leakwriter, "sitewriter": sitewriter,
           "porewriter": porewriter, "layerwriter": layerwriter}


def corpus():
    files = {}
    for plugin, make in PLUGINS.items():
        ordinary, hostile = make()
        for name, seed in ordinary.items():
            files[f"{plugin}/{name}"] = bytes(seed.data)
        for name, seed in hostile.items():
            files[f"{plugin}/hostile-{name}"] = bytes(seed.data)
        for name, seed in protocol_seeds().items():
            files[f"{plugin}/{name}"] = bytes(seed.data)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare with the committed files")
    args = parser.parse_args()
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    files = corpus()
    if args.check:
        bad = [n for n, d in files.items() if not (root / n).is_file() or (root / n).read_bytes() != d]
        for n in bad:
            print(f"corpus file differs or is missing: {n}", file=sys.stderr)
        return 1 if bad else 0
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    print(f"wrote {len(files)} seeds under {root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
