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
