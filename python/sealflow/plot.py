"""Figures of a study's results.

    python3 -m sealflow.plot [RESULTS] [--output DIR]

writes into DIR (default: RESULTS, itself by default Results):
  leakage.png     cumulative CO2 and brine leaked against time from t = 0 on a
                  log axis (a symmetric log axis around 0 for a phase whose
                  net flow is downward, or that leaks nothing): P10-P90 band, P50, mean with its 95% interval
                  (from its standard error), the 95% intervals of P10, P50
                  and P90 as error bars at eight times (where the driver
                  gives them: none where too few realizations bound a
                  percentile), a sample of realizations
  exceedance.png  probability that the cumulative leakage exceeds a threshold,
                  at the end and at earlier times, on log axes (a linear
                  probability axis for a single realization; a phase that
                  leaks nothing upward says so), with the thresholds of
                  exceedance.csv and their final probabilities
  sensitivity.png what drives the final cumulative CO2 (only when keys are
                  drawn): the measure the summary leads with first (delta,
                  with the level of an input without effect, or the raw
                  Sobol indices of a whole Saltelli design whose variance is
                  spread over the realizations), then delta, the Sobol
                  indices of log10 CO2 and of CO2 and the Spearman rank
                  correlations, each with its 95% interval, in the order of
                  the leading measure, a bar cut at the axis with its value
                  written there; below, the final CO2 of each realization
                  against the four strongest keys (log axes where the
                  values allow)
  exceedance_drivers.png  what makes each threshold's exceedance likely:
                  the distributions of the four keys that differ most
                  (Kolmogorov-Smirnov) between the realizations above the
                  threshold and the others
  convergence.png the running mean and P90 of the final cumulative CO2
                  against the number of realizations, in realization order,
                  each with its 95% interval: whether the study has settled
                  (a study with a target on the probability of a CO2
                  threshold shows that probability instead of the P90; the
                  target and what it reached in the title)
  maps.png        per-cell cumulative leakage at the end on a log colour scale,
                  with the injector (none for a run driven by reservoir
                  states): the mapped realization, the P50 and P90
                  over the realizations and the probability that a cell
                  leaks CO2 (cell_statistics.csv; an older driver's folder
                  has only the realization, a merged one no maps and gets
                  no maps.png).  A study placed in a CRS (maps.nc) has
                  its maps at the end in easting and northing (km): the
                  mean, P50 and P90 of each phase and the CO2-leak
                  probability, blank where the seal is inactive, with the
                  outlines of the seal grid, of its active area and of the
                  input maps (those run.json lists and rasterio reads)
                  and the injector placed in the CRS
  maps_over_time.png  of a placed study: the P90 of the cumulative CO2 and
                  brine per cell at up to five report times, the last among
                  them, each phase on one colour scale: how the leaking
                  area grows
  rare_event.png   of a subset-simulation study (run.sampling = "subset"), in
                  place of the figures above, which take the levels'
                  realizations together: the exceedance curve of the
                  quantity on log axes, level 0 (plain Monte Carlo) and each
                  further level told apart, each intermediate threshold's
                  probability with its 95% interval, the target threshold
                  and its probability marked; beside it the drawn keys
                  ranked by how far the event's realizations move from the
                  key's prior (Kolmogorov-Smirnov distance, median shift)
Each title names the scenario, its seed, the realizations and the time.
The command exits with 2 when the folder holds no whole results and with 1
when the figures cannot be written.

The functions return matplotlib Figures (no pyplot state), so they also show
in a notebook.
"""
import argparse
import re
import sys
from pathlib import Path

import numpy as np
import pandas as pd
from matplotlib import colormaps
from matplotlib.colors import ListedColormap, LogNorm, Normalize
from matplotlib.container import ErrorbarContainer
from matplotlib.lines import Line2D
from matplotlib.patches import Patch, Rectangle
from matplotlib.ticker import MaxNLocator
from matplotlib.figure import Figure

from .study import SAMPLE_NAMED_KEYS, Study, read_results

SAMPLE_REALIZATIONS = 30
Z95 = 1.959963984540054  # two-sided 95% quantile of the normal distribution

PHASE_LABEL = {"co2": "CO$_2$", "brine": "brine"}
PHASE_COLOUR = {"co2": "tab:red", "brine": "tab:blue"}
INTERVAL_COLOUR = {"co2": "darkred", "brine": "navy"}
BELOW_SCALE = "0.85"  # map cells at or below zero, off the log colour scale


def describe(study):
    """The line that says which study a figure shows."""
    seed = study.seed if study.seed is not None else "unknown"
    held, total = study.held_realizations, study.total_realizations
    if study.stopped_at_target:
        at_most = (study.manifest.get("realizations") or {}).get("at_most", total)
        count = f"stopped at its target after {held} (at most {at_most})"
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


def _first_step(times):
    """Times from 0 to the first step, spaced evenly in log t: on a log
    axis the cumulative leakage, which grows from 0 linearly within the
    first step, rises from the bottom edge instead of jumping at t1."""
    return times[0] * np.concatenate([[0.0], np.logspace(-4, 0, 40)[:-1]])


def _with_origin(times, values):
    """(t, v) from t = 0, where nothing has leaked yet."""
    lead = _first_step(times)
    return np.concatenate([lead, times]), np.concatenate([values[0] * lead / times[0], values])


def _interval_columns(stats, phase, statistic):
    """(low, high) arrays of a percentile's 95% interval, nan where the
    driver gives none (too few realizations), or None for an older
    driver's statistics without them."""
    low, high = (f"{phase}_{statistic}_ci95_{end}_tonnes" for end in ("low", "high"))
    if low not in stats.columns or high not in stats.columns:
        return None
    return stats[low].to_numpy(dtype=np.float64), stats[high].to_numpy(dtype=np.float64)


def _interval_marks(times, count=8):
    """Indices of about `count` times spread evenly over the study, the last
    time among them: where the percentiles' intervals are drawn."""
    wanted = np.linspace(0, times[-1], count + 1)[1:]
    return np.unique(np.searchsorted(times, wanted - 1e-9).clip(0, times.size - 1))


def _neutral(handle):
    """A grey legend entry standing for `handle` (a line, band or error bar)
    of either phase."""
    if isinstance(handle, ErrorbarContainer):
        return Line2D([], [], color="0.3", marker="|", markersize=11, markeredgewidth=1.3, linestyle="none")
    if isinstance(handle, Line2D):
        grey = "0.6" if handle.get_color() == "0.6" else "0.3" if handle.get_color() != "k" else "k"
        return Line2D([], [], color=grey, linestyle=handle.get_linestyle(), linewidth=handle.get_linewidth())
    return Patch(facecolor="0.55", alpha=0.3, linewidth=0)


def leakage_figure(study):
    stats = study.statistics
    times = study.times
    fig = Figure(figsize=(13, 6.2), layout="constrained")
    # A row under the two panels for their one legend, where it hides no curve.
    panels = fig.subplot_mosaic([["co2", "brine"], ["legend", "legend"]], height_ratios=[1, 0.07])
    axes = [panels["co2"], panels["brine"]]
    lo, mid, hi = study.band
    LO, MID, HI = (name.upper() for name in (lo, mid, hi))
    for ax, phase in zip(axes, ("co2", "brine")):
        colour = PHASE_COLOUR[phase]
        notes = []
        series = study.cumulative(phase)
        shown = series.columns[:SAMPLE_REALIZATIONS]
        for i, realization in enumerate(shown):
            t, v = _with_origin(series.index.to_numpy(), series[realization].to_numpy())
            ax.plot(t, v, color="0.6", linewidth=0.6, alpha=0.7, zorder=1,
                    label=(f"realizations ({len(shown)} of {series.shape[1]})" if i == 0 else None))
        column = lambda s: stats[f"{phase}_{s}_tonnes"].to_numpy(dtype=np.float64)  # noqa: E731
        values = np.concatenate([series.to_numpy().ravel()] + [column(s) for s in ("mean", lo, mid, hi)])
        values = values[np.isfinite(values)]
        # A net downward flow (negative cumulative values) or nothing leaked
        # at all leaves a log axis blank: such a panel is signed, on a
        # symmetric log axis around 0.
        downward = bool((values < 0).any())
        signed = downward or not (values > 0).any()
        t, p10 = _with_origin(times, column(lo))
        _, p90 = _with_origin(times, column(hi))
        ax.fill_between(t, p10, p90, color=colour, alpha=0.15, linewidth=0, zorder=2,
                        label=f"{LO}-{HI} ({float(hi[1:]) - float(lo[1:]):g}% of realizations)")
        # Each percentile's distribution-free 95% interval, as error bars at
        # a few times (a band would cover the P10-P90 band where few
        # realizations make the intervals wide).  The driver gives none
        # (nan) where too few realizations bound a percentile.
        missing, labelled = [], False
        marks = _interval_marks(times)
        for offset, statistic in zip((-1, 0, 1), (lo, mid, hi)):
            interval = _interval_columns(stats, phase, statistic)
            if interval is None:
                continue
            value = column(statistic)[marks]
            low, high = interval[0][marks], interval[1][marks]
            known = np.isfinite(low) & np.isfinite(high)
            if not np.isfinite(interval[0]).all() or not np.isfinite(interval[1]).all():
                missing.append(statistic.upper())
            if not known.any():
                continue
            x = times[marks][known] + offset * 0.008 * study.end_time
            ax.errorbar(x, value[known], yerr=(value[known] - low[known], high[known] - value[known]),
                        fmt="none", ecolor=INTERVAL_COLOUR[phase], elinewidth=1.3, capsize=3, zorder=6,
                        label=None if labelled else f"95% interval of {LO}, {MID}, {HI}")
            labelled = True
        if missing:
            notes.append(f"no 95% interval of {', '.join(missing)} at some or all times from "
                         f"{_count(study.realizations)}")
        ax.plot(t, p90, color=colour, linewidth=0.8, zorder=4)
        ax.plot(t, p10, color=colour, linewidth=0.8, zorder=4)
        ax.plot(*_with_origin(times, column(mid)), color=colour, linewidth=2.2, zorder=4, label=MID)
        ax.plot(*_with_origin(times, column("mean")), color="k", linestyle="--", linewidth=1.4, zorder=5,
                label="mean")
        stderr = f"{phase}_mean_stderr_tonnes"
        if stderr in stats.columns:
            # The normal 95% interval of the mean from its standard error
            # (nan for a single realization); a heavy tail can put its lower
            # end at or below 0, where the lower line is left out.
            mean, se = column("mean"), stats[stderr].to_numpy(dtype=np.float64)
            if not np.isfinite(se).any():
                notes.append("no interval of the mean from a single realization")
            elif not signed and (mean - Z95 * se <= 0).any():
                notes.append("the mean's interval reaches 0 t where its lower line is missing")
            for i, bound in enumerate((mean - Z95 * se, mean + Z95 * se)):
                t_bound, v = _with_origin(times, bound)
                ax.plot(t_bound, v if signed else np.where(v > 0, v, np.nan), color="k", linestyle=":",
                        linewidth=1.2, zorder=5, label="95% interval of the mean" if i == 0 else None)
        if signed:
            magnitude = np.abs(values[values != 0])
            linear = (max(_log_floor(magnitude), 10.0 ** np.floor(np.log10(magnitude.max())) * 1e-4)
                      if magnitude.size else 1.0)
            if magnitude.size:
                ax.set_yscale("symlog", linthresh=linear)
            else:  # nothing leaked at all: a linear axis around the line at 0
                ax.set_yscale("linear")
            low, high = min(values.min(initial=0.0), 0.0), max(values.max(initial=0.0), 0.0)
            ax.set_ylim(low * 3 if low < 0 else -linear, high * 3 if high > 0 else linear)
            ax.axhline(0.0, color="0.35", linewidth=0.9, zorder=3)
            if downward:
                notes.append(f"negative: a net downward flow of {PHASE_LABEL[phase]} (symmetric log axis, "
                             f"linear within \u00b1{linear:g} t)")
            else:
                notes.append(f"no {PHASE_LABEL[phase]} leaked in any realization (0 t at every time)")
        else:
            ax.set_yscale("log", nonpositive="clip")
            floor = _log_floor(np.concatenate([column(lo), column(mid)]))
            top = max(np.nanmax(series.to_numpy()), np.nanmax(column(hi)))
            ax.set_ylim(floor, top * 3 if top > 0 else 1.0)
        ax.set_xlim(0, study.end_time * 1.02)  # room for the error bars at the end
        ax.set_xlabel("time since injection began (years)")
        ax.set_ylabel(f"cumulative {PHASE_LABEL[phase]} leaked through the seal (tonnes"
                      + ("; negative: downward)" if downward else ")"))
        end = stats.iloc[-1]
        ax.set_title(f"{PHASE_LABEL[phase]}: at {study.end_time:g} years {MID} {end[f'{phase}_{mid}_tonnes']:.3g} t, "
                     f"{HI} {end[f'{phase}_{hi}_tonnes']:.3g} t" + (" (net downward)" if end[f"{phase}_{mid}_tonnes"] < 0
                                                                    else ""))
        nonpositive = int((series.iloc[-1] <= 0).sum())
        if nonpositive and not signed:
            notes.append(f"{_count(nonpositive)} at or below 0 t at the end (on the bottom edge)")
        elif downward:
            below = int((series.iloc[-1] < 0).sum())
            notes.append(f"{below} of {_count(series.shape[1])} below 0 t at the end")
        if notes:
            ax.text(0.99, 0.02, "\n".join(notes), transform=ax.transAxes, ha="right", va="bottom", fontsize=8,
                    color="0.3", bbox=dict(facecolor="white", edgecolor="none", alpha=0.8, pad=1.5))
        ax.grid(True, which="major", alpha=0.35)
        ax.grid(True, which="minor", alpha=0.1)
    # The legend in grey: each panel draws its phase in its own colour.
    handles, labels = axes[0].get_legend_handles_labels()
    handles = [_neutral(h) for h in handles]
    panels["legend"].set_axis_off()
    panels["legend"].legend(handles, labels, loc="center", ncols=len(labels), fontsize=9, frameon=False)
    fig.suptitle(f"Cumulative leakage through the seal\n{describe(study)}", fontsize=12)
    return fig


def exceedance_times(study, fractions=(0.1, 0.2, 0.5, 1.0)):
    """The study's times nearest to the given fractions of its end, the end last."""
    times = study.times
    chosen = []
    for f in fractions:
        t = float(times[np.argmin(np.abs(times - f * study.end_time))])
        if t not in chosen:
            chosen.append(t)
    return chosen


def exceedance_curve(values):
    """(thresholds, probabilities) of the empirical exceedance P(X > x) of
    `values`, as a step curve (steps-post) over the positive values: from
    the share of positive values down to 0 at the largest."""
    values = np.asarray(values, dtype=np.float64)
    n = values.size
    positive = np.sort(values[values > 0])
    m = positive.size
    probabilities = (m - np.arange(m + 1)) / n
    return np.concatenate([[positive[0] if m else np.nan], positive]), probabilities


def exceedance_figure(study):
    fig = Figure(figsize=(13, 6.0), layout="constrained")
    # A row under the two panels for their one legend (the same times in
    # both), where it covers no curve.
    panels = fig.subplot_mosaic([["co2", "brine"], ["legend", "legend"]], height_ratios=[1, 0.06])
    axes = [panels["co2"], panels["brine"]]
    times = exceedance_times(study)
    shades = colormaps["viridis"](np.linspace(0.85, 0.0, len(times)))
    legend = {}
    for ax, phase in zip(axes, ("co2", "brine")):
        series = _independent_columns(study, study.cumulative(phase))
        n = series.shape[1]
        end = series.loc[times[-1]].to_numpy()
        low_edge = _log_floor(series.loc[times].to_numpy()) if len(series) else 1e-3
        high_edge = max(float(np.nanmax(series.to_numpy())), low_edge) * 3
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
        ax.set_xscale("log")
        if n == 1:
            # One realization: the curve is a single step, from 1 below its
            # value to 0 above it, shown whole on a linear axis.
            ax.set_ylim(0, 1.08)
            levels = ()
        else:
            ax.set_yscale("log", nonpositive="mask")
            ax.set_ylim(0.5 / n, 1.3)
            levels = [(level, name) for level, name in ((0.5, "50%: P50"), (0.1, "10%: P90")) if level >= 1 / n]
        for level, name in levels:
            ax.axhline(level, color="0.5", linestyle=":", linewidth=1)
            ax.text(1.0, level, f" {name}", transform=ax.get_yaxis_transform(), va="center", ha="left",
                    fontsize=8, color="0.35")
        marked = _thresholds(study, phase)
        if marked is not None and len(marked):
            low_edge = min(low_edge, marked["threshold_tonnes"].min() / 3 * 10)
            high_edge = max(high_edge, marked["threshold_tonnes"].max() * 3)
        ax.set_xlim(low_edge / 10, high_edge)
        _mark_thresholds(ax, marked, n)
        ax.set_xlabel(f"cumulative {PHASE_LABEL[phase]} leaked, threshold (tonnes)")
        ax.set_ylabel("probability of exceeding the threshold")
        none, down = int((end == 0).sum()), int((end < 0).sum())
        if n == 1:
            note = "1 realization: no distribution, one step at its value"
        else:
            note = f"{_count(n)}: probabilities below {1 / n:.2g} are not resolved"
        if none:
            note += f"; {none} leak{'s' if none == 1 else ''} no {PHASE_LABEL[phase]} by {times[-1]:g} years"
        if down:
            note += f"; {down} {'has' if down == 1 else 'have'} a net downward flow by {times[-1]:g} years"
        if not (series.loc[times].to_numpy() > 0).any():
            # Nothing to draw on log axes: say why in the panel.
            why = (f"the net flow of {PHASE_LABEL[phase]} is downward (P50 {np.median(end):.3g} t at "
                   f"{times[-1]:g} years)" if down else f"no {PHASE_LABEL[phase]} leaked")
            ax.text(0.5, 0.5, f"no realization leaks {PHASE_LABEL[phase]} upward:\n{why}", transform=ax.transAxes,
                    ha="center", va="center", fontsize=10, color="0.25")
        ax.set_title(f"{PHASE_LABEL[phase]}: exceedance probability of the cumulative leakage")
        ax.text(0.01, 0.02, note, transform=ax.transAxes, fontsize=8, color="0.3", va="bottom")
        ax.grid(True, which="major", alpha=0.35)
        ax.grid(True, which="minor", alpha=0.1)
    panels["legend"].set_axis_off()
    if legend:
        labels = sorted(legend, key=lambda label: float(label.split()[0]))
        handles = [Line2D([], [], color=legend[label].get_color(), linewidth=legend[label].get_linewidth())
                   for label in labels]
        panels["legend"].legend(handles, labels, loc="center", ncols=len(labels), fontsize=9, frameon=False,
                                title="cumulative at", title_fontsize=9)
    fig.suptitle(f"Probability of exceeding a leakage threshold\n{describe(study)}", fontsize=12)
    return fig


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


def _map_panel(ax, grid, extent, norm, cmap, title, well):
    cmap = colormaps[cmap].copy()
    cmap.set_bad(BELOW_SCALE)
    # Cells with nothing (no upward leakage, or a probability of 0) in grey,
    # off the colour scale.
    shown = np.ma.masked_where(~(grid > 0), grid)
    image = ax.imshow(shown, origin="lower", extent=extent, norm=norm, cmap=cmap, interpolation="nearest")
    if well is not None:
        # An open marker: the cells under the injector, where leakage is
        # highest, stay visible through it.
        ax.plot(well[0] / 1000, well[1] / 1000, marker="^", markersize=11, markerfacecolor="none",
                markeredgecolor="cyan", markeredgewidth=1.6, linestyle="none")
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("x (km)")
    ax.set_ylabel("y (km)")
    ax.set_aspect("equal")
    return image


def _phase_norm(maps, variables):
    """One log colour scale for the maps of a phase, so they compare: up to
    the largest value, over at most six decades."""
    values = np.concatenate([maps[v].to_numpy().ravel() for v in variables])
    positive = values[np.isfinite(values) & (values > 0)]
    if not positive.size:
        return LogNorm(vmin=1e-3, vmax=1.0)
    high = positive.max()
    return LogNorm(vmin=max(positive.min(), high * 1e-6), vmax=high)


def maps_figure(study):
    """The per-cell maps, or None when the folder holds none.  One row per
    phase (the mapped realization, then P50 and P90 where present, sharing a
    colour scale), the CO2-leak probability at the end of the CO2 row; a
    single row when there is one map per phase.  A placed study's maps are
    site_maps_figure's, in its CRS."""
    if study.placed:
        return site_maps_figure(study)
    maps = study.cell_maps
    if maps is None:
        return None
    x, y = maps["x"].to_numpy() / 1000, maps["y"].to_numpy() / 1000
    dx, dy = (x[1] - x[0] if x.size > 1 else 1.0), (y[1] - y[0] if y.size > 1 else 1.0)
    extent = (x[0] - dx / 2, x[-1] + dx / 2, y[0] - dy / 2, y[-1] + dy / 2)
    well = study.injector
    realization = maps.attrs.get("realization")
    rows = []  # per phase: [(variable, title)]
    for phase in ("brine", "co2"):
        panels = []
        if f"cumulative_{phase}_tonnes" in maps:
            panels.append((f"cumulative_{phase}_tonnes", f"{PHASE_LABEL[phase]}, realization {realization}"))
        for p in ("p50", "p90"):
            if f"{phase}_{p}_tonnes" in maps:
                panels.append((f"{phase}_{p}_tonnes",
                               f"{PHASE_LABEL[phase]}, {p.upper()} over {study.held_realizations} realizations"))
        if panels:
            rows.append((phase, panels))
    probability = "co2_leak_probability" in maps
    if not probability and all(len(panels) == 1 for _, panels in rows):
        rows = [(None, [(v, t, phase) for phase, panels in rows for v, t in panels])]
    else:
        rows = [(phase, [(v, t, phase) for v, t in panels]) for phase, panels in rows]
    columns = max(len(panels) for _, panels in rows) + (1 if probability else 0)
    fig = Figure(figsize=(4.4 * columns + 1.0, 4.1 * len(rows) + 1.2), layout="constrained")
    axes = fig.subplots(len(rows), columns, squeeze=False)
    for (phase, panels), line in zip(rows, axes):
        norms = {p: _phase_norm(maps, [v for v, _, q in panels if q == p]) for _, _, p in panels}
        for ax, (variable, title, p) in zip(line, panels):
            image = _map_panel(ax, maps[variable].to_numpy(), extent, norms[p], "magma_r", title, well)
            if phase is None:
                fig.colorbar(image, ax=ax, shrink=0.85, label=f"cumulative {PHASE_LABEL[p]} leaked per cell (t)")
        if phase is not None:
            fig.colorbar(image, ax=list(line[:len(panels)]), shrink=0.85,
                         label=f"cumulative {PHASE_LABEL[phase]} leaked per cell (t)")
        for ax in line[len(panels):]:
            ax.set_axis_off()
    if probability:
        ax = axes[-1, -1]
        ax.set_axis_on()
        image = _map_panel(ax, maps["co2_leak_probability"].to_numpy(), extent, Normalize(0, 1), "viridis",
                           f"probability that the cell leaks free CO$_2$\n({study.held_realizations} realizations)",
                           well)
        fig.colorbar(image, ax=ax, shrink=0.85, label="fraction of realizations")
    key = ("grey: no upward leakage (0 t or less)" + (" or a probability of 0" if probability else "")
           + ("; cyan triangle: injector" if well is not None else "")
           + ("; no injector marked: the base of the seal from reservoir states" if study.states_driven else ""))
    fig.suptitle(f"Cumulative leakage per seal cell at {study.end_time:g} years\n{describe(study)}\n{key}",
                 fontsize=12)
    return fig


SITE_STATISTICS = ("mean", "p50", "p90")  # the maps of each phase a placed study's figure draws
GRID_EDGE = dict(color="k", linewidth=1.1)
ACTIVE_EDGE = dict(colors="tab:blue", linewidths=1.0)
INPUT_EDGE = dict(edgecolor="0.35", linestyle="--", linewidth=0.9, facecolor="none")


def crs_name(wkt):
    """The CRS's name and EPSG code where its WKT gives them ("WGS 84 / UTM
    zone 31N (EPSG:32631)"), else its first name, else "the study's CRS"."""
    if not wkt:
        return "the study's CRS"
    name = re.match(r'\s*[A-Z_]+\[\s*"([^"]*)"', wkt)
    code = re.findall(r'(?:AUTHORITY|ID)\[\s*"EPSG"\s*,\s*"?(\d+)"?\s*\]\s*\]\s*$', wkt.strip())
    label = name.group(1) if name else "the study's CRS"
    return f"{label} (EPSG:{code[-1]})" if code else label


def _scenario_map_names(scenario):
    """The file names of the scenario's map values ({ map = "..." }), at any
    depth of its tables."""
    names = set()

    def walk(table):
        for key, value in table.items():
            if isinstance(value, dict):
                if key != "scale" and isinstance(value.get("map"), str):
                    names.add(Path(value["map"]).name)
                walk(value)
    walk(scenario or {})
    return names


def input_map_extents(study):
    """[(bounds, [file names])] of the input maps run.json lists (those the
    scenario gives as map values; every input file when it names none)
    that rasterio reads: (left, bottom, right, top) in the CRS, m, one entry
    per extent.  A file in another CRS than the study's or unreadable
    (moved, rasterio not installed, a CRS rasterio cannot read) is left
    out; returns (extents, the names left out)."""
    listed = [Path(f["file"]) for f in (study.manifest or {}).get("input_files") or []
              if isinstance(f, dict) and isinstance(f.get("file"), str)]
    wanted = _scenario_map_names(study.scenario)
    if wanted:
        listed = [f for f in listed if f.name in wanted]
    base = Path(((study.manifest or {}).get("scenario") or {}).get("file") or study.path).parent
    try:
        import rasterio
        from rasterio.crs import CRS
        from rasterio.errors import CRSError, RasterioError
    except ImportError:
        return [], [f.name for f in listed]
    try:
        study_crs = CRS.from_wkt(study.crs) if study.crs else None
    except CRSError:
        return [], [f.name for f in listed]
    extents, skipped = {}, []
    for file in listed:
        path = file if file.is_absolute() else base / file
        try:
            with rasterio.open(path) as src:
                same = study_crs is None or (src.crs is not None and src.crs == study_crs)
                bounds = tuple(float(b) for b in src.bounds)
        except (RasterioError, OSError):
            same = False
        if same:
            extents.setdefault(bounds, []).append(file.name)
        else:
            skipped.append(file.name)
    return list(extents.items()), skipped


def _outline_cells(ax, x, y, mask, **style):
    """The edge of the cells where `mask` holds against those where it does
    not, along the cell edges (the grid's own edge left to its outline);
    cells centred on the km coordinates x and y (rows north to south)."""
    dx, dy = x[1] - x[0], y[1] - y[0]
    padded = np.pad(mask.astype(float), 1, constant_values=1.0)
    xs = np.concatenate([[x[0] - dx], x, [x[-1] + dx]])
    ys = np.concatenate([[y[0] - dy], y, [y[-1] + dy]])
    # Upsampled three times per cell (nearest), the 0.5 level follows the
    # cell edges rather than cutting the corners between centres.
    fine = np.repeat(np.repeat(padded, 3, axis=0), 3, axis=1)
    fx = np.repeat(xs, 3) + np.tile([-dx / 3, 0.0, dx / 3], xs.size)
    fy = np.repeat(ys, 3) + np.tile([-dy / 3, 0.0, dy / 3], ys.size)
    return ax.contour(fx, fy, fine, levels=[0.5], **style)


def _site_panel(ax, grid, cmap, norm, frame, title):
    """One map of a placed study: inactive cells left blank, cells without
    leakage (0 t or less, or a probability of 0) grey, the others on the
    colour scale; the outlines of the grid, of its active area and of the
    input maps, and the injector."""
    x, y, extent, limits, inputs, well = frame
    active = np.isfinite(grid)
    ax.set_facecolor("white")
    ax.imshow(np.where(active, 1.0, np.nan), extent=extent, origin="upper", interpolation="nearest",
              cmap=ListedColormap([BELOW_SCALE]))
    cmap = colormaps[cmap].copy()
    cmap.set_bad((0, 0, 0, 0))
    image = ax.imshow(np.ma.masked_where(~(grid > 0), grid), extent=extent, origin="upper", norm=norm, cmap=cmap,
                      interpolation="nearest")
    for (left, bottom, right, top), _ in inputs:
        ax.add_patch(Rectangle((left / 1000, bottom / 1000), (right - left) / 1000, (top - bottom) / 1000,
                               **INPUT_EDGE))
    ax.add_patch(Rectangle((extent[0], extent[2]), extent[1] - extent[0], extent[3] - extent[2], fill=False,
                           **GRID_EDGE))
    if not active.all():
        _outline_cells(ax, x, y, active, **ACTIVE_EDGE)
    if well is not None:
        ax.plot(well[0] / 1000, well[1] / 1000, marker="^", markersize=11, markerfacecolor="none",
                markeredgecolor="cyan", markeredgewidth=1.6, linestyle="none")
    ax.set_xlim(limits[0], limits[1])
    ax.set_ylim(limits[2], limits[3])
    ax.set_aspect("equal")
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("easting (km)")
    ax.set_ylabel("northing (km)")
    ax.ticklabel_format(useOffset=False, style="plain")
    for axis in (ax.xaxis, ax.yaxis):
        axis.set_major_locator(MaxNLocator(nbins=5, steps=[1, 2, 5, 10]))
    return image


def site_maps_figure(study, time=None):
    """The maps of a placed study (maps.nc) at `time` (years; default the
    end), in easting and northing of its CRS (km): per phase the mean, P50
    and P90 of the cumulative leakage on one log colour scale, the CO2-leak
    probability, and a key to the outlines (the seal grid, its active area,
    the extent of each input map rasterio reads) and the injector.  None
    for a study that is not placed."""
    maps = study.maps
    if maps is None:
        return None
    times = maps["time"].to_numpy()
    time = float(times[-1]) if time is None else float(time)
    if not np.isclose(times, time, rtol=0, atol=1e-9).any():
        raise ValueError(f"no maps at {time:g} years; maps.nc has them at {', '.join(f'{t:g}' for t in times)}")
    at = maps.sel(time=times[np.argmin(np.abs(times - time))])
    frame, skipped = _site_frame(study)
    x, y, _, _, inputs, well = frame
    dx = x[1] - x[0]
    n = study.held_realizations

    fig = Figure(figsize=(4.0 * (len(SITE_STATISTICS) + 1) + 1.6, 8.9), layout="constrained")
    axes = fig.subplots(2, len(SITE_STATISTICS) + 1, squeeze=False)
    for line, phase in zip(axes, ("brine", "co2")):
        variables = [f"{phase}_{s}" for s in SITE_STATISTICS]
        norm = _phase_norm(at, variables)
        for ax, variable, statistic in zip(line, variables, SITE_STATISTICS):
            name = "mean" if statistic == "mean" else f"{statistic.upper()} over {n} realizations"
            image = _site_panel(ax, at[variable].to_numpy(), "magma_r", norm, frame,
                                f"{PHASE_LABEL[phase]}, {name}")
        fig.colorbar(image, ax=list(line[:len(variables)]), shrink=0.85,
                     label=f"cumulative {PHASE_LABEL[phase]} leaked per cell by {time:g} years (t)")
    image = _site_panel(axes[1, -1], at["co2_leak_probability"].to_numpy(), "viridis", Normalize(0, 1), frame,
                        f"probability that the cell leaks free CO$_2$\n({n} realizations)")
    fig.colorbar(image, ax=axes[1, -1], shrink=0.85, label="fraction of realizations (1)")
    # The area-of-review outlines, of the last report time: on the
    # probability map and on the CO2 P90 map.
    outline_handles = []
    if np.isclose(time, float(times[-1]), rtol=0, atol=1e-9):
        features = study.outlines
        probability = [f for f in features if f["properties"]["quantity"] == "co2_leak_probability"]
        p90 = [f for f in features if f["properties"]["quantity"] == "co2_p90"]
        outline_handles = _draw_outlines(axes[1, -1], probability, "red")
        outline_handles += _draw_outlines(axes[1, SITE_STATISTICS.index("p90")], p90, "deepskyblue")

    key = axes[0, -1]
    key.set_axis_off()
    handles = [Patch(facecolor="none", edgecolor=GRID_EDGE["color"], linewidth=GRID_EDGE["linewidth"],
                     label=f"seal grid ({y.size} x {x.size} cells of {dx * 1000:g} m)"),
               Line2D([], [], color=ACTIVE_EDGE["colors"], linewidth=ACTIVE_EDGE["linewidths"],
                      label="edge of the active area (blank: inactive)"),
               Patch(facecolor=BELOW_SCALE, label="no upward leakage (0 t or less)\nor a probability of 0")]
    for _, names in inputs:
        handles.append(Patch(label="extent of " + _wrap_names(names), **INPUT_EDGE))
    if well is not None:
        handles.append(Line2D([], [], marker="^", markersize=11, markerfacecolor="none", markeredgecolor="cyan",
                              markeredgewidth=1.6, linestyle="none", label="injector"))
    handles += outline_handles
    key.legend(handles=handles, loc="center", fontsize=9, frameon=False, title="key", title_fontsize=10)
    notes = []
    if skipped:
        notes.append(f"not drawn (missing, not readable with rasterio or in another CRS): {', '.join(skipped)}")
    if study.states_driven:
        notes.append("no injector marked: the base of the seal from reservoir states")
    if notes:
        key.text(0.5, 0.02, "\n".join(notes), transform=key.transAxes, ha="center", va="bottom", fontsize=8,
                 color="0.3", wrap=True)
    fig.suptitle(f"Cumulative leakage per seal cell at {time:g} years, in {crs_name(study.crs)}\n"
                 f"{describe(study)}", fontsize=12)
    return fig


TIME_COLUMNS = 5  # report times the maps over time show at most
OUTLINE_STYLES = (":", "--", "-", "-.")  # the outlines' levels, lowest first


def _draw_outlines(ax, features, colour):
    """The outlines (GeoJSON features in the study's CRS, m) on `ax` (km)
    in `colour`, one line style per feature; their legend handles."""
    handles = []
    for feature, style in zip(features, OUTLINE_STYLES * 3):
        for polygon in feature["geometry"]["coordinates"]:
            for ring in polygon:
                ring = np.asarray(ring, dtype=np.float64) / 1000
                ax.plot(ring[:, 0], ring[:, 1], color=colour, linestyle=style, linewidth=1.6)
        properties = feature["properties"]
        what = ("P(leak) > " if properties["quantity"] == "co2_leak_probability" else "CO$_2$ P90 > ")
        unit = "" if properties["quantity"] == "co2_leak_probability" else " t"
        handles.append(Line2D([], [], color=colour, linestyle=style, linewidth=1.6,
                              label=f"outline: {what}{properties['level']:g}{unit}"))
    return handles


def _site_frame(study):
    """(x, y, extent, limits, input extents, injector, left-out names) of a
    placed study's maps: cell centres and the grid's extent in km, the axis
    limits that take in the input maps."""
    maps = study.maps
    x, y = maps["x"].to_numpy() / 1000, maps["y"].to_numpy() / 1000
    dx, dy = x[1] - x[0], y[0] - y[1]
    extent = (x[0] - dx / 2, x[-1] + dx / 2, y[-1] - dy / 2, y[0] + dy / 2)
    inputs, skipped = input_map_extents(study)
    edges = [extent] + [(l / 1000, r / 1000, b / 1000, t / 1000) for (l, b, r, t), _ in inputs]
    pad = 0.03 * (extent[1] - extent[0])
    limits = (min(e[0] for e in edges) - pad, max(e[1] for e in edges) + pad,
              min(e[2] for e in edges) - pad, max(e[3] for e in edges) + pad)
    return (x, y, extent, limits, inputs, study.injector), skipped


def site_times(times, count=TIME_COLUMNS):
    """At most `count` of the report times, spread evenly, the last among them."""
    times = np.asarray(times, dtype=np.float64)
    if times.size <= count:
        return times.tolist()
    return times[np.unique(np.round(np.linspace(0, times.size - 1, count)).astype(int))].tolist()


def site_maps_over_time_figure(study):
    """The P90 of the cumulative CO2 and brine of a placed study at up to
    five of its report times (the last among them), each phase on one log
    colour scale over the times, in easting and northing of its CRS (km),
    with the outlines of site_maps_figure: how the leaking area grows.
    None for a study that is not placed or with a single report time."""
    maps = study.maps
    if maps is None or maps.sizes["time"] < 2:
        return None
    times = site_times(maps["time"].to_numpy())
    frame, _ = _site_frame(study)
    fig = Figure(figsize=(3.2 * len(times) + 1.5, 7.8), layout="constrained")
    axes = fig.subplots(2, len(times), squeeze=False)
    for line, phase in zip(axes, ("co2", "brine")):
        variable = f"{phase}_p90"
        norm = _phase_norm(maps.sel(time=times), [variable])
        for ax, t in zip(line, times):
            image = _site_panel(ax, maps[variable].sel(time=t).to_numpy(), "magma_r", norm, frame,
                                f"{PHASE_LABEL[phase]} P90, {t:g} years")
        fig.colorbar(image, ax=list(line), shrink=0.85,
                     label=f"cumulative {PHASE_LABEL[phase]} leaked per cell (t)")
    fig.suptitle(f"P90 over {study.held_realizations} realizations of the leakage per seal cell, in "
                 f"{crs_name(study.crs)}\n{describe(study)}\ngrey: no upward leakage; blank: inactive; "
                 f"black: the seal grid; dashed: the input maps"
                 + ("; cyan triangle: injector" if study.injector is not None else ""), fontsize=11)
    return fig


def _wrap_names(names, width=34):
    """File names joined by commas, a new line before the text passes `width`."""
    lines, line = [], ""
    for name in names:
        piece = name if not line else f"{line}, {name}"
        if len(piece) > width and line:
            lines.append(line + ",")
            line = name
        else:
            line = piece
    return "\n".join(lines + [line])


SCATTER_INPUTS = 4


def _final_co2(study, phase="co2"):
    """Final cumulative CO2 (or `phase`, t) per realization, indexed by
    realization (one time of the series read, not all of it)."""
    return pd.Series(study.final(phase), index=pd.Index(study.series["realization"].values, name="realization"),
                     name=study.end_time)


def _independent_columns(study, series):
    """The columns (realizations) of `series` that are independent draws,
    those the statistics and exceedance.csv are over."""
    return series.loc[:, study.independent(series.columns.to_numpy())]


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
    """The share of the sum of squared deviations from the mean held by the
    largest 1 % of `values` (at least one); NaN for a constant set."""
    values = np.asarray(values, dtype=np.float64)
    squares = (values - values.mean()) ** 2
    if values.size < 2 or not squares.sum() > 0:
        return np.nan
    top = max(1, values.size // 100)
    largest = np.sort(values)[::-1][:top]
    return float(((largest - values.mean()) ** 2).sum() / squares.sum())


def leading_measure(study):
    """The measure the summary ranks the drivers of the final CO2 by: "total"
    (the raw Sobol totals of a whole Saltelli design whose variance is spread
    over the realizations), "spearman" (any other design whose rank
    regression explains R^2 >= 0.7 of the output's ranks) or "delta"."""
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
    all positive and span more than a decade."""
    if study.sensitivity is None or study.samples is None or not study.drawn_keys:
        return None
    spearman = _sensitivity_rows(study, "spearman")
    if spearman.empty:
        return None
    delta = _sensitivity_rows(study, "delta")
    sobol = bool(len(_sensitivity_rows(study, "first_order")))
    lead = leading_measure(study)
    r2 = _sensitivity_rows(study, "r_squared")["value"]
    r2 = float(r2.iloc[0]) if len(r2) else np.nan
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
    order = list(ranking.index[np.argsort(-np.nan_to_num(ranking.to_numpy(dtype=np.float64), nan=-1),
                                          kind="stable")][::-1])
    if lead == "spearman":
        panels = ["spearman"] + (["delta"] if len(delta) else [])
    else:
        panels = (["total"] if lead == "total" else []) + (["delta"] if len(delta) else []) \
            + (["log10", "raw"] if sobol and lead != "total" else ["log10"] if sobol else []) + ["spearman"]
    keys = len(order)
    fig = Figure(figsize=(5 + 4.2 * len(panels), 1.6 + 0.3 * keys + 3.8), layout="constrained")
    # Two rows laid out apart, so the input names of the bars set no width
    # of the scatter plots.
    upper, lower = fig.subfigures(2, 1, height_ratios=[1.0 + 0.3 * keys, 3.6])
    axes = upper.subplots(1, len(panels), squeeze=False)[0]
    fit = (f"rank R$^2$ = {r2:.2f}" + (" (under 0.7: rank measures mislead)" if r2 < 0.7 else "")
           if np.isfinite(r2) else
           f"no rank R$^2$ ({study.realizations} realizations for {keys} keys)" if study.realizations <= keys
           else "no rank R$^2$")
    correlated = ((study.scenario or {}).get("correlations") or {})
    if correlated:
        fit += "\ncorrelated keys share their effect: " + "; ".join(f"{pair} ({r:+g})" for pair, r in correlated.items())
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
        # A choice key's label names its choices.
        ax.set_yticks(ax.get_yticks(), [_choice_label(study, t.get_text()) for t in ax.get_yticklabels()])
        if ax is not axes[0]:
            ax.tick_params(axis="y", labelleft=True, labelsize=7)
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
    design = {"saltelli": "Saltelli design; delta and rank measures over its A and B rows", "latin-hypercube":
              "Latin hypercube", "sobol": "Sobol sequence", "random": "random draws"}.get(study.sampling or "random",
                                                                                     study.sampling)
    why = ("ranked by the total Sobol indices" if lead == "total" else "ranked by Spearman" if lead == "spearman" else
           "ranked by delta" + (", raw indices set by a few realizations" if sobol else ""))
    fig.suptitle(f"What drives the cumulative CO$_2$ at {study.end_time:g} years ({design}; {why})\n{describe(study)}",
                 fontsize=12)
    return fig


def _independent_rows(study, values):
    """The realizations of independent draws (of a Saltelli design its A and
    B rows), those the regional sensitivity is over."""
    return values[study.independent(values.index.to_numpy())]


EXCEEDANCE_KEYS = 4


def exceedance_drivers_figure(study):
    """What makes each threshold's exceedance likely, or None without
    thresholds or drawn keys: for every threshold of sensitivity.csv (its
    ks_distance rows at the final time), the empirical distribution of the
    draws of the four keys with the largest Kolmogorov-Smirnov distance
    among the realizations above the threshold and among the others."""
    if study.sensitivity is None or study.samples is None or not study.drawn_keys:
        return None
    table = study.sensitivity
    final = table[np.isclose(table["time_years"], table["time_years"].max()) & (table["measure"] == "ks_distance")]
    criteria = list(dict.fromkeys(final["output"]))
    if not criteria:
        return None
    fig = Figure(figsize=(3.6 * EXCEEDANCE_KEYS, 0.6 + 3.0 * len(criteria)), layout="constrained")
    axes = fig.subplots(len(criteria), EXCEEDANCE_KEYS, squeeze=False)
    for row, criterion in zip(axes, criteria):
        phase = "brine" if criterion.startswith("brine") else "co2"
        final_q = _independent_rows(study, _final_co2(study, phase))
        threshold = _criterion_tonnes(study, criterion)
        above = final_q > threshold
        rows = final[final["output"] == criterion].set_index("input")["value"].astype(float)
        p_values = table[np.isclose(table["time_years"], table["time_years"].max()) & (table["output"] == criterion)
                         & (table["measure"] == "ks_p_value")].set_index("input")["value"].astype(float)
        keys = list(rows.sort_values(ascending=False, kind="stable").index[:EXCEEDANCE_KEYS])
        for i, ax in enumerate(row):
            if i >= len(keys) or not above.any() or above.all():
                ax.set_axis_off()
                if i == 0:
                    ax.text(0.5, 0.5, f"{criterion}: " + ("no realization above" if not above.any()
                                                          else "every realization above"),
                            ha="center", va="center", transform=ax.transAxes)
                continue
            key = keys[i]
            x = study.samples[key].reindex(final_q.index).to_numpy(dtype=np.float64)
            for mask, colour, label in ((above.to_numpy(), PHASE_COLOUR[phase], f"above ({mask_count(above)})"),
                                        (~above.to_numpy(), "0.4", f"at or below ({mask_count(~above)})")):
                values = np.sort(x[mask])
                ax.step(values, np.arange(1, values.size + 1) / values.size, where="post", color=colour, label=label)
            finite = x[np.isfinite(x)]
            if finite.size and (finite > 0).all() and finite.max() > 10 * finite.min():
                ax.set_xscale("log")
            ax.set_ylim(0, 1.02)
            unit = study.sample_unit(key)
            ax.set_xlabel(key + (f" ({unit})" if unit else ""), fontsize=9)
            ax.set_title(f"{key}\nKS {rows[key]:.2f}, p {p_values.get(key, np.nan):.2g}", fontsize=9)
            ax.grid(True, alpha=0.3)
            if i == 0:
                ax.set_ylabel(f"{PHASE_LABEL[phase]} above {threshold:g} t\ncumulative share of draws")
                ax.legend(loc="lower right", fontsize=8)
    fig.suptitle(f"What makes the leakage at {study.end_time:g} years exceed each threshold\n{describe(study)}",
                 fontsize=12)
    return fig


def mask_count(mask):
    return int(np.asarray(mask).sum())


def _criterion_tonnes(study, criterion):
    """The threshold in tonnes of a criterion of sensitivity.csv
    ("co2_tonnes 1000", "co2_fraction 0.01"), from exceedance.csv."""
    name, _, value = criterion.partition(" ")
    table = study.exceedance
    if table is not None:
        rows = table[(table["criterion"] == criterion) | ((table["criterion"] == name)
                                                          & np.isclose(table["threshold_tonnes"], float(value)))]
        if len(rows):
            return float(rows["threshold_tonnes"].iloc[0])
    return float(value)


def order_statistic_interval(n, p=0.9):
    """1-based ranks (l, u) of the distribution-free 95% interval of the
    p-quantile of n values, X(l) to X(u): l the largest rank with
    B(l - 1; n, p) <= 0.025, u the smallest with B(u - 1; n, p) >= 0.975
    (binomial B), as the driver's statistics; None where n is too small
    for such ranks."""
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
    """Of `values` in their order: the counts n at about `points` steps
    and, over the first n, the mean with its 95% interval (+-1.96 standard
    errors) and the P90 (linear interpolation) with its order-statistic
    95% interval, nan where n is too small."""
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
    """The CO2 threshold (t) a study's target is set on when it stops at a
    target error on the probability of exceeding it (run.target =
    "exceedance"): the first of thresholds.co2_tonnes, else the first
    co2_fraction of thresholds.injected_co2_tonnes, as the driver takes it;
    None for any other study."""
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
    """(low, high) of the Wilson 95% score interval, as exceedance.csv has it."""
    successes, trials = np.asarray(successes, dtype=np.float64), np.asarray(trials, dtype=np.float64)
    p = successes / trials
    z2 = Z95 * Z95
    centre = (p + z2 / (2 * trials)) / (1 + z2 / trials)
    half = Z95 / (1 + z2 / trials) * np.sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials))
    low = np.where(successes == 0, 0.0, np.maximum(0.0, centre - half))
    high = np.where(successes == trials, 1.0, np.minimum(1.0, centre + half))
    return low, high


def running_exceedance(values, threshold, points=200):
    """Of `values` in their order: the counts n at about `points` steps and,
    over the first n, the fraction above `threshold` with its Wilson 95%
    interval."""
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
    and exceedance.csv."""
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


def rare_event_figure(study):
    """The exceedance curve and the drivers of a subset study, or None for
    another study."""
    folder = Path(study.path)
    if not (folder / "rare_event.csv").exists():
        return None
    levels = pd.read_csv(folder / "rare_event.csv")
    curve = pd.read_csv(folder / "exceedance_curve.csv")
    drivers = pd.read_csv(folder / "rare_event_drivers.csv")
    event = (study.manifest or {}).get("rare_event", {})
    quantity = event.get("quantity", curve.columns[1])
    fig = Figure(figsize=(13, 6.0), layout="constrained")
    curve_ax, driver_ax = fig.subplots(1, 2, width_ratios=[1.4, 1])
    shades = colormaps["viridis"](np.linspace(0.0, 0.85, max(len(levels) - 1, 1)))
    for level, part in curve.groupby("level"):
        y, p = part.iloc[:, 1].to_numpy(), part["probability"].to_numpy()
        positive = y > 0
        colour = "0.35" if level == 0 else shades[level - 1]
        label = "level 0: plain Monte Carlo" if level == 0 else f"level {level}: chains"
        curve_ax.step(y[positive], p[positive], where="pre", color=colour, linewidth=2 if level == 0 else 1.6,
                      label=label)
    last = levels.iloc[-1]
    for i, row in levels.iterrows():
        p, cov = float(row["probability"]), row["cov"]
        if not (p > 0 and np.isfinite(cov)):
            continue
        spread = np.exp(Z95 * np.sqrt(np.log1p(cov * cov)))
        final = i == len(levels) - 1
        curve_ax.errorbar([row["threshold"]], [p], yerr=[[p - p / spread], [min(1.0, p * spread) - p]], fmt="o",
                          color="black" if final else "0.4", markersize=7 if final else 4, capsize=4,
                          label="probability, 95% interval" if i == 0 else None, zorder=5)
    target = float(last["threshold"])
    curve_ax.axvline(target, color="tab:red", linestyle="--", linewidth=1.2, label=f"threshold {target:.4g}")
    probability = float(last["probability"])
    if probability > 0:
        curve_ax.axhline(probability, color="tab:red", linestyle=":", linewidth=1)
        curve_ax.annotate(f"P = {probability:.3g}" + (f", cov {last['cov']:.2f}" if np.isfinite(last["cov"]) else ""),
                          (target, probability), textcoords="offset points", xytext=(8, 8), color="tab:red",
                          fontsize=10)
    else:
        curve_ax.text(0.02, 0.03, "no realization of the last level exceeds the threshold", color="tab:red",
                      transform=curve_ax.transAxes, fontsize=9)
    if (curve.iloc[:, 1] > 0).any():
        curve_ax.set_xscale("log")
    curve_ax.set_yscale("log", nonpositive="mask")
    curve_ax.set_xlabel(quantity.replace("co2", "CO$_2$"))
    curve_ax.set_ylabel("probability of exceeding")
    curve_ax.set_title("Exceedance curve from the levels")
    curve_ax.grid(True, which="major", alpha=0.35)
    curve_ax.grid(True, which="minor", alpha=0.1)
    curve_ax.legend(fontsize=8, loc="lower left")
    if len(drivers):
        rows = drivers.iloc[::-1]
        colours = ["tab:red" if m > 0 else "tab:blue" for m in rows["median_shift"]]
        driver_ax.barh(np.arange(len(rows)), rows["ks_distance"], color=colours)
        for k, (ks, shift) in enumerate(zip(rows["ks_distance"], rows["median_shift"])):
            driver_ax.text(ks, k, f" {shift:+.2f}", va="center", fontsize=8, color="0.25")
        driver_ax.set_yticks(np.arange(len(rows)), rows["key"], fontsize=8)
        driver_ax.set_xlim(0, min(1.0, float(drivers["ks_distance"].max()) * 1.25 + 0.02))
        driver_ax.legend(handles=[Patch(color="tab:red", label="median moves up"),
                                  Patch(color="tab:blue", label="median moves down")], fontsize=8, loc="lower right")
        n = int(drivers["realizations"].iloc[0])
        driver_ax.set_title(f"What the event is made of ({_count(n)} above the threshold)", fontsize=10)
    else:
        driver_ax.set_axis_off()
        driver_ax.text(0.5, 0.5, "no realization above the threshold:\nno drivers", ha="center", va="center",
                       transform=driver_ax.transAxes)
    driver_ax.set_xlabel("KS distance from the prior (label: median shift, prior quantiles)")
    fig.suptitle(f"Rare event: P({quantity} > {target:.4g})\n{describe(study)}", fontsize=12)
    return fig


def write_figures(results="Results", output=None, *, dpi=120):
    """Draws the figures of `results` (a folder or a Study) into `output`
    (default: the results folder); returns the files written."""
    study = results if isinstance(results, Study) else read_results(results)
    folder = Path(output) if output is not None else study.path
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    figures = (("leakage.png", leakage_figure), ("exceedance.png", exceedance_figure),
               ("sensitivity.png", sensitivity_figure), ("exceedance_drivers.png", exceedance_drivers_figure),
               ("convergence.png", convergence_figure),
               ("maps.png", maps_figure), ("maps_over_time.png", site_maps_over_time_figure))
    # A subset study's realizations are not a sample of its law: only its
    # own figure describes it.
    if (study.path / "rare_event.csv").exists():
        figures = (("rare_event.png", rare_event_figure),)
    for name, draw in figures:
        fig = draw(study)
        if fig is None:
            continue
        fig.savefig(folder / name, dpi=dpi)
        written.append(folder / name)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m sealflow.plot", description=__doc__.split("\n\n")[0])
    parser.add_argument("results", nargs="?", default="Results", help="results folder of a run (default: Results)")
    parser.add_argument("--output", "-o", help="folder for the PNGs (default: the results folder)")
    args = parser.parse_args(argv)
    try:
        study = read_results(args.results)
    except (FileNotFoundError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    try:
        written = write_figures(study, args.output)
    except OSError as e:
        where = e.filename if e.filename is not None else args.output or study.path
        print(f"error: cannot write the figures to {where}: {e.strerror or e}", file=sys.stderr)
        return 1
    print("wrote " + ", ".join(str(p) for p in written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
