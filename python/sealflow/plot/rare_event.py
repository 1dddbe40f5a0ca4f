"""rare_event.png of a subset-simulation study: the exceedance curve from
its levels and the keys its large leaks are made of.
"""
from pathlib import Path

import numpy as np
import pandas as pd
from matplotlib import colormaps
from matplotlib.patches import Patch
from matplotlib.figure import Figure

from .base import _count, describe, Z95


def rare_event_figure(study):
    """The rare event of a subset-simulation study (run.sampling = "subset").

    On the left the exceedance curve of the event's quantity on log axes, level
    0 (plain Monte Carlo) and each further level told apart, each intermediate
    threshold's probability with its 95% interval (log-normal, from the
    coefficient of variation of rare_event.csv), the target threshold and its
    probability marked; on the right the drawn keys ranked by how far the
    event's realizations move from the key's prior (Kolmogorov-Smirnov
    distance, the median's shift in prior quantiles as the label).

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure or None
        None for a study that is not a subset simulation.
    """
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
    _level_curves(curve_ax, curve, len(levels))
    _level_probabilities(curve_ax, levels)
    target = _target(curve_ax, levels.iloc[-1])
    if (curve.iloc[:, 1] > 0).any():
        curve_ax.set_xscale("log")
    curve_ax.set_yscale("log", nonpositive="mask")
    curve_ax.set_xlabel(quantity.replace("co2", "CO$_2$"))
    curve_ax.set_ylabel("probability of exceeding")
    curve_ax.set_title("Exceedance curve from the levels")
    curve_ax.grid(True, which="major", alpha=0.35)
    curve_ax.grid(True, which="minor", alpha=0.1)
    curve_ax.legend(fontsize=8, loc="lower left")
    _drivers_panel(driver_ax, drivers)
    fig.suptitle(f"Rare event: P({quantity} > {target:.4g})\n{describe(study)}", fontsize=12)
    return fig


def _level_curves(ax, curve, level_count):
    """The exceedance curve of each level (exceedance_curve.csv), level 0
    grey and bolder, the chains' levels in shades of viridis."""
    shades = colormaps["viridis"](np.linspace(0.0, 0.85, max(level_count - 1, 1)))
    for level, part in curve.groupby("level"):
        y, p = part.iloc[:, 1].to_numpy(), part["probability"].to_numpy()
        positive = y > 0
        colour = "0.35" if level == 0 else shades[level - 1]
        label = "level 0: plain Monte Carlo" if level == 0 else f"level {level}: chains"
        ax.step(y[positive], p[positive], where="pre", color=colour, linewidth=2 if level == 0 else 1.6,
                label=label)


def _level_probabilities(ax, levels):
    """Each intermediate threshold's probability with its 95% interval,
    log-normal from the coefficient of variation c: p / s to p s with
    s = exp(z sqrt(ln(1 + c^2))); the last level's drawn larger."""
    for i, row in levels.iterrows():
        p, cov = float(row["probability"]), row["cov"]
        if not (p > 0 and np.isfinite(cov)):
            continue
        spread = np.exp(Z95 * np.sqrt(np.log1p(cov * cov)))
        final = i == len(levels) - 1
        ax.errorbar([row["threshold"]], [p], yerr=[[p - p / spread], [min(1.0, p * spread) - p]], fmt="o",
                    color="black" if final else "0.4", markersize=7 if final else 4, capsize=4,
                    label="probability, 95% interval" if i == 0 else None, zorder=5)


def _target(ax, last):
    """The target threshold (the last level's) and its probability marked;
    returns the threshold."""
    target = float(last["threshold"])
    ax.axvline(target, color="tab:red", linestyle="--", linewidth=1.2, label=f"threshold {target:.4g}")
    probability = float(last["probability"])
    if probability > 0:
        ax.axhline(probability, color="tab:red", linestyle=":", linewidth=1)
        ax.annotate(f"P = {probability:.3g}" + (f", cov {last['cov']:.2f}" if np.isfinite(last["cov"]) else ""),
                    (target, probability), textcoords="offset points", xytext=(8, 8), color="tab:red",
                    fontsize=10)
    else:
        ax.text(0.02, 0.03, "no realization of the last level exceeds the threshold", color="tab:red",
                transform=ax.transAxes, fontsize=9)
    return target


def _drivers_panel(ax, drivers):
    """The keys of rare_event_drivers.csv as bars of their KS distance,
    coloured and labelled by the median's shift; a note when none."""
    if len(drivers):
        rows = drivers.iloc[::-1]
        colours = ["tab:red" if m > 0 else "tab:blue" for m in rows["median_shift"]]
        ax.barh(np.arange(len(rows)), rows["ks_distance"], color=colours)
        for k, (ks, shift) in enumerate(zip(rows["ks_distance"], rows["median_shift"])):
            ax.text(ks, k, f" {shift:+.2f}", va="center", fontsize=8, color="0.25")
        ax.set_yticks(np.arange(len(rows)), rows["key"], fontsize=8)
        ax.set_xlim(0, min(1.0, float(drivers["ks_distance"].max()) * 1.25 + 0.02))
        ax.legend(handles=[Patch(color="tab:red", label="median moves up"),
                           Patch(color="tab:blue", label="median moves down")], fontsize=8, loc="lower right")
        n = int(drivers["realizations"].iloc[0])
        ax.set_title(f"What the event is made of\n({_count(n)} above the threshold)", fontsize=10)
    else:
        ax.set_axis_off()
        ax.text(0.5, 0.5, "no realization above the threshold:\nno drivers", ha="center", va="center",
                transform=ax.transAxes)
    ax.set_xlabel("KS distance from the prior\n(label: median shift, in prior quantiles)")
