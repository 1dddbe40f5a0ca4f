"""Opening a large study from Python: read_results, the final-time mean,
P90 and one exceedance probability, each timed, with the peak memory of
this process; then the figures drawn in a process of their own, with its
peak memory.
    read_large.py RESULTS"""
import resource
import subprocess
import sys
import time

import numpy as np

import sealflow


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main(folder):
    start = time.perf_counter()
    study = sealflow.read_results(folder)
    opened = time.perf_counter() - start
    print(f"read_results: {opened:.2f} s, {study.realizations} realizations, peak {peak_mb():.0f} MB")
    start = time.perf_counter()
    final = study.final("co2")
    mean, p90 = float(final.mean()), float(np.percentile(final, 90))
    threshold = float(np.percentile(final, 99))
    probability = study.exceedance_probability("co2", threshold)
    took = time.perf_counter() - start
    row = study.at(study.end_time)
    print(f"final CO2: mean {mean:.6g} t (statistics.csv {row['co2_mean_tonnes']:.6g}), P90 {p90:.6g} t "
          f"(statistics.csv {row['co2_p90_tonnes']:.6g}), P(> {threshold:.4g} t) = {probability:.4g}; "
          f"{took:.2f} s, peak {peak_mb():.0f} MB")
    draw = ("import resource, sys, time; from sealflow import plot; t = time.perf_counter(); "
            "files = plot.write_figures(sys.argv[1], sys.argv[2]); "
            "print(f'figures: {len(files)} in {time.perf_counter() - t:.1f} s, peak '"
            "f'{resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MB')")
    subprocess.run([sys.executable, "-c", draw, folder, f"{folder}/../figures"], check=True)


if __name__ == "__main__":
    main(sys.argv[1])
