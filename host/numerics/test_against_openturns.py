"""The first-order and total Sobol indices of numerics_oracle against
OpenTURNS on the same Saltelli design and the same outputs (Ishigami).

OpenTURNS' MauntzKucherenkoSensitivityAlgorithm estimates the first-order
index with the estimator of Saltelli et al. (2010, table 2 (b)) and its
JansenSensitivityAlgorithm the total index with Jansen's (1999); both centre
the outputs on the mean of the whole design and divide by the unbiased
variance of f(A), as numerics_oracle does.  They divide the sums by N - 1
and 2N - 1 where this library divides by N and 2N, so the comparison
rescales by those exact factors.

NUMERICS_ORACLE names the oracle program (set by CTest).
"""
import math
import os
import subprocess

import pytest

ot = pytest.importorskip("openturns", reason="OpenTURNS is not installed (Debian: python3-openturns)")


def ishigami(u):
    x1, x2, x3 = (-math.pi + 2 * math.pi * v for v in u)
    return math.sin(x1) + 7 * math.sin(x2) ** 2 + 0.1 * x3 ** 4 * math.sin(x1)


def oracle(*args, stdin=None):
    program = os.environ.get("NUMERICS_ORACLE")
    if not program:
        pytest.skip("NUMERICS_ORACLE is not set (run through ctest)")
    done = subprocess.run([program, *map(str, args)], input=stdin, capture_output=True, text=True, check=True)
    return done.stdout


@pytest.mark.parametrize("base,seed", [(256, 1), (1000, 7), (4096, 2024)])
def test_indices_agree_with_openturns(base, seed):
    k = 3
    rows = [[float(v) for v in line.split(",")] for line in oracle("design", base, k, seed).splitlines()]
    assert len(rows) == base * (k + 2)
    y = [ishigami(u) for u in rows]

    # Runs come grouped by base point (A_j, B_j, A_B^(1)_j .. A_B^(k)_j);
    # OpenTURNS wants the blocks A, B, E^1 .. E^k of N rows each, E^i being
    # A with column i from B, as A_B^(i).
    group = k + 2
    order = [j * group + m for m in range(group) for j in range(base)]
    for j in range(base):
        a, b = rows[j * group], rows[j * group + 1]
        for i in range(k):
            expected = list(a)
            expected[i] = b[i]
            assert rows[j * group + 2 + i] == expected
    design = ot.Sample([rows[r] for r in order])
    outputs = ot.Sample([[y[r]] for r in order])
    first = ot.MauntzKucherenkoSensitivityAlgorithm(design, outputs, base).getFirstOrderIndices()
    total = ot.JansenSensitivityAlgorithm(design, outputs, base).getTotalOrderIndices()

    text = "".join(f"{','.join(repr(v) for v in u)},{repr(yr)}\n" for u, yr in zip(rows, y))
    printed = dict((line.split(",")[0], [float(v) for v in line.split(",")[1:]])
                   for line in oracle("indices", k, stdin=text).splitlines())
    n = base
    for i in range(k):
        assert printed["first"][i] * n / (n - 1) == pytest.approx(first[i], abs=1e-10)
        assert printed["total"][i] * 2 * n / (2 * n - 1) == pytest.approx(total[i], abs=1e-10)
