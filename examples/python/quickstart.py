#!/usr/bin/python3
"""Run a small leakage study, print its P90 at 50 years, draw its figures.

    /usr/bin/python3 examples/python/quickstart.py [--realizations N] [--duration YEARS]

Runs the built-in scenario with fewer realizations (default 50) in the
current directory (Results/ is written there) on the driver's threads (one
per hardware thread), prints the P90 of the cumulative CO2 and brine
leakage at 50 years (or at the end of a shorter run) with its 95% interval
where the driver gives one, and writes leakage.png, exceedance.png, maps.png,
sensitivity.png and convergence.png into Results/.
"""
import argparse
import sys
from pathlib import Path

try:
    import sealflow
except ImportError:  # run from a checkout without PYTHONPATH=python
    sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
    import sealflow
from sealflow import plot


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--realizations", type=int, default=50, help="Monte Carlo realizations (default 50)")
    parser.add_argument("--duration", type=float, default=50.0, help="years simulated (default 50)")
    parser.add_argument("--time-step", type=float, default=0.5, help="years per step (default 0.5)")
    args = parser.parse_args()

    study = sealflow.run(overrides={"run": {"realizations": args.realizations, "duration": args.duration,
                                            "time_step": args.time_step}})
    print(study)
    at = min(50.0, study.end_time)
    if at not in study.times:
        at = study.end_time
    for phase, label in (("co2", "CO2"), ("brine", "brine")):
        value, low, high = study.interval(phase, "p90", at)
        interval = (f", 95% interval {low:.3g} to {high:.3g} t" if low is not None
                    else f" (no interval: {study.realizations} realizations do not bound it)"
                    if study.manifest else " (this driver writes no interval for it)")
        print(f"P90 of the cumulative {label} leaked by {at:g} years: {value:.3g} t{interval}")
    for path in plot.write_figures(study):
        print(f"wrote {path}")


if __name__ == "__main__":
    main()
