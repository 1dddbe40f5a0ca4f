#!/usr/bin/python3
"""Plots the results of `sealhost run` (or of `sealhost merge`).

    /usr/bin/python3 tools/plot_results.py [RESULTS] [--output DIR]

RESULTS is the folder holding statistics.csv, timeseries.csv and, from a run,
brine_map.csv (default: Results).  Writes into DIR (default: RESULTS):

  leakage.png    cumulative CO2 and brine leaked through the seal against
                 time: median, mean, the P10-P90 band, and a sample of the
                 realizations
  brine_map.png  cumulative brine leaked per seal cell of one realization
                 (upward positive), with the injector when scenario.toml is
                 beside the CSVs
"""
import argparse
import csv
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import Normalize  # noqa: E402

GRID = 100
SAMPLE_LINES = 40


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def plot_leakage(results, out):
    stats = read_csv(os.path.join(results, "statistics.csv"))
    times = [float(r["time_years"]) for r in stats]
    series = {}
    ts_path = os.path.join(results, "timeseries.csv")
    if os.path.exists(ts_path):
        for r in read_csv(ts_path):
            series.setdefault(int(r["realization"]), []).append(r)

    fig, axes = plt.subplots(1, 2, figsize=(12, 4.8), constrained_layout=True)
    for ax, phase, label, colour in ((axes[0], "co2", "CO2", "tab:red"),
                                     (axes[1], "brine", "brine", "tab:blue")):
        for number in sorted(series)[:SAMPLE_LINES]:
            rows = series[number]
            ax.plot([float(r["time_years"]) for r in rows],
                    [float(r["cumulative_%s_tonnes" % phase]) for r in rows],
                    color="0.75", linewidth=0.5, zorder=1)
        p10 = [float(r[phase + "_p10_tonnes"]) for r in stats]
        p90 = [float(r[phase + "_p90_tonnes"]) for r in stats]
        ax.fill_between(times, p10, p90, color=colour, alpha=0.25, label="P10-P90", zorder=2)
        ax.plot(times, [float(r[phase + "_p50_tonnes"]) for r in stats], color=colour,
                linewidth=2, label="P50", zorder=3)
        ax.plot(times, [float(r[phase + "_mean_tonnes"]) for r in stats], color=colour,
                linestyle="--", linewidth=1.5, label="mean", zorder=3)
        ax.set_xlabel("time (years)")
        ax.set_ylabel("cumulative %s leaked (tonnes)" % label)
        ax.set_title("%s through the seal, %s realizations" % (label, stats[0]["realizations"]))
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left")
    path = os.path.join(out, "leakage.png")
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path


def injector(results):
    path = os.path.join(results, "scenario.toml")
    if not os.path.exists(path):
        return None
    try:
        import tomllib
        with open(path, "rb") as f:
            scenario = tomllib.load(f)
        return scenario["injector"]["x"], scenario["injector"]["y"]
    except (ImportError, KeyError, ValueError):
        return None


def plot_map(results, out):
    rows = read_csv(os.path.join(results, "brine_map.csv"))
    grid = [[0.0] * GRID for _ in range(GRID)]
    xs = sorted({float(r["x_m"]) for r in rows})
    cell = xs[1] - xs[0] if len(xs) > 1 else 1.0
    for r in rows:
        grid[int(r["row"])][int(r["column"])] = float(r["cumulative_brine_tonnes"])
    # Symmetric about zero: red leaks upward, blue flows down into the reservoir.
    largest = max(abs(v) for line in grid for v in line) or 1.0
    norm = Normalize(vmin=-largest, vmax=largest)
    extent_km = GRID * cell / 1000
    fig, ax = plt.subplots(figsize=(7, 6), constrained_layout=True)
    image = ax.imshow(grid, origin="lower", cmap="RdBu_r", norm=norm,
                      extent=(0, extent_km, 0, extent_km))
    fig.colorbar(image, ax=ax, label="cumulative brine leaked per cell (tonnes, upward +)")
    well = injector(results)
    if well:
        ax.plot(well[0] / 1000, well[1] / 1000, marker="^", color="k", markersize=9, label="injector")
        ax.legend(loc="upper right")
    ax.set_xlabel("x (km)")
    ax.set_ylabel("y (km)")
    ax.set_title("Brine leakage, realization %s" % rows[0]["realization"])
    path = os.path.join(out, "brine_map.png")
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("results", nargs="?", default="Results",
                        help="folder with the CSVs of a run (default: Results)")
    parser.add_argument("--output", "-o", help="folder for the PNGs (default: the results folder)")
    args = parser.parse_args()
    out = args.output or args.results
    if not os.path.exists(os.path.join(args.results, "statistics.csv")):
        sys.exit("error: no statistics.csv in %s; run `sealhost run` first" % args.results)
    os.makedirs(out, exist_ok=True)
    written = [plot_leakage(args.results, out)]
    if os.path.exists(os.path.join(args.results, "brine_map.csv")):
        written.append(plot_map(args.results, out))
    print("wrote " + ", ".join(written))


if __name__ == "__main__":
    main()
