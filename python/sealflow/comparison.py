"""Two studies side by side: whether they can be compared, the keys in which
they differ, and intervals of the differences of their answers.

The difference of two exceedance probabilities gets Newcombe's hybrid
score interval (Newcombe 1998, Statistics in Medicine 17:873-890, method 10):
from each study's own Wilson interval (l, u) around its probability p,

    d = p_A - p_B,
    low  = d - sqrt((p_A - l_A)^2 + (u_B - p_B)^2),
    high = d + sqrt((u_A - p_A)^2 + (p_B - l_B)^2).

The difference of two means gets Welch's interval: with standard errors
s_A and s_B over n_A and n_B realizations,

    d +- t(0.975, nu) sqrt(s_A^2 + s_B^2),
    nu = (s_A^2 + s_B^2)^2 / (s_A^4 / (n_A - 1) + s_B^4 / (n_B - 1))

(Welch 1947, Biometrika 34:28-35; Satterthwaite 1946).

A subset-simulation study answers one question, the probability of its
rare event (a quantity above a threshold at a time), and its realizations
are no sample of the study's law.  It is compared only at that event: with
another subset study of the same event (two seeds, say), or with a plain
study's row of exceedance.csv at the same quantity, threshold and time.
Each side keeps its own interval (the lognormal one of the levels, or
Wilson's) and its coefficient of variation (Au and Beck's estimate, or the
binomial sqrt((1 - p) / (n p)) of plain Monte Carlo); whether the two
intervals overlap and the ratio of the estimates say whether they agree.
"""
import math

import numpy as np

from .study import PHASES

Z95 = 1.959963984540054


# The laws a drawn key may take, and a map's value.
LAW_NAMES = ("uniform", "loguniform", "triangular", "normal", "lognormal", "pert", "beta", "choice", "empirical",
             "map")


class NotComparable(ValueError):
    """Two studies whose answers are not of the same quantity."""


def wilson(exceeding, n, z=Z95):
    """Wilson's score interval for a proportion (Wilson 1927).

    Parameters
    ----------
    exceeding : int
        How many of the n exceed.
    n : int
        How many in all (none: nan bounds).
    z : float, default 1.96
        The normal quantile of the interval (1.96: 95%).

    Returns
    -------
    tuple of float
        (low, high) of the proportion exceeding / n.
    """
    if n <= 0:
        return math.nan, math.nan
    p = exceeding / n
    centre = (p + z * z / (2 * n)) / (1 + z * z / n)
    half = z / (1 + z * z / n) * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n))
    return max(0.0, centre - half), min(1.0, centre + half)


def newcombe(p_a, low_a, high_a, p_b, low_b, high_b):
    """The interval of the difference of two proportions from their own
    intervals (Newcombe's method 10 with Wilson intervals; Newcombe 1998).

    Parameters
    ----------
    p_a, low_a, high_a : float
        Study A's proportion and its interval.
    p_b, low_b, high_b : float
        Study B's proportion and its interval.

    Returns
    -------
    tuple of float
        (difference, low, high) of p_a - p_b.
    """
    d = p_a - p_b
    low = d - math.sqrt((p_a - low_a) ** 2 + (high_b - p_b) ** 2)
    high = d + math.sqrt((high_a - p_a) ** 2 + (p_b - low_b) ** 2)
    return d, max(-1.0, low), min(1.0, high)


def welch(mean_a, stderr_a, n_a, mean_b, stderr_b, n_b, level=0.95):
    """Welch's interval of the difference of two means.

    Parameters
    ----------
    mean_a, stderr_a, n_a : float, float, int
        Study A's mean, its standard error and its count.
    mean_b, stderr_b, n_b : float, float, int
        Study B's.
    level : float, default 0.95
        The interval's confidence level.

    Returns
    -------
    tuple of float
        (difference, low, high, degrees of freedom) of mean_a - mean_b; nan
        bounds where neither mean has a spread or a count is below 2.
    """
    from scipy.stats import t

    d = mean_a - mean_b
    va, vb = stderr_a ** 2, stderr_b ** 2
    if not (va + vb > 0) or n_a < 2 or n_b < 2:
        return d, math.nan, math.nan, math.nan
    nu = (va + vb) ** 2 / (va ** 2 / (n_a - 1) + vb ** 2 / (n_b - 1))
    half = float(t.ppf(0.5 + level / 2, nu)) * math.sqrt(va + vb)
    return d, d - half, d + half, nu


def _flatten(table, prefix=""):
    """{dotted key: value} of a parsed TOML table."""
    flat = {}
    for key, value in (table or {}).items():
        name = f"{prefix}{key}"
        if isinstance(value, dict) and not _is_law(value):
            flat.update(_flatten(value, name + "."))
        else:
            flat[name] = value
    return flat


def _is_law(value):
    """True for a value that is a distribution or a map ({ uniform = [...] },
    { map = "file" }), not a section."""
    return isinstance(value, dict) and bool(set(LAW_NAMES) & set(value))


def scenario_keys(study):
    """{dotted key: value} of the study's scenario.toml."""
    return _flatten(study.scenario)


def differing_keys(a, b):
    """[(key, value in a, value in b)] of the keys whose values differ (None
    where a scenario lacks the key), in a's order, then b's."""
    ka, kb = scenario_keys(a), scenario_keys(b)
    names = list(ka) + [k for k in kb if k not in ka]
    return [(k, ka.get(k), kb.get(k)) for k in names if ka.get(k) != kb.get(k)]


def _grid(study):
    """What fixes the seal grid: the cell size, the CRS and the origin."""
    site = (study.scenario or {}).get("site") or {}
    return {"site.cell_size": site.get("cell_size"), "site.crs": site.get("crs"), "site.origin": site.get("origin")}


def check_comparable(a, b):
    """Whether two studies answer the same questions.

    Parameters
    ----------
    a, b : Study
        The two studies.

    Raises
    ------
    NotComparable
        With the reason when they do not: another seal grid (cell size, CRS
        or origin), another span of time, or no threshold in common where
        both have thresholds; with a subset study, another rare event, or
        no row of a plain study's exceedance.csv at its event.
    """
    ga, gb = _grid(a), _grid(b)
    for key in ga:
        if ga[key] != gb[key]:
            raise NotComparable(f"the studies lie on other grids: {key} is {ga[key]!r} in {a.path} and "
                                f"{gb[key]!r} in {b.path}")
    if rare_event_row(a) is not None or rare_event_row(b) is not None:
        _check_rare_events(a, b)
        return
    if not math.isclose(a.end_time, b.end_time, rel_tol=0, abs_tol=1e-9):
        raise NotComparable(f"the studies end at other times ({a.end_time:g} years in {a.path}, {b.end_time:g} in "
                            f"{b.path}): their cumulative leakage is not the same quantity")
    if a.exceedance is not None and b.exceedance is not None and len(a.exceedance) and len(b.exceedance):
        if not threshold_pairs(a, b):
            raise NotComparable(f"the studies share no threshold: {', '.join(_threshold_names(a))} in {a.path}, "
                                f"{', '.join(_threshold_names(b))} in {b.path}")


def rare_event_row(study):
    """The row of exceedance.csv of a subset study's rare event (its
    `estimate` column says so), or None for another study."""
    table = study.exceedance
    if table is None or table.empty or "estimate" not in table.columns:
        return None
    return next(table.itertuples())


def event_name(row):
    """A threshold of exceedance.csv as a reader says it."""
    return f"{row.criterion} > {row.threshold_tonnes:g} t at {row.time_years:g} years"


def _at_event(event, table):
    """The rows of `table` (exceedance.csv) of the same quantity, criterion,
    threshold and time as the row `event`."""
    if table is None or table.empty:
        return table
    return table[(table["quantity"] == event.quantity) & (table["criterion"] == event.criterion)
                 & np.isclose(table["threshold_tonnes"], event.threshold_tonnes, rtol=1e-12, atol=0)
                 & np.isclose(table["time_years"], event.time_years, rtol=0, atol=1e-9)]


def _check_rare_events(a, b):
    """NotComparable unless a subset study meets another of the same rare
    event, or a plain study with a row of exceedance.csv at it."""
    ea, eb = rare_event_row(a), rare_event_row(b)
    if ea is not None and eb is not None:
        if not len(_at_event(ea, b.exceedance)):
            raise NotComparable(f"the subset studies are of other rare events: {event_name(ea)} in {a.path}, "
                                f"{event_name(eb)} in {b.path}")
        return
    subset, plain, event = (a, b, ea) if ea is not None else (b, a, eb)
    rows = plain.exceedance
    if rows is None or rows.empty:
        raise NotComparable(f"{plain.path} has no thresholds: a subset study compares with a plain one only at its "
                            f"rare event, {event_name(event)} in {subset.path} (give the plain study that threshold "
                            f"in [thresholds])")
    if not len(_at_event(event, rows)):
        times = ", ".join(f"{t:g}" for t in sorted(set(rows["time_years"])))
        raise NotComparable(f"{plain.path} has no threshold of the rare event of {subset.path}, "
                            f"{event_name(event)}: its exceedance.csv holds {', '.join(_threshold_names(plain))} "
                            f"at {times} years")


def _plain_side(row):
    """(probability, low, high, cov, how) of a plain study's row: Wilson's
    interval, the binomial coefficient of variation."""
    p, n = float(row.probability), int(row.realizations)
    cov = math.sqrt((1 - p) / (n * p)) if p > 0 and n > 0 else math.nan
    return (p, float(row.low), float(row.high), cov,
            f"plain Monte Carlo: {int(row.exceeding)} of {n} realizations above, Wilson 95 %")


def _subset_side(study, row):
    """(probability, low, high, cov, how) of a subset study's estimate: its
    lognormal interval, Au and Beck's coefficient of variation."""
    event = (study.manifest or {}).get("rare_event") or {}
    cov = event.get("cov")
    levels = event.get("levels")
    how = "subset simulation: " + (f"{levels} level{'s' if levels != 1 else ''}, " if levels is not None else "")
    return (float(row.probability), float(row.low), float(row.high), math.nan if cov is None else float(cov),
            how + f"{int(row.realizations)} realizations, lognormal 95 %")


def rare_event_comparison(a, b):
    """Both estimates of the rare event of a subset study, or None when
    neither study is one.

    Returns
    -------
    dict or None
        event (the row of exceedance.csv), a and b (probability, low, high,
        coefficient of variation, how it was estimated), overlap (whether
        the two 95 % intervals share a point) and ratio (A's probability
        over B's; inf where B's is 0, nan where both are).
    """
    ea, eb = rare_event_row(a), rare_event_row(b)
    if ea is None and eb is None:
        return None
    event = ea if ea is not None else eb
    sides = []
    for study, row in ((a, ea), (b, eb)):
        if row is not None:
            sides.append(_subset_side(study, row))
        else:
            sides.append(_plain_side(next(_at_event(event, study.exceedance).itertuples())))
    (pa, la, ha, *_), (pb, lb, hb, *_) = sides
    ratio = pa / pb if pb > 0 else (math.inf if pa > 0 else math.nan)
    return {"event": event, "a": sides[0], "b": sides[1], "overlap": max(la, lb) <= min(ha, hb), "ratio": ratio}


def final_exceedance_rows(study):
    """The rows of exceedance.csv at the study's end, or None when it has
    no threshold."""
    table = study.exceedance
    # A subset study's row is no count of exceedances (its `estimate` says
    # where it comes from): no Wilson or Newcombe interval applies to it.
    if table is None or table.empty or "estimate" in table.columns:
        return None
    return table[np.isclose(table["time_years"], study.end_time, rtol=0, atol=1e-9)]


def _threshold_names(study):
    rows = final_exceedance_rows(study)
    return [f"{r.quantity} > {r.threshold_tonnes:g} t" for r in rows.itertuples()] if rows is not None else []


def threshold_pairs(a, b):
    """[(row of a, row of b)] of the final exceedance rows of the thresholds
    both studies have: the same quantity, criterion and threshold."""
    ra, rb = final_exceedance_rows(a), final_exceedance_rows(b)
    if ra is None or rb is None:
        return []
    pairs = []
    for row in ra.itertuples():
        match = rb[(rb["quantity"] == row.quantity) & (rb["criterion"] == row.criterion)
                   & np.isclose(rb["threshold_tonnes"], row.threshold_tonnes, rtol=1e-12, atol=0)]
        if len(match):
            pairs.append((row, next(match.itertuples())))
    return pairs


def probability_differences(a, b):
    """[dict] per shared threshold: both probabilities with their intervals
    and Newcombe's interval of their difference."""
    out = []
    for ra, rb in threshold_pairs(a, b):
        d, low, high = newcombe(ra.probability, ra.low, ra.high, rb.probability, rb.low, rb.high)
        out.append({"quantity": ra.quantity, "criterion": ra.criterion, "threshold_tonnes": ra.threshold_tonnes,
                    "a": (ra.probability, ra.low, ra.high, ra.exceeding, ra.realizations),
                    "b": (rb.probability, rb.low, rb.high, rb.exceeding, rb.realizations),
                    "difference": (d, low, high)})
    return out


def mean_differences(a, b):
    """[dict] per phase: the final means with their standard errors and
    Welch's interval of their difference."""
    out = []
    last_a, last_b = a.statistics.iloc[-1], b.statistics.iloc[-1]
    for phase in PHASES:
        column, error = f"{phase}_mean_tonnes", f"{phase}_mean_stderr_tonnes"
        sa, sb = float(last_a.get(error, math.nan)), float(last_b.get(error, math.nan))
        ma, mb = float(last_a[column]), float(last_b[column])
        d, low, high, nu = welch(ma, sa, a.realizations, mb, sb, b.realizations)
        out.append({"phase": phase, "a": (ma, sa, a.realizations), "b": (mb, sb, b.realizations),
                    "difference": (d, low, high), "degrees_of_freedom": nu})
    return out
