"""Each law a key may follow, drawn 20,000 times by the driver (through its
own inverse distribution functions, law_draws), against scipy's
distribution of the same parameters: the Kolmogorov-Smirnov distance stays
under 0.01 and no draw leaves the law's bounds or truncation."""
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from scipy import stats

DRAWS = 20000
Z90 = stats.norm.ppf(0.9)


def truncated(law, low, high):
    """The distribution function of `law` conditioned on [low, high]."""
    f_low, f_high = law.cdf(low), law.cdf(high)
    return lambda x: np.clip((law.cdf(x) - f_low) / (f_high - f_low), 0, 1)


def pert(a, b, c):
    return stats.beta(1 + 4 * (b - a) / (c - a), 1 + 4 * (c - b) / (c - a), loc=a, scale=c - a)


EMPIRICAL = [2.0, 0.5, 1.5, 1.0, 3.5, 0.8]
# (name, key, TOML law, cdf, (low, high) a draw must stay within)
CASES = [
    ("uniform", "two_phase.entry_pressure", "{ uniform = [0.5, 4] }", stats.uniform(0.5, 3.5).cdf, (0.5, 4)),
    ("loguniform", "permeability.mean", "{ loguniform = [1e-5, 1e-2] }", stats.loguniform(1e-5, 1e-2).cdf,
     (1e-5, 1e-2)),
    ("triangular", "two_phase.entry_pressure", "{ triangular = [0.5, 1, 4] }",
     stats.triang((1 - 0.5) / 3.5, loc=0.5, scale=3.5).cdf, (0.5, 4)),
    ("normal", "site.surface_temperature", "{ normal = [15, 2] }", stats.norm(15, 2).cdf, (-5, 40)),
    ("normal_p10_p90", "site.surface_temperature", "{ normal = { p10 = 10, p90 = 14 } }",
     stats.norm(12, 2 / Z90).cdf, (-5, 40)),
    ("normal_truncated", "permeability.porosity", "{ normal = [0.1, 0.02], truncate = [0.02, 0.2] }",
     truncated(stats.norm(0.1, 0.02), 0.02, 0.2), (0.02, 0.2)),
    ("normal_truncated_one_tail", "permeability.porosity", "{ normal = [0.03, 0.05], truncate = [0, 1] }",
     truncated(stats.norm(0.03, 0.05), 0, 1), (0, 1)),
    ("lognormal", "permeability.mean", "{ lognormal = [1e-4, 3] }", stats.lognorm(np.log(3), scale=1e-4).cdf,
     (0, 1e5)),
    ("lognormal_p10_p90", "permeability.mean", "{ lognormal = { p10 = 1e-5, p90 = 1e-3 } }",
     stats.lognorm(np.log(100) / (2 * Z90), scale=1e-4).cdf, (0, 1e5)),
    ("lognormal_truncated", "permeability.mean", "{ lognormal = [1e-4, 10], truncate = [1e-5, 1e-3] }",
     truncated(stats.lognorm(np.log(10), scale=1e-4), 1e-5, 1e-3), (1e-5, 1e-3)),
    ("pert", "two_phase.entry_pressure", "{ pert = [0.5, 1, 4] }", pert(0.5, 1, 4).cdf, (0.5, 4)),
    ("beta", "two_phase.entry_pressure", "{ beta = [2, 5, 0.5, 4] }", stats.beta(2, 5, loc=0.5, scale=3.5).cdf,
     (0.5, 4)),
    ("beta_truncated", "two_phase.entry_pressure", "{ beta = [2, 5, 0.5, 4], truncate = [1, 3] }",
     truncated(stats.beta(2, 5, loc=0.5, scale=3.5), 1, 3), (1, 3)),
    ("triangular_truncated", "two_phase.entry_pressure", "{ triangular = [0.5, 1, 4], truncate = [0.8, 2] }",
     truncated(stats.triang((1 - 0.5) / 3.5, loc=0.5, scale=3.5), 0.8, 2), (0.8, 2)),
    # A truncation reaching past the law's support keeps the support.
    ("uniform_truncated_past_its_end", "two_phase.entry_pressure", "{ uniform = [1, 2], truncate = [1.2, 3] }",
     truncated(stats.uniform(1, 1), 1.2, 3), (1.2, 2)),
    # Linear between the order statistics: equal probability between
    # neighbouring sorted values, scipy's histogram law with those edges.
    ("empirical", "two_phase.entry_pressure", f"{{ empirical = {EMPIRICAL} }}",
     stats.rv_histogram((np.ones(len(EMPIRICAL) - 1), np.sort(EMPIRICAL)), density=False).cdf, (0.5, 3.5)),
    ("empirical_discrete", "two_phase.entry_pressure", f"{{ empirical = {EMPIRICAL}, discrete = true }}",
     stats.rv_discrete(values=(np.sort(EMPIRICAL), np.full(len(EMPIRICAL), 1 / len(EMPIRICAL)))).cdf, (0.5, 3.5)),
    ("choice", "two_phase.entry_pressure", "{ choice = [0.5, 1, 2], weights = [0.2, 0.5, 0.3] }",
     stats.rv_discrete(values=([0.5, 1, 2], [0.2, 0.5, 0.3])).cdf, (0.5, 2)),
    ("choice_of_models", "two_phase.model",
     "{ choice = [\"brooks-corey\", \"van-genuchten\"], weights = [0.7, 0.3] }",
     stats.rv_discrete(values=([2, 3], [0.7, 0.3])).cdf, (2, 3)),
]


def ks_distance(x, cdf):
    """sup |F_n - F| over the draws, from both sides of every step (exact
    for a continuous F; for a discrete F at its atoms)."""
    x = np.sort(x)
    n = x.size
    values = np.unique(x)
    f = cdf(values)
    below = np.searchsorted(x, values, side="left") / n   # F_n just below each value
    at = np.searchsorted(x, values, side="right") / n     # F_n at each value
    f_below = cdf(np.nextafter(values, -np.inf))
    return max(np.abs(at - f).max(), np.abs(below - f_below).max())


def draws(tmp_path, key, law, sampling):
    section, name = key.split(".")
    scenario = tmp_path / "s.toml"
    scenario.write_text(f"[run]\nrealizations = {DRAWS}\nsampling = \"{sampling}\"\nseed = 11\n"
                        f"[{section}]\n{name} = {law}\n")
    out = subprocess.run([os.environ["LAW_DRAWS"], str(scenario), key], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return np.array([float(v) for v in out.stdout.split()])


@pytest.mark.parametrize("sampling", ["random", "latin-hypercube", "sobol"])
@pytest.mark.parametrize("name,key,law,cdf,bounds", CASES, ids=[c[0] for c in CASES])
def test_draws_follow_the_law(tmp_path, name, key, law, cdf, bounds, sampling):
    x = draws(tmp_path, key, law, sampling)
    assert x.size == DRAWS
    distance = ks_distance(x, cdf)
    print(f"{name} {sampling}: KS distance {distance:.5f}")
    assert distance < 0.01
    assert x.min() >= bounds[0] and x.max() <= bounds[1]
