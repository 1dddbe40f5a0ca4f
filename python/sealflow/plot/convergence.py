"""convergence.png: the running mean and P90 (or the target's probability)
of the final cumulative CO2 as realizations are added, with their 95%
intervals.
"""
import numpy as np
from matplotlib.figure import Figure

from .base import _count, describe, _final_co2, PHASE_COLOUR, Z95


def order_statistic_interval(n, p=0.9):
    """The ranks of the distribution-free 95% interval of a quantile.

    X(l) to X(u) of n sorted values: l the largest rank with
    B(l - 1; n, p) <= 0.025, u the smallest with B(u - 1; n, p) >= 0.975
    (binomial B), as the driver's statistics.

    Parameters
    ----------
    n : int
        How many values.
    p : float, default 0.9
        The quantile.

    Returns
    -------
    tuple of int or None
        The 1-based ranks (l, u); None where n is too small for such ranks.
    """
    k = np.arange(n + 1)
    logfact = np.concatenate([[0.0], np.cumsum(np.log(np.arange(1, n + 1)))])
    cdf = np.cumsum(np.exp(logfact[n] - logfact[k] - logfact[n - k] + k * np.log(p) + (n - k) * np.log1p(-p)))
    # cdf[j] = B(j; n, p): rank r needs B(r - 1) = cdf[r - 1].
    lows = np.flatnonzero(cdf[:n] <= 0.025) + 1
    highs = np.flatnonzero(cdf[:n] >= 0.975) + 1
    if not lows.size or not highs.size:
        return None
    return int(lows.max()), int(highs.min())


def _fewest_for_p90():
    """The fewest realizations whose order statistics bound a P90 at 95%."""
    return next(n for n in range(1, 1000) if order_statistic_interval(n) is not None)


def running_statistics(values, points=200):
    """The running mean and P90 of values in their order, with their 95%
    intervals.

    Parameters
    ----------
    values : array_like
        The values, in the order they are added.
    points : int, default 200
        About how many counts to evaluate at.

    Returns
    -------
    counts : numpy.ndarray
        The counts n, from 1 to the number of values.
    running : dict of numpy.ndarray
        Over the first n values: "mean" with "mean_low" and "mean_high"
        (+-1.96 standard errors), "p90" (linear interpolation) with "p90_low"
        and "p90_high" (order statistics, order_statistic_interval); nan
        where n is too small.
    """
    values = np.asarray(values, dtype=np.float64)
    counts = np.unique(np.linspace(1, values.size, min(points, values.size)).round().astype(int))
    out = {name: np.full(counts.size, np.nan) for name in ("mean", "mean_low", "mean_high", "p90", "p90_low",
                                                          "p90_high")}
    for i, n in enumerate(counts):
        head = np.sort(values[:n])
        mean = head.mean()
        out["mean"][i] = mean
        if n > 1:
            se = head.std(ddof=1) / np.sqrt(n)
            out["mean_low"][i], out["mean_high"][i] = mean - Z95 * se, mean + Z95 * se
        out["p90"][i] = np.percentile(head, 90)
        ranks = order_statistic_interval(int(n))
        if ranks is not None:
            out["p90_low"][i], out["p90_high"][i] = head[ranks[0] - 1], head[ranks[1] - 1]
    return counts, out


def target_threshold(study):
    """The CO2 threshold a study's target is set on.

    The target is the error of the probability of exceeding it, when the
    study stops at a target error (``run.target_relative_error``) with
    ``run.target = "exceedance"``: the
    first of ``thresholds.co2_tonnes``, else the first ``co2_fraction`` of
    ``thresholds.injected_co2_tonnes``, as the driver takes it.

    Parameters
    ----------
    study : Study
        The study's results.

    Returns
    -------
    float or None
        The threshold (t); None for any other study.
    """
    run = (study.scenario or {}).get("run") or {}
    if not run.get("target_relative_error") or run.get("target") != "exceedance":
        return None
    thresholds = (study.scenario or {}).get("thresholds") or {}
    tonnes, fractions = thresholds.get("co2_tonnes"), thresholds.get("co2_fraction")
    if tonnes is not None:
        return float(np.atleast_1d(tonnes)[0])
    if fractions is not None and thresholds.get("injected_co2_tonnes"):
        return float(np.atleast_1d(fractions)[0]) * float(thresholds["injected_co2_tonnes"])
    return None


def wilson_interval(successes, trials):
    """The Wilson 95% score interval of a binomial proportion, as
    exceedance.csv has it (Wilson 1927).

    Parameters
    ----------
    successes : int or array_like
        The number of successes.
    trials : int or array_like
        The number of trials.

    Returns
    -------
    tuple
        (low, high) of the interval.
    """
    successes, trials = np.asarray(successes, dtype=np.float64), np.asarray(trials, dtype=np.float64)
    p = successes / trials
    z2 = Z95 * Z95
    centre = (p + z2 / (2 * trials)) / (1 + z2 / trials)
    half = Z95 / (1 + z2 / trials) * np.sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials))
    low = np.where(successes == 0, 0.0, np.maximum(0.0, centre - half))
    high = np.where(successes == trials, 1.0, np.minimum(1.0, centre + half))
    return low, high


def running_exceedance(values, threshold, points=200):
    """The running estimate of an exceedance probability over the
    realizations in their order.

    Parameters
    ----------
    values : array_like
        The realizations' values, in the order they were run.
    threshold : float
        The value to exceed.
    points : int
        About how many steps of n to return.

    Returns
    -------
    counts : numpy.ndarray
        The counts n, at about `points` steps.
    running : dict
        Of numpy arrays over the counts: "probability", the fraction of
        the first n values above `threshold`, and "probability_low",
        "probability_high" its Wilson 95% interval.
    """
    values = np.asarray(values, dtype=np.float64)
    counts = np.unique(np.linspace(1, values.size, min(points, values.size)).round().astype(int))
    above = np.cumsum(values > threshold)[counts - 1]
    low, high = wilson_interval(above, counts)
    return counts, {"probability": above / counts, "probability_low": low, "probability_high": high}


def _target_note(study):
    """What the study's target was and what it reached, or ""."""
    target = study.target
    if not target:
        return ""
    return (f"target: relative standard error of {target.get('of')} under {target.get('relative_error'):g}; "
            f"{target.get('reached'):.3g} after {study.held_realizations} realizations, "
            f"{'met' if target.get('met') else 'not met'}")


def _running_panel(ax, counts, value, low, high, label, how, logarithmic, ylabel):
    """One panel of the convergence figure: the running `value` with its
    95% band; returns the note for its title."""
    known = np.isfinite(low) & np.isfinite(high)
    shown = np.concatenate([value, low[known], high[known]])
    note = ""
    if logarithmic:
        # Heavy tails span decades: on a log axis the narrowing of the band
        # reads at every count.  The axis reaches a decade below the lowest
        # running value; an interval's lower end below that (0 t or less
        # for the mean of a few realizations) is drawn on the bottom edge.
        floor = value.min() / 10
        if (low[known] < floor).any():
            note = f"\nthe band is cut at the bottom edge ({floor:.2g} t) where the interval reaches below"
        low = np.where(known, np.maximum(low, floor), np.nan)
    ax.fill_between(counts, low, high, color=PHASE_COLOUR["co2"], alpha=0.18, linewidth=0,
                    label=f"95% interval ({how})")
    ax.plot(counts, value, color=PHASE_COLOUR["co2"], linewidth=2, label=f"running {label}")
    ax.axhline(value[-1], color="0.4", linestyle=":", linewidth=1, label=f"{label} of all {counts[-1]}")
    if logarithmic:
        ax.set_yscale("log")
        ax.set_ylim(floor, shown.max() * 4)
    else:
        spread = shown.max() - shown.min()
        ax.set_ylim(min(shown.min(), 0) - 0.05 * spread, shown.max() + 0.25 * (spread or 1))
    ax.set_xlim(0, counts[-1] * 1.01)
    ax.set_xlabel("realizations included (in realization order)")
    ax.set_ylabel(ylabel)
    ax.legend(loc="upper right", fontsize=8)
    ax.grid(True, which="major", alpha=0.35)
    ax.grid(True, which="minor", alpha=0.1)
    return note


def convergence_figure(study):
    """The running mean and P90 of the final cumulative CO2 against the
    number of realizations, in realization order, each with its 95%
    interval (the mean's from its standard error, the P90's between order
    statistics, distribution-free): where the curves flatten and the bands
    narrow, more realizations change little.  A study that stops at a
    target on the probability of exceeding a CO2 threshold shows that
    probability, with its Wilson interval, in place of the P90; a study
    with a target says what it was and what it reached.  The curves are
    over the realizations the statistics are over (of a Saltelli design
    its A and B rows), and their last values are those of statistics.csv
    and exceedance.csv.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure
    """
    final = _final_co2(study).sort_index()
    final = final[study.independent(final.index.to_numpy())]
    counts, running = running_statistics(final.to_numpy())
    threshold = target_threshold(study)
    fig = Figure(figsize=(13, 5.2), layout="constrained")
    axes = fig.subplots(1, 2)
    at = f"at {study.end_time:g} years"
    panels = [(axes[0], "mean", "mean", "\u00b11.96 standard errors")]
    if threshold is None:
        panels.append((axes[1], "p90", "P90", "order statistics, distribution-free"))
    for ax, name, label, how in panels:
        value, low, high = running[name], running[f"{name}_low"], running[f"{name}_high"]
        known = np.isfinite(low) & np.isfinite(high)
        if known.any() and value[-1] != 0:
            note = (f"at {final.size}: {label} {value[-1]:.3g} t, 95% interval {low[-1]:.3g} to {high[-1]:.3g} t "
                    f"(about \u00b1{50 * (high[-1] - low[-1]) / abs(value[-1]):.0f}%)")
        else:
            note = f"no 95% interval of the {label} from {_count(final.size)}"
        if name == "p90" and not known.all():
            note += f"\nits interval needs at least {_fewest_for_p90()} realizations"
        note += _running_panel(ax, counts, value, low, high, label, how, bool((value > 0).all()),
                               f"{label} of the cumulative CO$_2$ {at} (t)")
        aim = ", the target's quantity" if name == "mean" and study.target and threshold is None else ""
        ax.set_title(f"running {label} of the final CO$_2${aim}\n{note}", fontsize=10)
    if threshold is not None:
        ex_counts, ex = running_exceedance(final.to_numpy(), threshold)
        value = ex["probability"]
        note = (f"at {final.size}: {value[-1]:.3g}, 95% interval {ex['probability_low'][-1]:.3g} to "
                f"{ex['probability_high'][-1]:.3g}")
        _running_panel(axes[1], ex_counts, value, ex["probability_low"], ex["probability_high"], "probability",
                       "Wilson score", False, f"probability of more than {threshold:g} t of CO$_2$ {at}")
        axes[1].set_title(f"running probability of CO$_2$ above {threshold:g} t, the target's quantity\n{note}",
                          fontsize=10)
    target = _target_note(study)
    fig.suptitle(f"Has the study settled? The final cumulative CO$_2$ as realizations are added\n{describe(study)}"
                 + (f"\n{target}" if target else ""), fontsize=12)
    return fig
