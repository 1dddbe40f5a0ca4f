"""OpenTURNS' SubsetSampling on the limit states of subset_simulation_bench
with the same budget (N = 1000 per level, p0 = 0.1), for comparing the
spread of the estimates: the mean relative bias and the coefficient of
variation seen over the repetitions, beside the mean one it states.
Not a CI test (OpenTURNS is test-only, and the repetitions take minutes):

    python3 host/numerics/subset_against_openturns.py [repetitions=100] [block=100]
"""
import sys

import numpy as np
import openturns as ot
from scipy import stats


def linear(x):
    x = np.asarray(x)
    return (x.sum(axis=1) / np.sqrt(x.shape[1]))[:, None]


def squares(x):
    x = np.asarray(x)
    return (x * x).sum(axis=1)[:, None]


CASES = [("linear, 100 dimensions, beta 4.753", 100, linear, 4.753, stats.norm.sf(4.753)),
         ("sum of squares of 10 normals", 10, squares, stats.chi2.isf(1e-5, 10), 1e-5)]


def run(dimension, function, threshold, seed, n, block):
    ot.RandomGenerator.SetSeed(seed)
    g = ot.PythonFunction(dimension, 1, func_sample=function)
    event = ot.ThresholdEvent(ot.CompositeRandomVector(g, ot.RandomVector(ot.Normal(dimension))), ot.Greater(),
                              threshold)
    algo = ot.SubsetSampling(event)
    algo.setBlockSize(block)
    algo.setMaximumOuterSampling(n // block)
    algo.setConditionalProbability(0.1)
    algo.run()
    result = algo.getResult()
    return result.getProbabilityEstimate(), result.getCoefficientOfVariation()


def main(argv):
    repetitions = int(argv[1]) if len(argv) > 1 else 100
    block = int(argv[2]) if len(argv) > 2 else 100
    print(f"OpenTURNS {ot.__version__} SubsetSampling, {repetitions} repetitions, N = 1000 per level, block {block}")
    for name, dimension, function, threshold, exact in CASES:
        runs, failed = [], 0
        for r in range(repetitions):
            try:
                runs.append(run(dimension, function, threshold, 1 + r, 1000, block))
            except TypeError:  # OpenTURNS refuses some runs ("the variance estimate must be >= 0")
                failed += 1
        p, cov = np.array(runs).T
        ratio = p / exact
        print(f"{name:36s} exact {exact:.3e} bias {100 * (ratio.mean() - 1):+.1f}% seen cv "
              f"{ratio.std(ddof=1) / ratio.mean():.3f} stated cv {cov.mean():.3f} ({failed} runs refused)")


if __name__ == "__main__":
    main(sys.argv)
