"""sensitivity.png: what drives the final cumulative CO2, by the measure the
summary leads with and the others, and the final CO2 against the
strongest keys.
"""
import numpy as np
import pandas as pd
from matplotlib.figure import Figure

from ..study import SAMPLE_NAMED_KEYS
from .base import describe, _final_co2, _log_floor


SCATTER_INPUTS = 4
SCATTER_POINTS = 20000


def _sensitivity_rows(study, measure, output="co2"):
    """Rows of the final `output`'s `measure` in sensitivity.csv, indexed by input."""
    table = study.sensitivity
    final = table[(table["output"] == output) & np.isclose(table["time_years"], table["time_years"].max())]
    return final[final["measure"] == measure].set_index("input")


# As the driver's summary: above this share of the variance held by the
# largest 1 % of the realizations, the raw Sobol indices describe those few.
TAIL_DOMINANCE = 0.25
NO_EFFECT = "reference_without_effect"


def top_percent_share(values):
    """The share of the sum of squared deviations from the mean held by
    the largest 1 % of values (at least one).

    Parameters
    ----------
    values : array_like
        The sample.

    Returns
    -------
    float
        The share; NaN for a constant sample.
    """
    values = np.asarray(values, dtype=np.float64)
    squares = (values - values.mean()) ** 2
    if values.size < 2 or not squares.sum() > 0:
        return np.nan
    top = max(1, values.size // 100)
    largest = np.sort(values)[::-1][:top]
    return float(((largest - values.mean()) ** 2).sum() / squares.sum())


def leading_measure(study):
    """The measure the summary ranks the drivers of the final CO2 by.

    Parameters
    ----------
    study : Study
        The study's results.

    Returns
    -------
    str
        "total" (the raw Sobol totals of a whole Saltelli design whose
        variance is spread over the realizations), "spearman" (any other
        design whose rank regression explains R^2 >= 0.7 of the output's
        ranks) or "delta".
    """
    total = _sensitivity_rows(study, "total")
    if total.empty:
        r2 = _sensitivity_rows(study, "r_squared")["value"]
        return "spearman" if len(r2) and float(r2.iloc[0]) >= 0.7 else "delta"
    share = top_percent_share(_final_co2(study).to_numpy(dtype=np.float64))
    heavy = share > TAIL_DOMINANCE or np.nansum(total["low"].to_numpy(dtype=np.float64)) > 1
    return "delta" if heavy else "total"


def _cut_label(ax, y, value, low, high, limits):
    """Writes the value (and interval) of a bar cut at the axis at its edge."""
    text = f"{value:.2f}" + (f" [{low:.2f}, {high:.2f}]" if np.isfinite(low) and np.isfinite(high) else "")
    right = value > limits[1] or (np.isfinite(high) and high > limits[1])
    ax.text(limits[1] if right else limits[0], y, text + (" \u25b6" if right else ""), fontsize=7,
            ha="right" if right else "left", va="center", color="k", zorder=5,
            bbox=dict(boxstyle="round,pad=0.15", facecolor="white", edgecolor="0.6", alpha=0.9))


def _bars(ax, rows, offset, height, colour, label, limits):
    """Horizontal bars of rows' values with their intervals; a bar or an
    interval beyond `limits` is cut at the edge, ends in an arrow head there
    and has its value and interval written beside the edge.  Returns how
    many were cut."""
    y = np.arange(len(rows)) + offset
    values = rows["value"].to_numpy(dtype=np.float64)
    ax.barh(y, np.clip(np.nan_to_num(values), *limits), height=height, color=colour, alpha=0.8, label=label,
            zorder=3)
    low, high = rows["low"].to_numpy(dtype=np.float64), rows["high"].to_numpy(dtype=np.float64)
    cut = 0
    for yi, v, lo, hi in zip(y, values, low, high):
        if not np.isfinite(v):
            continue
        clipped_bar = v > limits[1] or v < limits[0]
        if np.isfinite(lo) and np.isfinite(hi):
            lo_c, hi_c = max(lo, limits[0]), min(hi, limits[1])
            ax.plot([lo_c, hi_c], [yi, yi], color="k", linewidth=1.1, zorder=4)
            for end, clipped, marker in ((lo_c, lo < limits[0], "<"), (hi_c, hi > limits[1], ">")):
                ax.plot([end], [yi], marker=marker if clipped else "|", color="k", markersize=6 if clipped else 7,
                        linestyle="none", zorder=4)
            clipped_bar = clipped_bar or lo < limits[0] or hi > limits[1]
        if clipped_bar:
            _cut_label(ax, yi, v, lo, hi, limits)
            cut += 1
    return cut


def _frame(ax, order, limits, title, xlabel):
    ax.set_yticks(np.arange(len(order)), order)
    ax.axvline(0, color="0.3", linewidth=0.9)
    ax.set_xlim(*limits)
    ax.set_ylim(-0.6, len(order) - 0.4)
    ax.set_title(title, fontsize=10)
    ax.set_xlabel(xlabel, fontsize=9)
    ax.grid(True, axis="x", alpha=0.35)


def _tornado(ax, rows, order, title):
    """A tornado of the Spearman correlations in `rows` with their
    intervals, in `order` (bottom first)."""
    rows = rows.reindex(order)
    values = rows["value"].to_numpy(dtype=np.float64)
    y = np.arange(len(rows))
    ax.barh(y, np.nan_to_num(values), height=0.6, color=np.where(values >= 0, "tab:red", "tab:blue"), alpha=0.8,
            zorder=3)
    low, high = rows["low"].to_numpy(dtype=np.float64), rows["high"].to_numpy(dtype=np.float64)
    known = np.isfinite(low) & np.isfinite(high) & np.isfinite(values)
    ax.errorbar(values[known], y[known], xerr=(values[known] - low[known], high[known] - values[known]),
                fmt="none", ecolor="k", elinewidth=1.1, capsize=3, zorder=4)
    _frame(ax, order, (-1, 1), title, "rank correlation with the final CO$_2$\n(red: more CO$_2$ with a larger value)")


def _delta(ax, study, order):
    """Borgonovo's delta of each key with its bootstrap interval, in
    `order`, and the level an input without effect shows (grey band)."""
    delta = _sensitivity_rows(study, "delta")
    limits = (0, 1)
    cut = _bars(ax, delta.reindex(order), 0, 0.6, "tab:orange", "delta", limits)
    if NO_EFFECT in delta.index:
        ref = delta.loc[NO_EFFECT]
        ax.axvspan(ref["low"], ref["high"], color="0.85", zorder=1)
        ax.axvline(ref["value"], color="0.5", linewidth=0.9, linestyle="--", zorder=2,
                   label=f"an input without effect ({ref['value']:.2f})")
        ax.legend(loc="lower right", fontsize=8)
    _frame(ax, order, limits, "moment-independent delta, bootstrap 95% intervals",
           "expected shift of the final CO$_2$'s distribution when the key is known"
           + (f"\n{cut} cut at the axis: value written at the edge" if cut else ""))


def _sobol(ax, study, order, output="co2"):
    """First-order and total Sobol indices of the final `output` side by
    side, in `order`."""
    first, total = _sensitivity_rows(study, "first_order", output), _sensitivity_rows(study, "total", output)
    limits = (-0.25, 1.25)
    cut = _bars(ax, first.reindex(order), 0.18, 0.36, "tab:green", "first order $S_i$", limits)
    cut += _bars(ax, total.reindex(order), -0.18, 0.36, "tab:purple", "total $S_{Ti}$", limits)
    ax.axvline(1, color="0.6", linewidth=0.8, linestyle=":")
    ax.legend(loc="lower right", fontsize=8)
    base = study.total_realizations // (len(first) + 2) if len(first) else 0
    what = "log$_{10}$ of the final CO$_2$" if output.startswith("log10") else "the final CO$_2$"
    _frame(ax, order, limits, f"Sobol indices of {what} (base {base})",
           f"share of the variance of {what}"
           + (f"\n{cut} cut at the axis: value written at the edge" if cut else ""))


def _categories(column):
    """The names a choice column holds, in the order of the numbers its rank
    measures use, and each row's place among them (None for numbers)."""
    if pd.api.types.is_numeric_dtype(column):
        return None, None
    present = set(column.dropna())
    names = [n for n in SAMPLE_NAMED_KEYS.get(column.name, ()) if n in present]
    names += sorted(present - set(names))
    return names, column.map({name: i for i, name in enumerate(names)}).to_numpy(dtype=np.float64)


def _choice_label(study, key):
    """`key`, with the order of its names when it is a choice: a positive
    rank correlation means more CO2 toward the last name."""
    if study.samples is None or key not in study.samples.columns:
        return key
    names, _ = _categories(study.samples[key])
    return key if names is None else f"{key} ({' < '.join(names)})"


def _scatter(ax, study, key, y, rho):
    """Final CO2 of each realization against the drawn value of `key`; a
    choice key by its names, the points spread a little across each.  Of a
    study of more than SCATTER_POINTS realizations, that many of them drawn
    at random (the same ones in every panel), which the panel says: a
    million points are one red block."""
    names, x = _categories(study.samples[key].reindex(y.index))
    if names is not None:
        x = x + np.random.default_rng(0).uniform(-0.15, 0.15, x.size)
    else:
        x = study.samples[key].reindex(y.index).to_numpy(dtype=np.float64)
    values = y.to_numpy(dtype=np.float64)
    notes = []
    if values.size > SCATTER_POINTS:
        shown = np.random.default_rng(0).choice(values.size, SCATTER_POINTS, replace=False)
        x, values = x[shown], values[shown]
        notes.append(f"{SCATTER_POINTS} of {y.size} realizations, drawn at random")
    positive = values > 0
    if positive.any():
        floor = _log_floor(values) / 3
        ax.set_yscale("log")
        ax.scatter(x[positive], values[positive], s=12, color="tab:red", alpha=0.6, linewidths=0)
        if (~positive).any():
            ax.scatter(x[~positive], np.full((~positive).sum(), floor), s=14, marker="v", color="0.4",
                       linewidths=0)
            notes.append(f"{(~positive).sum()} at 0 t or below: triangles on the bottom edge")
        ax.set_ylim(floor / 1.5, values[positive].max() * 3)
    else:
        ax.scatter(x, values, s=12, color="tab:red", alpha=0.6, linewidths=0)
        notes.append("no CO$_2$ leaked: linear axis")
    finite = x[np.isfinite(x)]
    if names is not None:
        ax.set_xticks(np.arange(len(names)), names)
        ax.set_xlim(-0.6, len(names) - 0.4)
    elif finite.size and (finite > 0).all() and finite.max() > 10 * finite.min():
        ax.set_xscale("log")
    unit = study.sample_unit(key)
    ax.set_xlabel(f"{key}" + (f" ({unit})" if unit else ""), fontsize=9)
    ax.set_title(f"{key}\nSpearman {rho:+.2f}" if np.isfinite(rho) else key, fontsize=9)
    if notes:
        ax.text(0.02, 0.98, "\n".join(notes), transform=ax.transAxes, va="top", fontsize=7.5, color="0.3")
    ax.grid(True, which="major", alpha=0.3)


def sensitivity_figure(study):
    """What drives the final cumulative CO2, or None when no key is drawn
    (no sensitivity.csv).  The measure the summary leads with comes first
    (leading_measure): the raw Sobol indices of a whole Saltelli design
    whose variance is spread over the realizations, the Spearman rank
    correlations of another design whose rank regression fits, else the
    moment-independent delta with the level of an input without effect;
    then the others
    (delta, the Sobol indices of log10 CO2 and of the raw CO2, the Spearman
    rank correlations), every panel in the order of the leading measure,
    strongest on top, a bar or interval cut at the axis with its value
    written there.  Below, the final CO2 of each realization against the
    four strongest keys on a log CO2 axis (realizations at 0 t as triangles
    on the bottom edge) and a log input axis where the input's values are
    all positive and span more than a decade.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure or None
        None when no key is drawn.
    """
    if study.sensitivity is None or study.samples is None or not study.drawn_keys:
        return None
    spearman = _sensitivity_rows(study, "spearman")
    if spearman.empty:
        return None
    delta = _sensitivity_rows(study, "delta")
    sobol = bool(len(_sensitivity_rows(study, "first_order")))
    lead = leading_measure(study)
    order = _key_order(study, lead, spearman, delta, sobol)
    panels = _measures_shown(lead, bool(len(delta)), sobol)
    keys = len(order)
    fig = Figure(figsize=(5 + 4.2 * len(panels), 1.6 + 0.3 * keys + 3.8), layout="constrained")
    # Two rows laid out apart, so the input names of the bars set no width
    # of the scatter plots.
    upper, lower = fig.subfigures(2, 1, height_ratios=[1.0 + 0.3 * keys, 3.6])
    axes = upper.subplots(1, len(panels), squeeze=False)[0]
    _measure_panels(axes, panels, study, order, spearman)
    _scatter_row(lower, study, order, spearman)
    fig.suptitle(_sensitivity_title(study, lead, sobol), fontsize=12)
    return fig


def _key_order(study, lead, spearman, delta, sobol):
    """The drawn keys by the leading measure, weakest first (the bars'
    order from the bottom): the total Sobol index, |Spearman|, or delta
    without the level of no effect; |Spearman| where there is no delta."""
    if lead == "total":
        ranking = _sensitivity_rows(study, "total")["value"]
    elif lead == "spearman":
        ranking = spearman["value"].abs()
    elif len(delta):
        ranking = delta["value"].drop(NO_EFFECT, errors="ignore")
    else:
        ranking = spearman["value"].abs()
    if sobol:
        ranking = ranking.reindex(_sensitivity_rows(study, "total").index)
    return list(ranking.index[np.argsort(-np.nan_to_num(ranking.to_numpy(dtype=np.float64), nan=-1),
                                         kind="stable")][::-1])


def _measures_shown(lead, has_delta, sobol):
    """The panels of the upper row, the leading measure first."""
    if lead == "spearman":
        return ["spearman"] + (["delta"] if has_delta else [])
    return (["total"] if lead == "total" else []) + (["delta"] if has_delta else []) \
        + (["log10", "raw"] if sobol and lead != "total" else ["log10"] if sobol else []) + ["spearman"]


def _fit_note(study, keys):
    """How far the rank measures can be trusted: the rank regression's R^2
    (or why there is none) and the correlated keys sharing their effect."""
    r2 = _sensitivity_rows(study, "r_squared")["value"]
    r2 = float(r2.iloc[0]) if len(r2) else np.nan
    fit = (f"rank R$^2$ = {r2:.2f}" + (" (under 0.7: rank measures mislead)" if r2 < 0.7 else "")
           if np.isfinite(r2) else
           f"no rank R$^2$ ({study.realizations} realizations for {keys} keys)" if study.realizations <= keys
           else "no rank R$^2$")
    correlated = ((study.scenario or {}).get("correlations") or {})
    if correlated:
        fit += "\ncorrelated keys share their effect: " + "; ".join(f"{pair} ({r:+g})" for pair, r in correlated.items())
    return fit


def _measure_panels(axes, panels, study, order, spearman):
    """One panel of bars per measure, the keys in `order`; a choice key's
    label names its choices."""
    fit = _fit_note(study, len(order))
    for ax, panel in zip(axes, panels):
        if panel == "total" or panel == "raw":
            _sobol(ax, study, order, "co2")
        elif panel == "log10":
            _sobol(ax, study, order, "log10_co2")
        elif panel == "delta":
            _delta(ax, study, order)
        else:
            _tornado(ax, spearman, [k for k in order if k in spearman.index] + [k for k in spearman.index if k not in order],
                     f"Spearman rank correlation, 95% interval; {fit}")
        ax.set_yticks(ax.get_yticks(), [_choice_label(study, t.get_text()) for t in ax.get_yticklabels()])
        if ax is not axes[0]:
            ax.tick_params(axis="y", labelleft=True, labelsize=7)


def _scatter_row(lower, study, order, spearman):
    """The final CO2 of each realization against each of the strongest keys."""
    strongest = [k for k in order[::-1] if k in study.samples.columns]
    scatter = lower.subplots(1, SCATTER_INPUTS, squeeze=False)[0]
    y = _final_co2(study)
    for i, ax in enumerate(scatter):
        if i >= len(strongest):
            ax.set_axis_off()
            continue
        _scatter(ax, study, strongest[i], y, float(spearman["value"].get(strongest[i], np.nan)))
        if i == 0:
            ax.set_ylabel(f"cumulative CO$_2$ at {study.end_time:g} years (t)")


def _sensitivity_title(study, lead, sobol):
    """The figure's title: the design and the measure the keys are ranked by."""
    design = {"saltelli": "Saltelli design; delta and rank measures over its A and B rows", "latin-hypercube":
              "Latin hypercube", "sobol": "Sobol sequence", "random": "random draws"}.get(study.sampling or "random",
                                                                                     study.sampling)
    why = ("ranked by the total Sobol indices" if lead == "total" else "ranked by Spearman" if lead == "spearman" else
           "ranked by delta" + (", raw indices set by a few realizations" if sobol else ""))
    return f"What drives the cumulative CO$_2$ at {study.end_time:g} years ({design}; {why})\n{describe(study)}"
