"""The figures of a report: those of sealflow.plot with a one-line caption
each, and the exceedance curves of two studies on one figure."""
import io
import multiprocessing
import os
from concurrent.futures import ProcessPoolExecutor

import numpy as np
import pandas as pd
from matplotlib.figure import Figure

from . import plot

CAPTIONS = {
    "leakage.png": "Cumulative CO2 and brine leaked through the seal against time: the band between the lowest "
                   "and highest percentiles, the median, the mean with its 95 % interval and a sample of "
                   "realizations.",
    "exceedance.png": "The probability that the cumulative leakage exceeds a threshold, at the end and at earlier "
                      "times, with the study's thresholds and their probabilities at the end.",
    "sensitivity.png": "What drives the final cumulative CO2: the rank correlation of each drawn key with its 95 % "
                       "interval (and Sobol indices from a Saltelli design), and the final CO2 against the "
                       "strongest keys.",
    "convergence.png": "The running mean and P90 of the final cumulative CO2 against the number of realizations, "
                       "each with its 95 % interval: whether the study has settled.",
    "maps.png": "Cumulative leakage per seal cell at the end and the probability that a cell leaks CO2.",
    "maps_over_time.png": "The P90 of the cumulative CO2 and brine per cell at report times: how the leaking area "
                          "grows.",
    "rare_event.png": "The exceedance curve of the rare event's quantity from the levels of the subset simulation, "
                      "each level's threshold with its probability and 95 % interval, the target marked; beside it "
                      "the drawn keys ranked by how far the event's realizations move from their prior.",
}

DRAWN = (("leakage.png", plot.leakage_figure), ("exceedance.png", plot.exceedance_figure),
         ("sensitivity.png", plot.sensitivity_figure), ("convergence.png", plot.convergence_figure),
         ("maps.png", plot.maps_figure), ("maps_over_time.png", plot.site_maps_over_time_figure))


def png_bytes(fig, dpi=110):
    buffer = io.BytesIO()
    fig.savefig(buffer, format="png", dpi=dpi)
    return buffer.getvalue()


# The study the drawing processes inherit (they are forked after it is read).
_shared_study = None


def _draw(index, study=None):
    name, draw = DRAWN[index]
    fig = draw(study if study is not None else _shared_study)
    return None if fig is None else png_bytes(fig)


def study_figures(study, jobs=None):
    """[(name, PNG bytes, caption)] of the figures sealflow.plot draws of the
    study (those it has the files for).  The figures are drawn side by side
    in `jobs` forked processes (default: one per figure, at most the
    machine's processors), or in this one where fork is not available or
    jobs is 1: drawing a large study's figures takes seconds each."""
    global _shared_study
    # A subset study's realizations are no sample of its law: only its own
    # figure describes it.
    if (study.path / "rare_event.csv").exists():
        fig = plot.rare_event_figure(study)
        return [] if fig is None else [("rare_event.png", png_bytes(fig), CAPTIONS["rare_event.png"])]
    jobs = jobs if jobs is not None else min(len(DRAWN), os.cpu_count() or 1)
    if jobs > 1 and "fork" in multiprocessing.get_all_start_methods():
        _shared_study = study
        try:
            with ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("fork")) as pool:
                images = list(pool.map(_draw, range(len(DRAWN))))
        finally:
            _shared_study = None
    else:
        images = [_draw(i, study) for i in range(len(DRAWN))]
    return [(name, png, CAPTIONS[name]) for (name, _), png in zip(DRAWN, images) if png is not None]


def comparison_figure(a, b):
    """The exceedance curves of the final cumulative CO2 and brine of both
    studies on one figure, with their shared thresholds; of a Saltelli design
    over its A and B rows, the independent draws, as exceedance.csv is."""
    fig = Figure(figsize=(13, 5.6), layout="constrained")
    axes = fig.subplots(1, 2)
    styles = ((a, "A", "tab:red", "-"), (b, "B", "tab:blue", "--"))
    for ax, phase in zip(axes, ("co2", "brine")):
        floor, top, smallest = np.inf, 0.0, 1.0
        for study, label, colour, line in styles:
            series = study.cumulative(phase)
            end = series.loc[:, study.independent(series.columns.to_numpy())].iloc[-1].to_numpy()
            x, p = plot.exceedance_curve(end)
            n = end.size
            smallest = min(smallest, 0.5 / n)
            if not np.isfinite(x[0]):
                continue
            floor, top = min(floor, x[0]), max(top, x[-1])
            ax.step(np.concatenate([x, [x[-1] * 3]]), np.concatenate([p, [p[-1]]]), where="post", color=colour,
                    linestyle=line, linewidth=2, label=f"{label}: {study.name} ({n} realizations)")
        thresholds = plot._thresholds(a, phase)
        if thresholds is not None:
            for t in thresholds["threshold_tonnes"]:
                ax.axvline(t, color="0.4", linestyle=":", linewidth=1.2)
                floor, top = min(floor, t), max(top, t)
        if np.isfinite(floor) and top > 0:
            ax.set_xscale("log")
            ax.set_xlim(max(floor, 1e-6) / 3, top * 3)
            ax.set_yscale("log", nonpositive="mask")
            ax.set_ylim(smallest, 1.3)
        else:
            ax.text(0.5, 0.5, f"neither study leaks {plot.PHASE_LABEL[phase]} upward", transform=ax.transAxes,
                    ha="center", va="center")
        ax.set_xlabel(f"cumulative {plot.PHASE_LABEL[phase]} leaked at {a.end_time:g} years, threshold (tonnes)")
        ax.set_ylabel("probability of exceeding the threshold")
        ax.set_title(f"{plot.PHASE_LABEL[phase]}: exceedance at the end, A and B")
        ax.grid(True, which="major", alpha=0.35)
        ax.legend(loc="lower left", fontsize=9)
    fig.suptitle("Probability of exceeding a leakage threshold at the end: both studies", fontsize=12)
    return fig


def _subset_curve(study, event):
    """(tonnes, probabilities) of a subset study's exceedance_curve.csv, a
    fraction of the injected CO2 turned into tonnes as the event's
    threshold is."""
    curve = pd.read_csv(study.path / "exceedance_curve.csv", float_precision="round_trip")
    values = curve.iloc[:, 1].to_numpy(dtype=np.float64)
    if curve.columns[1] == "co2_fraction":
        values = values * event.threshold_tonnes / float(event.criterion.split()[1])
    return values, curve["probability"].to_numpy(dtype=np.float64)


def rare_event_comparison_figure(a, b, compared):
    """The exceedance curves of the rare event's quantity of both studies
    on log axes (a subset study's from its levels, a plain one's from its
    independent draws at the event's time), each study's probability of the
    event with its 95 % interval at the threshold."""
    event = compared["event"]
    phase = event.quantity
    fig = Figure(figsize=(10, 5.8), layout="constrained")
    ax = fig.subplots()
    # Each estimate a little beside the threshold, so that both intervals show.
    styles = ((a, "A", "tab:red", "-", compared["a"], 10 ** -0.05), (b, "B", "tab:blue", "--", compared["b"], 10 ** 0.05))
    for study, label, colour, line, (p, low, high, _, _), nudge in styles:
        if (study.path / "exceedance_curve.csv").exists():
            x, y = _subset_curve(study, event)
            ax.step(x[x > 0], y[x > 0], where="pre", color=colour, linestyle=line, linewidth=2,
                    label=f"{label}: {study.name} (subset simulation)")
        else:
            final = study.final(phase, time=event.time_years)
            x, y = plot.exceedance_curve(final[study.independent(study.series["realization"].values)])
            if np.isfinite(x[0]):
                ax.step(x, y, where="post", color=colour, linestyle=line, linewidth=2,
                        label=f"{label}: {study.name} ({study.realizations} realizations)")
        if p > 0:
            where = event.threshold_tonnes * nudge
            ax.errorbar([where], [p], yerr=[[p - low], [high - p]], fmt="o", color=colour, capsize=5, markersize=6,
                        zorder=5)
    ax.axvline(event.threshold_tonnes, color="0.3", linestyle=":", linewidth=1.2,
               label=f"threshold {event.threshold_tonnes:.4g} t")
    ax.set_xscale("log")
    # The tail is what the event is about: three decades below its threshold.
    ax.set_xlim(left=max(ax.get_xlim()[0], event.threshold_tonnes / 1e3))
    ax.set_yscale("log", nonpositive="mask")
    ax.set_xlabel(f"cumulative {plot.PHASE_LABEL[phase]} leaked at {event.time_years:g} years (tonnes)")
    ax.set_ylabel("probability of exceeding")
    ax.grid(True, which="major", alpha=0.35)
    ax.legend(loc="lower left", fontsize=9)
    fig.suptitle(f"The rare event {event.criterion} > {event.threshold_tonnes:.4g} t at {event.time_years:g} years: "
                 "both studies, each probability with its 95 % interval", fontsize=11)
    return fig
