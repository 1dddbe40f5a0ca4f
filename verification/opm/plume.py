#!/usr/bin/python3
"""The pressure and CO2 plume below the seal beside OPM Flow's on radial
decks of CO2 injected into a confined aquifer (radial.py).

Three sources of the field at the base of the seal are set against OPM's top
layer at 1, 5 and 20 years:

  built-in   plumefield's formula with the built-in scenario's shape numbers
             (the middle of their ranges: build-up 2 MPa, decay 2500 m and
             40 years, radius 200 m + 60 m/yr, saturation 0.5 + 0.05
             decaying over 1500 m), evaluated through the plug-in;
  fitted     plumefield's formula with the shape numbers the driver derives
             from the physical inputs (rate, permeability, thickness,
             porosity, compressibility), fitted to the analytic solution
             over a 20-year study's yearly report times and the distances
             of the 100 x 100 cells of 100 m around an injector in the
             middle; evaluated through the plug-in;
  analytic   the analytic solution itself (Nordbotten and Celia's plume,
             the line source with Mathias et al.'s two-phase correction),
             as the driver computes it (host/study/injection_profile).

Measures, each as (source - OPM) / OPM:
  radius       the plume's tip; OPM's the outer face of the outermost
               top-layer cell with CO2 saturation above 0.01;
  dp_1km       the overpressure at the top of the aquifer averaged over the
               area within 1 km of the well (cells beyond 10 m);
  dp_5km       the overpressure at 5 km;
  area         the saturation-weighted area of the plume, the integral of
               the top layer's saturation over the plane.

    /usr/bin/python3 verification/opm/plume.py [--check] [--write FOLDER] [--decks FOLDER]

--check exits with status 1 where a physical-input case misses its bar: the
radius at 5 and 20 years within 20 % of OPM's and the overpressure within
1 km within 30 %, or at or above OPM's, for the better of the fitted and
analytic sources; and where the built-in's stated bias (a smaller plume
than OPM's in every case) no longer holds.  --write puts plume.csv,
plume_bias.json and plume.png into FOLDER.  Needs `flow`,
python3-opm-common, the plug-ins ($SEALFLOW_PLUGINS) and the driver's
injection_profile ($SEALFLOW_INJECTION_PROFILE, default
build/host/study/injection_profile).
"""
import argparse
import csv
import json
import math
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
REPO = HERE.parents[1]
try:
    import sealflow  # noqa: F401
except ImportError:
    sys.path.insert(0, str(REPO / "python"))
sys.path.insert(0, str(HERE))

import radial  # noqa: E402
from sealflow.plume import plume_field  # noqa: E402

CASES = (
    radial.RadialCase("A", 200.0, 100.0, 0.20, 0.68),
    radial.RadialCase("B", 50.0, 100.0, 0.15, 0.68),
    radial.RadialCase("C", 300.0, 30.0, 0.25, 1.37),
    # The example site's 10 km x 10 km with its open edges (cells of 500 m
    # holding 1000 times their pore volume), as a circle of the same area
    # around the injector.
    radial.RadialCase("site", 200.0, 100.0, 0.20, 0.68, outer=math.sqrt(1e8 / math.pi), edge=500.0),
)
BAR_CASES = ("A", "B", "C")
BAR_YEARS = (5, 20)
BARS = {"radius": 0.20, "dp_1km": 0.30}
# The example site's aquifer: the rock compressibility of its deck (4.5e-5
# per bar), its residual brine (0.2), its conditions at 1200 m.
COMPRESSIBILITY = 4.5e-4      # 1/MPa
RESIDUAL_BRINE = 0.2
PRESSURE = 12.1               # MPa at the top of the aquifer
TEMPERATURE = 48.0            # degC
SALINITY = 35000.0            # ppm
BUILTIN = dict(pressure_buildup=2.0, pressure_decay_length=2500.0, pressure_decay_time=40.0,
               plume_saturation=0.5, plume_saturation_offset=0.05, plume_saturation_decay_length=1500.0,
               plume_initial_radius=200.0, plume_growth_rate=60.0)
SOURCES = ("built-in", "fitted", "analytic")
MEASURES = ("radius", "dp_1km", "dp_5km", "area")
STUDY_TIMES = list(range(1, 21))                                  # years
GRID = (np.arange(100) + 0.5) * 100.0 - 5000.0                    # cell centres around the injector
STUDY_DISTANCES = [float(d) for d in np.hypot(*np.meshgrid(GRID, GRID)).ravel()]


def injection_profile():
    default = REPO / "build" / "host" / "study" / "injection_profile"
    return os.environ.get("SEALFLOW_INJECTION_PROFILE", str(default))


def analytic(case, radii):
    """The driver's analytic solution and fitted shape numbers for a case."""
    request = dict(rate_mt_per_year=case.rate, permeability=case.permeability, thickness=case.thickness,
                   porosity=case.porosity, compressibility=COMPRESSIBILITY, residual_brine_saturation=RESIDUAL_BRINE,
                   pressure=PRESSURE, temperature=TEMPERATURE, salinity=SALINITY, years=list(case.years),
                   radii=[float(r) for r in radii], fit_times=STUDY_TIMES, fit_distances=STUDY_DISTANCES)
    done = subprocess.run([injection_profile()], input=json.dumps(request), capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"injection_profile failed on {case.name}: {done.stderr}")
    return json.loads(done.stdout)


def formula(shape, radii, year):
    """plumefield's pressure build-up and saturation along a radius."""
    field = plume_field(x=np.asarray(radii), y=0.0, time=float(year), injector_x=0.0, injector_y=0.0,
                        far_field_pressure=PRESSURE, plume_start_time=0.0, **shape)
    return field.pressure - PRESSURE, field.co2_saturation


def fitted_shape(fit):
    return dict(pressure_buildup=fit["pressure_buildup"], pressure_decay_length=fit["pressure_decay_length"],
                pressure_decay_time=fit["pressure_decay_time"], plume_saturation=0.0,
                plume_saturation_offset=fit["plume_saturation_offset"], plume_saturation_decay_length=1e6,
                plume_initial_radius=fit["plume_initial_radius"], plume_growth_rate=fit["plume_growth_rate"])


def measures(faces, dp, sg, radius):
    """The four measures of one field along the radius (cell values)."""
    inner, outer = faces[:-1], faces[1:]
    centres = 0.5 * (inner + outer)
    ring = math.pi * (outer ** 2 - inner ** 2)
    near = (centres > 10.0) & (centres <= 1000.0)
    return {"radius": radius,
            "dp_1km": float(np.sum(dp[near] * ring[near]) / np.sum(ring[near])),
            "dp_5km": float(np.interp(5000.0, centres, dp)),
            "area": float(np.sum(sg * ring))}


def evaluate(case, decks=None):
    run = radial.run(case, decks)
    faces = case.radii()
    centres = run.centres
    profile = analytic(case, centres)
    shape = {"fitted": fitted_shape(profile["fit"]), "built-in": BUILTIN}
    rows, curves = [], {}
    for year, step in zip(case.years, profile["steps"]):
        fields = {"OPM": (run.overpressure[year], run.saturation[year], run.plume_radius(year)),
                  "analytic": (np.asarray(step["overpressure"]), np.asarray(step["saturation"]), step["plume_radius"])}
        for source in ("built-in", "fitted"):
            dp, sg = formula(shape[source], centres, year)
            s = shape[source]
            fields[source] = (dp, sg, s["plume_initial_radius"] + s["plume_growth_rate"] * year)
        opm = measures(faces, *fields["OPM"])
        for source in SOURCES:
            own = measures(faces, *fields[source])
            for m in MEASURES:
                rows.append(dict(case=case.name, source=source, year=year, measure=m, value=own[m], opm=opm[m],
                                 relative=own[m] / opm[m] - 1 if opm[m] else float("nan")))
        curves[year] = fields
    return dict(case=case, rows=rows, curves=curves, centres=centres, fit=profile["fit"],
                fluids=profile["fluids"], seconds=run.seconds)


def relative_of(rows, case, source, year, measure):
    for r in rows:
        if (r["case"], r["source"], r["year"], r["measure"]) == (case, source, year, measure):
            return r["relative"]
    raise KeyError((case, source, year, measure))


def bar_met(relative, bar):
    """Within the bar, or at or above OPM (conservative)."""
    return abs(relative) <= bar or relative >= 0


def check(rows):
    """The failures, as messages."""
    failures = []
    for case in BAR_CASES:
        for year in BAR_YEARS:
            for measure, bar in BARS.items():
                met = {s: bar_met(relative_of(rows, case, s, year, measure), bar) for s in ("fitted", "analytic")}
                if not any(met.values()):
                    values = ", ".join(f"{s} {relative_of(rows, case, s, year, measure):+.1%}" for s in met)
                    failures.append(f"case {case}, {year} years, {measure}: {values} against OPM; "
                                    f"neither within {bar:.0%} nor at or above OPM")
    for case in BAR_CASES:
        for year in radial.RadialCase.years:
            rel = relative_of(rows, case, "built-in", year, "radius")
            if rel >= 0:
                failures.append(f"case {case}, {year} years: the built-in plume is no longer smaller than OPM's "
                                f"({rel:+.1%}); restate its bias")
    return failures


def bias(rows):
    """Per source and measure: the range of (source - OPM) / OPM over the
    radial cases A, B, C at 1, 5 and 20 years (1 km: 5 and 20), and whether
    the source is conservative (at or above OPM) throughout."""
    out = {}
    for source in SOURCES:
        out[source] = {}
        for m in MEASURES:
            years = BAR_YEARS if m in ("dp_1km", "area") else radial.RadialCase.years
            values = [relative_of(rows, c, source, y, m) for c in BAR_CASES for y in years]
            out[source][m] = {"low": min(values), "high": max(values), "conservative": min(values) >= 0,
                              "years": list(years)}
    return out


def words(source_bias):
    """The bias of one source in the words the summary and the report use."""
    parts = []
    names = {"radius": "plume radius", "dp_1km": "overpressure within 1 km", "dp_5km": "overpressure at 5 km",
             "area": "plume area"}
    for m, b in source_bias.items():
        parts.append(f"{names[m]} {b['low']:+.0%} to {b['high']:+.0%}")
    return "; ".join(parts)


def write_csv(rows, path):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["case", "source", "year", "measure", "source_value", "opm_value", "relative_difference"])
        for r in rows:
            w.writerow([r["case"], r["source"], r["year"], r["measure"], f"{r['value']:.6g}", f"{r['opm']:.6g}",
                        f"{r['relative']:+.4f}"])


def write_bias(results, rows, path):
    b = bias(rows)
    document = {
        "what": "(source - OPM Flow) / OPM Flow on radial decks A, B, C (verification/opm/plume.py)",
        "cases": {r["case"].name: {"permeability_md": r["case"].permeability, "thickness_m": r["case"].thickness,
                                   "porosity": r["case"].porosity, "rate_mt_per_year": r["case"].rate,
                                   "outer_radius_m": r["case"].outer, "fit": r["fit"]} for r in results},
        "sources": {s: {"measures": b[s], "words": words(b[s])} for s in SOURCES},
    }
    Path(path).write_text(json.dumps(document, indent=1) + "\n")


def markdown(rows):
    lines = ["| case | year | measure | OPM | built-in | fitted | analytic |", "|---|---|---|---|---|---|---|"]
    unit = {"radius": "m", "dp_1km": "MPa", "dp_5km": "MPa", "area": "km2"}
    scale = {"radius": 1.0, "dp_1km": 1.0, "dp_5km": 1.0, "area": 1e-6}
    for case in [c.name for c in CASES]:
        for year in radial.RadialCase.years:
            for m in MEASURES:
                opm = next(r["opm"] for r in rows if (r["case"], r["year"], r["measure"]) == (case, year, m))
                cells = [f"{relative_of(rows, case, s, year, m):+.0%}" for s in SOURCES]
                lines.append(f"| {case} | {year} | {m} | {opm * scale[m]:.3g} {unit[m]} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def figure(results, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    colours = {1: "tab:blue", 5: "tab:orange", 20: "tab:red"}
    styles = {"OPM": "-", "analytic": "--", "fitted": ":", "built-in": "-."}
    fig, axes = plt.subplots(len(results), 2, figsize=(12, 3.2 * len(results)), squeeze=False)
    for row, r in zip(axes, results):
        case, x = r["case"], r["centres"] / 1000.0
        for year, fields in r["curves"].items():
            for source, (dp, sg, _) in fields.items():
                label = f"{source}, {year} yr"
                row[0].plot(x, dp, styles[source], color=colours[year], lw=1.2, label=label)
                row[1].plot(x, sg, styles[source], color=colours[year], lw=1.2, label=label)
        a = {m: relative_of(r["rows"], case.name, "analytic", 20, m) for m in ("radius", "dp_1km")}
        f = {m: relative_of(r["rows"], case.name, "fitted", 20, m) for m in ("radius", "dp_1km")}
        b = {m: relative_of(r["rows"], case.name, "built-in", 20, m) for m in ("radius", "dp_1km")}
        title = (f"{case.name}: {case.permeability:g} mD, {case.thickness:g} m, porosity {case.porosity:g}, "
                 f"{case.rate:g} Mt/yr, open at {case.outer / 1000:.3g} km")
        bias_text = (f"at 20 yr vs OPM, radius / overpressure within 1 km:\nanalytic {a['radius']:+.0%} / {a['dp_1km']:+.0%}, "
                     f"fitted {f['radius']:+.0%} / {f['dp_1km']:+.0%}, built-in {b['radius']:+.0%} / {b['dp_1km']:+.0%}")
        row[0].set_title(title, fontsize=9)
        row[1].set_title(bias_text, fontsize=8)
        row[0].set_xscale("log")
        row[0].set_xlim(0.02, 20)
        row[0].set_ylabel("overpressure at the seal base, MPa")
        row[1].set_xlim(0, max(4.0, 1.3 * max(r["curves"][20]["OPM"][2], r["curves"][20]["analytic"][2]) / 1000))
        row[1].set_ylabel("CO2 saturation at the seal base")
        for ax in row:
            ax.set_xlabel("distance from the injector, km")
            ax.grid(alpha=0.3)
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=6, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.05, 1, 1))
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="exit 1 where a bar or a stated bias fails")
    parser.add_argument("--write", metavar="FOLDER", help="write plume.csv, plume_bias.json and plume.png")
    parser.add_argument("--decks", metavar="FOLDER", help="keep the decks and flow's output")
    parser.add_argument("--jobs", type=int, default=len(CASES), help="flow runs at a time")
    args = parser.parse_args(argv)
    start = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda c: evaluate(c, args.decks), CASES))
    rows = [row for r in results for row in r["rows"]]
    print(markdown(rows))
    print()
    for s, b in bias(rows).items():
        print(f"{s}: {words(b)}")
    runs = ", ".join(f"{r['case'].name} {r['seconds']:.0f} s" for r in results)
    print(f"\n{len(CASES)} flow runs ({runs}), {time.monotonic() - start:.0f} s in all")
    if args.write:
        folder = Path(args.write)
        folder.mkdir(parents=True, exist_ok=True)
        write_csv(rows, folder / "plume.csv")
        write_bias(results, rows, folder / "plume_bias.json")
        figure(results, folder / "plume.png")
    if args.check:
        failures = check(rows)
        for f in failures:
            print("FAILED:", f, file=sys.stderr)
        return 1 if failures else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
