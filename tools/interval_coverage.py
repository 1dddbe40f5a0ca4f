#!/usr/bin/python3
"""How often the driver's 95 % intervals hold the true value, over many seeds.

Runs a reference study of independent draws (the built-in scenario, or the
scenario given, with run.sampling = "random" and --reference realizations,
in shards of 5000 so that no journal grows large), takes its final mean
cumulative CO2 and brine and the probability of CO2 above --threshold as
the true values, then runs the study of --design --seeds times with
seeds 1001, 1002, ... and counts how often the intervals the driver
writes hold them: the mean's (mean +- 1.959963985 standard errors, from
statistics.csv) and the exceedance's (Wilson, exceedance.csv).  Prints each
coverage with its own 95 % Wilson interval over the seeds.

    tools/interval_coverage.py --design saltelli --size 16 --seeds 60
    tools/interval_coverage.py --design random --size 32 --seeds 80

--size is run.realizations: the base of a Saltelli design.  A benchmark, not
a test: 60 Saltelli studies of base 16 and a reference of 20000 take some
five minutes on 6 threads.
"""
import argparse
import csv
import math
import pathlib
import subprocess
import sys
import tempfile
import tomllib

Z95 = 1.959963984540054


def wilson(successes, trials):
    """The Wilson 95 % score interval of successes / trials."""
    p = successes / trials
    z2 = Z95 * Z95
    centre = (p + z2 / (2 * trials)) / (1 + z2 / trials)
    half = Z95 / (1 + z2 / trials) * math.sqrt(p * (1 - p) / trials + z2 / (4 * trials * trials))
    return max(0.0, centre - half), min(1.0, centre + half)


def scenario_text(base, run, threshold):
    """The scenario `base` (a dict, empty for the built-in) with [run] keys
    `run` and the CO2 threshold, as TOML."""
    tables = {name: dict(table) for name, table in base.items()}
    tables.setdefault("run", {}).update(run)
    tables.setdefault("thresholds", {})["co2_tonnes"] = [threshold]
    lines = []
    for name, table in tables.items():
        lines.append(f"[{name}]")
        for key, value in table.items():
            lines.append(f"{key} = {toml_value(value)}")
        lines.append("")
    return "\n".join(lines)


def toml_value(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if isinstance(value, list):
        return "[" + ", ".join(toml_value(v) for v in value) + "]"
    if isinstance(value, dict):
        return "{ " + ", ".join(f"{k} = {toml_value(v)}" for k, v in value.items()) + " }"
    return repr(value)


def run_study(sealhost, folder, text, seed, jobs, first=None, count=None):
    """The final rows of statistics.csv and exceedance.csv of one run."""
    folder.mkdir(parents=True)
    (folder / "s.toml").write_text(text)
    command = [sealhost, "run", "s.toml", "--seed", str(seed), "--jobs", str(jobs), "-o", "R"]
    if first is not None:
        command += ["--realizations", f"{first}:{count}"]
    subprocess.run(command, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(folder / "R" / "statistics.csv", newline="") as f:
        statistics = list(csv.DictReader(f))[-1]
    with open(folder / "R" / "exceedance.csv", newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["quantity"] == "co2"]
    final = [r for r in rows if r["time_years"] == rows[-1]["time_years"]][0]
    return statistics, final


def reference(sealhost, work, base, size, seed, threshold, jobs):
    """True values from `size` independent draws: the means of CO2 and brine
    and P(CO2 > threshold), pooled over shards of at most 5000."""
    shard, done = 5000, 0
    n = co2 = brine = above = 0.0
    text = scenario_text(base, {"realizations": size, "sampling": "random"}, threshold)
    while done < size:
        count = min(shard, size - done)
        statistics, exceedance = run_study(sealhost, work / f"reference-{done}", text, seed, jobs, done + 1, count)
        n += count
        co2 += count * float(statistics["co2_mean_tonnes"])
        brine += count * float(statistics["brine_mean_tonnes"])
        above += int(exceedance["exceeding"])
        done += count
    return co2 / n, brine / n, above / n


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("scenario", nargs="?", help="scenario file (default: the built-in scenario)")
    parser.add_argument("--sealhost", default="build/sealhost")
    parser.add_argument("--design", default="saltelli", choices=["random", "latin-hypercube", "sobol", "saltelli"])
    parser.add_argument("--size", type=int, default=16, help="run.realizations (a Saltelli design's base)")
    parser.add_argument("--seeds", type=int, default=60)
    parser.add_argument("--reference", type=int, default=20000, help="realizations of the reference study")
    parser.add_argument("--threshold", type=float, default=1000.0, help="CO2 threshold, tonnes")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    sealhost = str(pathlib.Path(args.sealhost).resolve())
    base = {}
    if args.scenario:
        with open(args.scenario, "rb") as f:
            base = tomllib.load(f)
    with tempfile.TemporaryDirectory(prefix="coverage-") as folder:
        work = pathlib.Path(folder)
        co2, brine, probability = reference(sealhost, work, base, args.reference, 1, args.threshold, args.jobs)
        print(f"reference: {args.reference} random realizations: mean CO2 {co2:.6g} t, mean brine {brine:.6g} t, "
              f"P(CO2 > {args.threshold:g} t) = {probability:.4f}")
        held = {"co2 mean": 0, "brine mean": 0, "exceedance": 0}
        text = scenario_text(base, {"realizations": args.size, "sampling": args.design}, args.threshold)
        over = None
        for i in range(args.seeds):
            statistics, exceedance = run_study(sealhost, work / f"study-{i}", text, 1001 + i, args.jobs)
            over = statistics["realizations"]
            for name, truth in (("co2", co2), ("brine", brine)):
                mean, error = float(statistics[f"{name}_mean_tonnes"]), float(statistics[f"{name}_mean_stderr_tonnes"])
                held[f"{name} mean"] += abs(mean - truth) <= Z95 * error
            held["exceedance"] += float(exceedance["low"]) <= probability <= float(exceedance["high"])
        print(f"{args.design}, run.realizations = {args.size} (statistics over {over} realizations), "
              f"{args.seeds} seeds: coverage of the 95 % intervals")
        for name, count in held.items():
            low, high = wilson(count, args.seeds)
            print(f"  {name:12s} {count:4d} of {args.seeds}  {100 * count / args.seeds:5.1f} %  "
                  f"[{100 * low:.1f}, {100 * high:.1f}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
