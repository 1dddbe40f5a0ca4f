"""leakage.png: the cumulative CO2 and brine leaked against time, with the
percentile band, the mean and their 95% intervals.
"""
import numpy as np
from matplotlib.container import ErrorbarContainer
from matplotlib.lines import Line2D
from matplotlib.patches import Patch
from matplotlib.figure import Figure

from .base import _count, describe, INTERVAL_COLOUR, _log_floor, PHASE_COLOUR, PHASE_LABEL, Z95


SAMPLE_REALIZATIONS = 30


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
    """The cumulative CO2 and brine leaked against time, one panel per phase.

    Each panel draws, from t = 0, the P10-P90 band (the study's percentiles),
    the P50, the mean with its 95% interval from its standard error, the
    95% intervals of P10, P50 and P90 as error bars at eight times (where
    the driver gives them) and a sample of realizations, on a log axis (a
    symmetric log axis around 0 for a phase whose net flow is downward or
    that leaks nothing).

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure
    """
    fig = Figure(figsize=(13, 6.2), layout="constrained")
    # A row under the two panels for their one legend, where it hides no curve.
    panels = fig.subplot_mosaic([["co2", "brine"], ["legend", "legend"]], height_ratios=[1, 0.07])
    for phase in ("co2", "brine"):
        _leakage_panel(panels[phase], study, phase)
    _grey_legend(panels["legend"], panels["co2"])
    fig.suptitle(f"Cumulative leakage through the seal\n{describe(study)}", fontsize=12)
    return fig


class _Panel:
    """What the steps of one phase's panel share: the axes, the phase, the
    study's percentile names and the columns of its statistics."""

    def __init__(self, ax, study, phase):
        self.ax, self.study, self.phase = ax, study, phase
        self.colour = PHASE_COLOUR[phase]
        self.lo, self.mid, self.hi = study.band
        self.LO, self.MID, self.HI = (name.upper() for name in study.band)
        self.times = study.times
        self.series = study.cumulative(phase)

    def column(self, statistic):
        return self.study.statistics[f"{self.phase}_{statistic}_tonnes"].to_numpy(dtype=np.float64)


def _leakage_panel(ax, study, phase):
    """One phase's panel: realizations, band, intervals, lines, axis, notes."""
    panel = _Panel(ax, study, phase)
    _draw_realizations(panel)
    values = np.concatenate([panel.series.to_numpy().ravel()]
                            + [panel.column(s) for s in ("mean", panel.lo, panel.mid, panel.hi)])
    values = values[np.isfinite(values)]
    # A net downward flow (negative cumulative values) or nothing leaked at
    # all leaves a log axis blank: such a panel is signed, on a symmetric log
    # axis around 0.
    downward = bool((values < 0).any())
    signed = downward or not (values > 0).any()
    notes = []
    t, p10, p90 = _draw_band(panel)
    notes += _draw_percentile_intervals(panel)
    _draw_percentile_lines(panel, t, p10, p90)
    notes += _draw_mean(panel, signed)
    if signed:
        notes.append(_signed_axis(panel, values, downward))
    else:
        _log_axis(panel)
    _label(panel, downward)
    notes += _end_notes(panel, signed, downward)
    _write_notes(ax, notes)
    ax.grid(True, which="major", alpha=0.35)
    ax.grid(True, which="minor", alpha=0.1)


def _draw_realizations(panel):
    """The first SAMPLE_REALIZATIONS realizations in thin grey."""
    series = panel.series
    shown = series.columns[:SAMPLE_REALIZATIONS]
    for i, realization in enumerate(shown):
        t, v = _with_origin(series.index.to_numpy(), series[realization].to_numpy())
        panel.ax.plot(t, v, color="0.6", linewidth=0.6, alpha=0.7, zorder=1,
                      label=(f"realizations ({len(shown)} of {series.shape[1]})" if i == 0 else None))


def _draw_band(panel):
    """The band between the low and high percentiles; (t, low, high) from t = 0."""
    t, p10 = _with_origin(panel.times, panel.column(panel.lo))
    _, p90 = _with_origin(panel.times, panel.column(panel.hi))
    panel.ax.fill_between(t, p10, p90, color=panel.colour, alpha=0.15, linewidth=0, zorder=2,
                          label=f"{panel.LO}-{panel.HI} ({float(panel.hi[1:]) - float(panel.lo[1:]):g}% of "
                                "realizations)")
    return t, p10, p90


def _draw_percentile_intervals(panel):
    """Each percentile's distribution-free 95% interval, as error bars at a
    few times (a band would cover the percentile band where few
    realizations make the intervals wide).  The driver gives none (nan)
    where too few realizations bound a percentile: the note that says so."""
    study, times = panel.study, panel.times
    missing, labelled = [], False
    marks = _interval_marks(times)
    for offset, statistic in zip((-1, 0, 1), (panel.lo, panel.mid, panel.hi)):
        interval = _interval_columns(study.statistics, panel.phase, statistic)
        if interval is None:
            continue
        value = panel.column(statistic)[marks]
        low, high = interval[0][marks], interval[1][marks]
        known = np.isfinite(low) & np.isfinite(high)
        if not np.isfinite(interval[0]).all() or not np.isfinite(interval[1]).all():
            missing.append(statistic.upper())
        if not known.any():
            continue
        x = times[marks][known] + offset * 0.008 * study.end_time
        panel.ax.errorbar(x, value[known], yerr=(value[known] - low[known], high[known] - value[known]),
                          fmt="none", ecolor=INTERVAL_COLOUR[panel.phase], elinewidth=1.3, capsize=3, zorder=6,
                          label=None if labelled else f"95% interval of {panel.LO}, {panel.MID}, {panel.HI}")
        labelled = True
    if not missing:
        return []
    return [f"no 95% interval of {', '.join(missing)} at some or all times from {_count(study.realizations)}"]


def _draw_percentile_lines(panel, t, p10, p90):
    """The band's edges and the middle percentile, bold."""
    ax = panel.ax
    ax.plot(t, p90, color=panel.colour, linewidth=0.8, zorder=4)
    ax.plot(t, p10, color=panel.colour, linewidth=0.8, zorder=4)
    ax.plot(*_with_origin(panel.times, panel.column(panel.mid)), color=panel.colour, linewidth=2.2, zorder=4,
            label=panel.MID)


def _draw_mean(panel, signed):
    """The mean, dashed, and the normal 95% interval of the mean from its
    standard error, dotted (nan for a single realization); a heavy tail can
    put its lower end at or below 0, where the lower line is left out of a
    log axis.  Returns the notes on what is not drawn."""
    ax, times, stats = panel.ax, panel.times, panel.study.statistics
    ax.plot(*_with_origin(times, panel.column("mean")), color="k", linestyle="--", linewidth=1.4, zorder=5,
            label="mean")
    stderr = f"{panel.phase}_mean_stderr_tonnes"
    if stderr not in stats.columns:
        return []
    notes = []
    mean, se = panel.column("mean"), stats[stderr].to_numpy(dtype=np.float64)
    if not np.isfinite(se).any():
        notes.append("no interval of the mean from a single realization")
    elif not signed and (mean - Z95 * se <= 0).any():
        notes.append("the mean's interval reaches 0 t where its lower line is missing")
    for i, bound in enumerate((mean - Z95 * se, mean + Z95 * se)):
        t_bound, v = _with_origin(times, bound)
        ax.plot(t_bound, v if signed else np.where(v > 0, v, np.nan), color="k", linestyle=":",
                linewidth=1.2, zorder=5, label="95% interval of the mean" if i == 0 else None)
    return notes


def _signed_axis(panel, values, downward):
    """A symmetric log axis around 0 (linear when nothing leaked at all),
    with the line at 0; the note that says why."""
    ax, label = panel.ax, PHASE_LABEL[panel.phase]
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
        return f"negative: a net downward flow of {label} (symmetric log axis, linear within \u00b1{linear:g} t)"
    return f"no {label} leaked in any realization (0 t at every time)"


def _log_axis(panel):
    """A log axis from the decade below the low and middle percentiles to
    above the largest value."""
    floor = _log_floor(np.concatenate([panel.column(panel.lo), panel.column(panel.mid)]))
    top = max(np.nanmax(panel.series.to_numpy()), np.nanmax(panel.column(panel.hi)))
    panel.ax.set_yscale("log", nonpositive="clip")
    panel.ax.set_ylim(floor, top * 3 if top > 0 else 1.0)


def _label(panel, downward):
    """Axis labels and the title with the middle and high percentiles at the end."""
    ax, study, phase, mid, hi = panel.ax, panel.study, panel.phase, panel.mid, panel.hi
    ax.set_xlim(0, study.end_time * 1.02)  # room for the error bars at the end
    ax.set_xlabel("time since injection began (years)")
    ax.set_ylabel(f"cumulative {PHASE_LABEL[phase]} leaked through the seal (tonnes"
                  + ("; negative: downward)" if downward else ")"))
    end = study.statistics.iloc[-1]
    ax.set_title(f"{PHASE_LABEL[phase]}: at {study.end_time:g} years {panel.MID} {end[f'{phase}_{mid}_tonnes']:.3g} t, "
                 f"{panel.HI} {end[f'{phase}_{hi}_tonnes']:.3g} t"
                 + (" (net downward)" if end[f"{phase}_{mid}_tonnes"] < 0 else ""))


def _end_notes(panel, signed, downward):
    """How many realizations end at or below 0 t, where the axis hides them."""
    series = panel.series
    nonpositive = int((series.iloc[-1] <= 0).sum())
    if nonpositive and not signed:
        return [f"{_count(nonpositive)} at or below 0 t at the end (on the bottom edge)"]
    if downward:
        below = int((series.iloc[-1] < 0).sum())
        return [f"{below} of {_count(series.shape[1])} below 0 t at the end"]
    return []


def _write_notes(ax, notes):
    if notes:
        ax.text(0.99, 0.02, "\n".join(notes), transform=ax.transAxes, ha="right", va="bottom", fontsize=8,
                color="0.3", bbox=dict(facecolor="white", edgecolor="none", alpha=0.8, pad=1.5))


def _grey_legend(legend_ax, ax):
    """The one legend of both panels, in grey: each panel draws its phase in
    its own colour."""
    handles, labels = ax.get_legend_handles_labels()
    legend_ax.set_axis_off()
    legend_ax.legend([_neutral(h) for h in handles], labels, loc="center", ncols=len(labels), fontsize=9,
                     frameon=False)
