"""exceedance.png: the probability that the cumulative leakage exceeds a
threshold, at the end and at earlier times, with the thresholds of
exceedance.csv.
"""
import numpy as np
from matplotlib import colormaps
from matplotlib.lines import Line2D
from matplotlib.figure import Figure

from .base import _count, describe, _log_floor, PHASE_LABEL


def exceedance_times(study, fractions=(0.1, 0.2, 0.5, 1.0)):
    """The study's report times nearest to fractions of its end.

    Parameters
    ----------
    study : Study
        The study's results.
    fractions : sequence of float
        Fractions of the last report time.

    Returns
    -------
    list of float
        The distinct times (years), the end last.
    """
    times = study.times
    chosen = []
    for f in fractions:
        t = float(times[np.argmin(np.abs(times - f * study.end_time))])
        if t not in chosen:
            chosen.append(t)
    return chosen


def exceedance_curve(values):
    """The empirical exceedance P(X > x) of values, as a step curve.

    Parameters
    ----------
    values : array_like
        The sample.

    Returns
    -------
    tuple
        (thresholds, probabilities) to draw with ``steps-post`` over the
        positive values: from the share of positive values down to 0 at
        the largest.
    """
    values = np.asarray(values, dtype=np.float64)
    n = values.size
    positive = np.sort(values[values > 0])
    m = positive.size
    probabilities = (m - np.arange(m + 1)) / n
    return np.concatenate([[positive[0] if m else np.nan], positive]), probabilities


def _independent_columns(study, series):
    """The columns (realizations) of `series` that are independent draws,
    those the statistics and exceedance.csv are over."""
    return series.loc[:, study.independent(series.columns.to_numpy())]


def exceedance_figure(study):
    """The probability that the cumulative leakage exceeds a threshold, one
    panel per phase: the empirical exceedance curve at the end and at
    earlier times on log axes (a linear probability axis for a single
    realization), with the thresholds of exceedance.csv and their final
    probabilities and Wilson 95% intervals.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure
    """
    fig = Figure(figsize=(13, 6.0), layout="constrained")
    # A row under the two panels for their one legend (the same times in
    # both), where it covers no curve.
    panels = fig.subplot_mosaic([["co2", "brine"], ["legend", "legend"]], height_ratios=[1, 0.06])
    times = exceedance_times(study)
    shades = colormaps["viridis"](np.linspace(0.85, 0.0, len(times)))
    legend = {}
    for phase in ("co2", "brine"):
        _phase_panel(panels[phase], study, phase, times, shades, legend)
    _times_legend(panels["legend"], legend)
    fig.suptitle(f"Probability of exceeding a leakage threshold\n{describe(study)}", fontsize=12)
    return fig


def _phase_panel(ax, study, phase, times, shades, legend):
    """One phase's panel: its curves at the times (their lines into
    `legend` by label), the probability axis, the thresholds and the notes."""
    series = _independent_columns(study, study.cumulative(phase))
    n = series.shape[1]
    end = series.loc[times[-1]].to_numpy()
    low_edge = _log_floor(series.loc[times].to_numpy()) if len(series) else 1e-3
    high_edge = max(float(np.nanmax(series.to_numpy())), low_edge) * 3
    _curves(ax, series, times, shades, (low_edge, high_edge), legend)
    ax.set_xscale("log")
    _probability_axis(ax, n)
    marked = _thresholds(study, phase)
    if marked is not None and len(marked):
        low_edge = min(low_edge, marked["threshold_tonnes"].min() / 3 * 10)
        high_edge = max(high_edge, marked["threshold_tonnes"].max() * 3)
    ax.set_xlim(low_edge / 10, high_edge)
    _mark_thresholds(ax, marked, n)
    ax.set_xlabel(f"cumulative {PHASE_LABEL[phase]} leaked, threshold (tonnes)")
    ax.set_ylabel("probability of exceeding the threshold")
    note = _resolution_note(end, n, phase, times[-1])
    if not (series.loc[times].to_numpy() > 0).any():
        # Nothing to draw on log axes: say why in the panel.
        down = (end < 0).any()
        why = (f"the net flow of {PHASE_LABEL[phase]} is downward (P50 {np.median(end):.3g} t at "
               f"{times[-1]:g} years)" if down else f"no {PHASE_LABEL[phase]} leaked")
        ax.text(0.5, 0.5, f"no realization leaks {PHASE_LABEL[phase]} upward:\n{why}", transform=ax.transAxes,
                ha="center", va="center", fontsize=10, color="0.25")
    ax.set_title(f"{PHASE_LABEL[phase]}: exceedance probability of the cumulative leakage")
    ax.text(0.01, 0.02, note, transform=ax.transAxes, fontsize=8, color="0.3", va="bottom")
    ax.grid(True, which="major", alpha=0.35)
    ax.grid(True, which="minor", alpha=0.1)


def _curves(ax, series, times, shades, edges, legend):
    """The exceedance curve at each time, from the axis' left edge to its
    right, the end's drawn bolder; each line into `legend` by its label."""
    low_edge, high_edge = edges
    for t, shade in zip(times, shades):
        x, p = exceedance_curve(series.loc[t].to_numpy())
        if not np.isfinite(x[0]):
            continue
        # The curve enters at the left edge of the axis and goes on at
        # its last probability (0) to the right edge.
        x = np.concatenate([[low_edge / 10], x[1:], [high_edge]])
        p = np.concatenate([p, [p[-1]]])
        label = f"{t:g} years" + (" (end)" if t == times[-1] else "")
        legend[label] = ax.step(x, p, where="post", color=shade, linewidth=2.4 if t == times[-1] else 1.4,
                                label=label)[0]


def _probability_axis(ax, n):
    """A log probability axis down to half of 1/n, the P50 and P90 levels
    marked where n resolves them; a linear one for a single realization."""
    if n == 1:
        # One realization: the curve is a single step, from 1 below its
        # value to 0 above it, shown whole on a linear axis.
        ax.set_ylim(0, 1.08)
        return
    ax.set_yscale("log", nonpositive="mask")
    ax.set_ylim(0.5 / n, 1.3)
    for level, name in ((0.5, "50%: P50"), (0.1, "10%: P90")):
        if level >= 1 / n:
            ax.axhline(level, color="0.5", linestyle=":", linewidth=1)
            ax.text(1.0, level, f" {name}", transform=ax.get_yaxis_transform(), va="center", ha="left",
                    fontsize=8, color="0.35")


def _resolution_note(end, n, phase, end_time):
    """The panel's note: the smallest probability n realizations resolve,
    and how many leak nothing or flow down by the end."""
    none, down = int((end == 0).sum()), int((end < 0).sum())
    if n == 1:
        note = "1 realization: no distribution, one step at its value"
    else:
        note = f"{_count(n)}: probabilities below {1 / n:.2g} are not resolved"
    if none:
        note += f"; {none} leak{'s' if none == 1 else ''} no {PHASE_LABEL[phase]} by {end_time:g} years"
    if down:
        note += f"; {down} {'has' if down == 1 else 'have'} a net downward flow by {end_time:g} years"
    return note


def _times_legend(ax, legend):
    """The one legend of both panels' times, in time order, in its own row."""
    ax.set_axis_off()
    if legend:
        labels = sorted(legend, key=lambda label: float(label.split()[0]))
        handles = [Line2D([], [], color=legend[label].get_color(), linewidth=legend[label].get_linewidth())
                   for label in labels]
        ax.legend(handles, labels, loc="center", ncols=len(labels), fontsize=9, frameon=False,
                  title="cumulative at", title_fontsize=9)


def _thresholds(study, phase):
    """The final rows of `phase` in exceedance.csv (none without it)."""
    table = study.exceedance
    if table is None:
        return None
    return table[(table["quantity"] == phase) & np.isclose(table["time_years"], table["time_years"].max())]


def _mark_thresholds(ax, final, n):
    """The thresholds of `final` (rows of exceedance.csv) as vertical lines,
    each with its final probability and Wilson 95% interval as an error
    bar and a label, on the right of the line in the left part of the axis
    and on its left in the right part."""
    if final is None:
        return
    floor = 0.5 / n if n > 1 else 0.0
    low_edge, high_edge = np.log10(ax.get_xlim())
    for i, row in enumerate(final.itertuples(index=False)):
        x = float(row.threshold_tonnes)
        ax.axvline(x, color="tab:orange", linestyle="--", linewidth=1.2, zorder=3)
        probability, low, high = (max(float(v), floor) for v in (row.probability, row.low, row.high))
        ax.errorbar([x], [probability], yerr=[[probability - low], [high - probability]], fmt="o",
                    color="tab:orange", markersize=5, capsize=4, elinewidth=1.4, zorder=7)
        criterion = row.criterion.replace("_tonnes", "").replace("co2", "CO$_2$").replace("_", " ")
        right = (np.log10(x) - low_edge) / (high_edge - low_edge) > 0.6
        ax.annotate(f"{criterion} {x:.3g} t: P = {row.probability:.2f} [{row.low:.2f}, {row.high:.2f}]",
                    (x, 1.0), xycoords=("data", "axes fraction"), xytext=(-3 if right else 3, -4 - 11 * (i % 3)),
                    textcoords="offset points", fontsize=7.5, color="saddlebrown", va="top",
                    ha="right" if right else "left",
                    bbox=dict(facecolor="white", edgecolor="none", alpha=0.75, pad=0.8))
