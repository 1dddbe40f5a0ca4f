"""What every figure of a study shares: the line naming the study, the
phases' names and colours, the floor of a log axis, the final leakage of
each realization and the colour scale of a phase's maps.
"""
import numpy as np
import pandas as pd
from matplotlib.colors import LogNorm


Z95 = 1.959963984540054  # two-sided 95% quantile of the normal distribution
PHASE_LABEL = {"co2": "CO$_2$", "brine": "brine"}
PHASE_COLOUR = {"co2": "tab:red", "brine": "tab:blue"}
INTERVAL_COLOUR = {"co2": "darkred", "brine": "navy"}
BELOW_SCALE = "0.85"  # map cells at or below zero, off the log colour scale


def describe(study):
    """The line that says which study a figure shows: its scenario, seed,
    realizations, times and whether it is a partial merge.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    str
    """
    seed = study.seed if study.seed is not None else "unknown"
    held, total = study.held_realizations, study.total_realizations
    if study.stopped_at_target:
        at_most = (study.manifest.get("realizations") or {}).get("at_most", total)
        count = f"stopped at its target after {held} (at most {at_most})"
    elif (study.manifest or {}).get("rare_event"):
        count = f"{_count(held)} of subset simulation (at most {total})"
    else:
        count = _count(held) if total == held else f"{held} of {_count(total)}"
    if study.realizations != held:
        count += f", statistics over its {study.realizations} A and B rows"
    times = study.times
    step = times[1] - times[0] if times.size > 1 else times[0]
    partial = ", PARTIAL MERGE" if study.partial else ""
    return f"scenario: {study.name}, seed {seed}, {count}, {study.end_time:g} years in {step:g}-year steps{partial}"


def _count(n, what="realization"):
    return f"{n} {what}{'' if n == 1 else 's'}"


def _log_floor(values):
    """A lower limit for a log axis: the decade below the smallest positive
    value, or 1e-3 when none is positive."""
    positive = np.asarray(values, dtype=np.float64)
    positive = positive[np.isfinite(positive) & (positive > 0)]
    return 10.0 ** np.floor(np.log10(positive.min())) if positive.size else 1e-3


def _final_co2(study, phase="co2"):
    """Final cumulative CO2 (or `phase`, t) per realization, indexed by
    realization (one time of the series read, not all of it)."""
    return pd.Series(study.final(phase), index=pd.Index(study.series["realization"].values, name="realization"),
                     name=study.end_time)


def _phase_norm(maps, variables):
    """One log colour scale for the maps of a phase, so they compare: up to
    the largest value, over at most six decades."""
    values = np.concatenate([maps[v].to_numpy().ravel() for v in variables])
    positive = values[np.isfinite(values) & (values > 0)]
    if not positive.size:
        return LogNorm(vmin=1e-3, vmax=1.0)
    high = positive.max()
    return LogNorm(vmin=max(positive.min(), high * 1e-6), vmax=high)
