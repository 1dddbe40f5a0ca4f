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
                  leaks nothing upward says so)
  maps.png        per-cell cumulative leakage at the end on a log colour scale,
                  with the injector (none for a run driven by reservoir
                  states): the mapped realization, the P50 and P90
                  over the realizations and the probability that a cell
                  leaks CO2 (cell_statistics.csv; an older driver's folder
                  has only the realization, a merged one no maps and gets
                  no maps.png)
Each title names the scenario, its seed, the realizations and the time.
The command exits with 2 when the folder holds no whole results and with 1
when the figures cannot be written.

The functions return matplotlib Figures (no pyplot state), so they also show
in a notebook.
"""
import argparse
import sys
from pathlib import Path

import numpy as np
from matplotlib import colormaps
from matplotlib.colors import LogNorm, Normalize
from matplotlib.container import ErrorbarContainer
from matplotlib.lines import Line2D
from matplotlib.patches import Patch
from matplotlib.figure import Figure

from .study import Study, read_results

SAMPLE_REALIZATIONS = 30
Z95 = 1.959963984540054  # two-sided 95% quantile of the normal distribution

PHASE_LABEL = {"co2": "CO$_2$", "brine": "brine"}
PHASE_COLOUR = {"co2": "tab:red", "brine": "tab:blue"}
INTERVAL_COLOUR = {"co2": "darkred", "brine": "navy"}
BELOW_SCALE = "0.85"  # map cells at or below zero, off the log colour scale


def describe(study):
    """The line that says which study a figure shows."""
    seed = study.seed if study.seed is not None else "unknown"
    held, total = study.realizations, study.total_realizations
    count = _count(held) if total == held else f"{held} of {_count(total)}"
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
        values = np.concatenate([series.to_numpy().ravel()] + [column(s) for s in ("mean", "p10", "p50", "p90")])
        values = values[np.isfinite(values)]
        # A net downward flow (negative cumulative values) or nothing leaked
        # at all leaves a log axis blank: such a panel is signed, on a
        # symmetric log axis around 0.
        downward = bool((values < 0).any())
        signed = downward or not (values > 0).any()
        t, p10 = _with_origin(times, column("p10"))
        _, p90 = _with_origin(times, column("p90"))
        ax.fill_between(t, p10, p90, color=colour, alpha=0.15, linewidth=0, zorder=2,
                        label="P10-P90 (80% of realizations)")
        # Each percentile's distribution-free 95% interval, as error bars at
        # a few times (a band would cover the P10-P90 band where few
        # realizations make the intervals wide).  The driver gives none
        # (nan) where too few realizations bound a percentile.
        missing, labelled = [], False
        marks = _interval_marks(times)
        for offset, statistic in zip((-1, 0, 1), ("p10", "p50", "p90")):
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
                        label=None if labelled else "95% interval of P10, P50, P90")
            labelled = True
        if missing:
            notes.append(f"no 95% interval of {', '.join(missing)} at some or all times from "
                         f"{_count(study.realizations)}")
        ax.plot(t, p90, color=colour, linewidth=0.8, zorder=4)
        ax.plot(t, p10, color=colour, linewidth=0.8, zorder=4)
        ax.plot(*_with_origin(times, column("p50")), color=colour, linewidth=2.2, zorder=4, label="P50")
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
            floor = _log_floor(np.concatenate([column("p10"), column("p50")]))
            top = max(np.nanmax(series.to_numpy()), np.nanmax(column("p90")))
            ax.set_ylim(floor, top * 3 if top > 0 else 1.0)
        ax.set_xlim(0, study.end_time * 1.02)  # room for the error bars at the end
        ax.set_xlabel("time since injection began (years)")
        ax.set_ylabel(f"cumulative {PHASE_LABEL[phase]} leaked through the seal (tonnes"
                      + ("; negative: downward)" if downward else ")"))
        end = stats.iloc[-1]
        ax.set_title(f"{PHASE_LABEL[phase]}: at {study.end_time:g} years P50 {end[f'{phase}_p50_tonnes']:.3g} t, "
                     f"P90 {end[f'{phase}_p90_tonnes']:.3g} t" + (" (net downward)" if end[f"{phase}_p50_tonnes"] < 0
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
        series = study.cumulative(phase)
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
        ax.set_xlim(low_edge / 10, high_edge)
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
    single row when there is one map per phase."""
    maps = study.maps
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
                               f"{PHASE_LABEL[phase]}, {p.upper()} over {study.realizations} realizations"))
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
                           f"probability that the cell leaks free CO$_2$\n({study.realizations} realizations)",
                           well)
        fig.colorbar(image, ax=ax, shrink=0.85, label="fraction of realizations")
    key = ("grey: no upward leakage (0 t or less)" + (" or a probability of 0" if probability else "")
           + ("; cyan triangle: injector" if well is not None else "")
           + ("; no injector marked: the base of the seal from reservoir states" if study.states_driven else ""))
    fig.suptitle(f"Cumulative leakage per seal cell at {study.end_time:g} years\n{describe(study)}\n{key}",
                 fontsize=12)
    return fig


def write_figures(results="Results", output=None, *, dpi=120):
    """Draws the figures of `results` (a folder or a Study) into `output`
    (default: the results folder); returns the files written."""
    study = results if isinstance(results, Study) else read_results(results)
    folder = Path(output) if output is not None else study.path
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    for name, draw in (("leakage.png", leakage_figure), ("exceedance.png", exceedance_figure),
                       ("maps.png", maps_figure)):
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
