#!/usr/bin/python3
"""barrierflux's flows through a seal beside OPM Flow's on the same column.

Each case writes an OPM deck of one column through the seal (column.py),
runs flow on it serially, reads the flows out of the reservoir cell and into
the aquifer cell, and evaluates barrierflux through its plug-in on the same
pressures, saturations and fluid properties (seal.py).  The cases, each with
its own tolerance on the relative difference (barrierflux - OPM) / OPM:

  brine             brine only, OPM given barrierflux's brine density and
                    viscosity; the seal as 30 cells and as one connection: 1e-4
  two-phase         one connection, properties held at the mean pressures
                    barrierflux uses, the four two-phase models (saturation
                    tables from the same formulas), three base saturations,
                    two overpressures: 1e-3
  pressure-dependent  the same with properties tabulated over pressure: 5 %,
                    10 % where the CO2 pressure drops by more than 3 MPa
                    across the seal (OPM takes the mobility from the
                    upstream cell, at the base pressure; barrierflux at the
                    mean pressure)
  co2store          one connection with OPM's own CO2-brine properties,
                    brine only and two-phase: 15 % (OPM's brine viscosity
                    correlation gives 10 % more; both sides' properties
                    are reported)
  resolved          the seal in 10, 30, 100 and 300 cells, properties held as in
                    two-phase: no tolerance; barrierflux's CO2 flow must be at
                    least OPM's and its brine flow at most OPM's (its uniform
                    saturation is an upper bound on CO2 and a lower bound on
                    brine); the size of the bias is reported against the
                    overpressure over the entry pressure

Where a difference has a stated cause (pressure-dependent, co2store), OPM's
flow must also be, within 1e-3, the two-point flux that cause predicts:
the reservoir cell's density and viscosity, gravity with the two cells'
mean density.

CO2 flows are the free phase: barrierflux's CO2 flow less the CO2 dissolved
in its upward brine (the black-oil decks dissolve none).

    /usr/bin/python3 verification/opm/verify.py [--check] [--write FOLDER] [--jobs N] [--decks FOLDER]

--check exits with status 1 when a case misses its tolerance or bias
direction, naming the case, both flows and the tolerance.  --write puts
comparison.csv and verification.png into FOLDER; --decks keeps the decks
and flow's output (otherwise in temporary folders, removed).  Needs `flow`
(libopm-simulators-bin), python3-opm-common and the built plug-ins
($SEALFLOW_PLUGINS, default build/plugins).
"""
import argparse
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
try:
    import sealflow  # noqa: F401
except ImportError:
    sys.path.insert(0, str(HERE.parents[1] / "python"))
sys.path.insert(0, str(HERE))

import column  # noqa: E402
import seal as sealside  # noqa: E402
from seal import GRAVITY  # noqa: E402

TOP_PRESSURE = 10.0                   # MPa, brine at the top of the seal
BASE_SATURATIONS = (0.3, 0.45, 0.6)   # CO2 at the base of the seal
OVERPRESSURES = (1.0, 5.0)            # MPa above the hydrostatic brine column
RESOLVED_CELLS = (10, 30, 100, 300)
RESOLVED_OVERPRESSURES = (1.0, 2.0, 5.0, 10.0)
RESOLVED_YEARS = (1, 2, 5, 10, 20, 40, 60, 80, 100)
UPSTREAM_TOLERANCE = 1e-3
WIDE_DROP = 3.0  # MPa of CO2 pressure drop across the seal, beyond which properties over pressure get 10 %
TOLERANCE = {"brine": 1e-4, "two-phase": 1e-3, "pressure-dependent": 0.05, "co2store": 0.15, "resolved": None}


@dataclass
class Case:
    group: str
    seal: sealside.Seal
    cells: int                    # 0: one connection
    base_co2_saturation: float
    overpressure: float           # MPa

    @property
    def name(self):
        cells = "1 connection" if self.cells == 0 else f"{self.cells} cells"
        return (f"{self.group}, {self.seal.model}, {cells}, Sg {self.base_co2_saturation:g}, "
                f"dP {self.overpressure:g} MPa")

    @property
    def tolerance(self):
        if self.group == "pressure-dependent" and co2_pressure_drop(self) > WIDE_DROP:
            # The mean-pressure properties part from the upstream cell's in
            # proportion to the CO2 pressure drop across the seal.
            return 0.10
        return TOLERANCE[self.group]


@dataclass
class Result:
    case: Case
    brine: tuple                  # (barrierflux, OPM), t/yr
    co2: tuple                    # free-phase CO2 (barrierflux, OPM), t/yr
    dissolved: float              # barrierflux's dissolved CO2, t/yr
    properties: dict = field(default_factory=dict)
    upstream: tuple = None        # (brine, CO2) of the upstream-weighted two-point flux, t/yr
    profile: tuple = None         # (height above the base, m; OPM's CO2 saturation) of a resolved seal
    top_share: float = None       # of the CO2 potential drop, across the top 0.5 m of a resolved seal
    problems: list = field(default_factory=list)
    seconds: float = 0.0


def cases():
    bc = sealside.seal_for("brooks-corey")
    out = [Case("brine", bc, n, 0.0, 1.0) for n in (30, 0)]
    for model in sealside.MODEL_PARAMETERS:
        out += [Case("two-phase", sealside.seal_for(model), 0, sg, dp)
                for sg in BASE_SATURATIONS for dp in OVERPRESSURES]
    for model in sealside.MODEL_PARAMETERS:
        out += [Case("pressure-dependent", sealside.seal_for(model), 0, sg, dp)
                for sg in BASE_SATURATIONS for dp in OVERPRESSURES]
    out += [Case("co2store", bc, 0, sg, dp) for sg in (0.0, *BASE_SATURATIONS) for dp in OVERPRESSURES]
    out += [Case("resolved", bc, n, 0.45, dp) for dp in RESOLVED_OVERPRESSURES for n in RESOLVED_CELLS]
    return out


def base_pressure(case):
    """Brine pressure at the base: the top's plus the hydrostatic column
    (brine density at the top pressure) plus the overpressure."""
    rho = sealside.fluids(case.seal, TOP_PRESSURE, TOP_PRESSURE).brine_density
    return TOP_PRESSURE + rho * GRAVITY * case.seal.thickness * 1e-6 + case.overpressure


def co2_pressure_drop(case):
    """CO2 pressure at the base (brine plus capillary pressure) less the
    pressure at the top, MPa."""
    se = sealside.effective_saturation(case.seal, case.base_co2_saturation)
    pc = float(sealside.capillary_pressure(case.seal, se)) if case.base_co2_saturation > 0 else 0.0
    return base_pressure(case) + pc - TOP_PRESSURE


def pressure_tables(s, low, high):
    """PVDO and PVDG rows from barrierflux's properties every 0.05 MPa."""
    pressures = np.arange(np.floor(low * 20) / 20, high + 0.05, 0.05)
    values = [sealside.fluids(s, p, p) for p in pressures]
    return column.tabulated_pvt(pressures, *(np.array([getattr(v, k) for v in values]) for k in (
        "brine_density", "brine_viscosity", "co2_density", "co2_viscosity")))


def evaluate(case, decks=None):
    """Runs one case; with `decks` (a folder) its deck and flow's output are
    kept there instead of in a temporary folder."""
    start = time.monotonic()
    s, sg = case.seal, case.base_co2_saturation
    top, base = TOP_PRESSURE, base_pressure(case)
    p_brine, p_co2 = sealside.mean_pressures(s, top, base, sg)
    fluids = sealside.fluids(s, p_brine, p_co2)
    if case.group == "pressure-dependent":
        pvt = pressure_tables(s, top - 0.5, p_co2 * 2 - top + 0.5)
    elif case.group == "co2store":
        pvt = column.Pvt(co2store=True, molality=float(sealside.sealflow.nacl_molality(s.salinity_ppm)),
                         temperature=s.temperature)
    else:
        pvt = column.constant_pvt(fluids, p_brine, p_co2)
    days = [365.25 * y for y in RESOLVED_YEARS] if case.group == "resolved" else [1.0, 30.0]
    deck = column.Column(case.name, case.cells, s.thickness, s.permeability, s.porosity, top, base, sg,
                         sealside.saturation_table(s, exact=[sg]), pvt, fluids.brine_density, days=days)
    run = column.run(deck, decks)
    brine, co2, dissolved = sealside.flows(s, top, base, sg)
    result = Result(case, (brine, run.brine_out[-1]), (co2 - dissolved, run.co2_out[-1]), dissolved)
    result.properties = {"brine density": fluids.brine_density, "brine viscosity": fluids.brine_viscosity,
                         "CO2 density": fluids.co2_density, "CO2 viscosity": fluids.co2_viscosity}
    if case.group == "pressure-dependent":
        def own(phase, cell, pressure):
            f = sealside.fluids(s, pressure, pressure)
            return (f.brine_density, f.brine_viscosity) if phase == "brine" else (f.co2_density, f.co2_viscosity)
        result.upstream = sealside.upstream_flows(s, top, base, sg, own)
    if run.opm_properties:
        opm = run.opm_properties
        # Both sides' properties in the reservoir cell, at its pressures.
        p_co2_base = base + float(sealside.capillary_pressure(s, sealside.effective_saturation(s, sg)))
        here = sealside.fluids(s, base, p_co2_base)
        result.properties = {"brine density": here.brine_density, "brine viscosity": here.brine_viscosity,
                             "CO2 density": here.co2_density, "CO2 viscosity": here.co2_viscosity,
                             "OPM brine density": opm["brine", "reservoir"][0],
                             "OPM brine viscosity": opm["brine", "reservoir"][1],
                             "OPM CO2 density": opm["co2", "reservoir"][0],
                             "OPM CO2 viscosity": opm["co2", "reservoir"][1]}
        result.upstream = sealside.upstream_flows(s, top, base, sg, lambda phase, cell, p: opm[phase, cell])
    if case.cells:
        # Steady: what leaves the reservoir enters the aquifer, and the last
        # two report steps agree (the summary holds every time step).
        before = int(np.argmin(abs(run.days - days[-2])))
        for label, out, into in (("brine", run.brine_out, run.brine_in), ("CO2", run.co2_out, run.co2_in)):
            scale = max(abs(out[-1]), 1e-12)
            if abs(out[-1] - into[-1]) > 1e-3 * scale or abs(out[-1] - out[before]) > 1e-3 * scale:
                result.problems.append(f"{label} flow not steady after {run.days[-1] / 365.25:g} years: out of "
                                       f"the reservoir {out[-1]:.6g}, into the aquifer {into[-1]:.6g} t/yr")
        seal_cells = slice(1, -1)
        base_depth = column.TOP_DEPTH + column.END_CELL + s.thickness
        height = base_depth - run.depth
        result.profile = (height[seal_cells], run.co2_saturation[seal_cells])
        if sg > 0:
            result.top_share = top_share(deck, run, height, fluids.co2_density)
    check(result)
    result.seconds = time.monotonic() - start
    return result


def top_share(deck, run, height, co2_density, depth=0.5):
    """The share of the CO2 potential drop across the seal that lies within
    `depth` (m) of its top, from the aquifer cell to the reservoir cell:
    CO2 pressure = brine pressure + Pc(Sg) of the seal's table (none in the
    aquifer cell), less the CO2 column."""
    table = deck.saturation_table
    pg = run.pressure + np.interp(run.co2_saturation, table[:, 0], table[:, 3])
    pg[0] = run.pressure[0]
    potential = pg + co2_density * GRAVITY * (run.depth - run.depth[0]) * 1e-6
    inside = np.interp(deck.thickness - depth, height[::-1], potential[::-1])
    return (inside - potential[0]) / (potential[-1] - potential[0])


def relative(pair):
    ours, opm = pair
    return (ours - opm) / opm if opm else (0.0 if ours == 0 else np.inf)


def check(result):
    """Appends to result.problems what misses the case's tolerance or bias,
    and where the difference has a stated cause (the upstream weighting,
    OPM's own properties), whether OPM's flow is the two-point flux that
    cause predicts, within UPSTREAM_TOLERANCE."""
    case = result.case
    two_phase = case.base_co2_saturation > 0
    phases = [("brine", result.brine)] + ([("CO2", result.co2)] if two_phase else [])
    if result.upstream is not None:
        for label, predicted, pair in zip(("brine", "CO2"), result.upstream, (result.brine, result.co2)):
            if (label == "CO2" and not two_phase) or abs(relative((predicted, pair[1]))) <= UPSTREAM_TOLERANCE:
                continue
            result.problems.append(f"{label}: OPM {pair[1]:.8g} t/yr, the upstream-weighted two-point flux "
                                   f"{predicted:.8g} t/yr, relative difference {relative((predicted, pair[1])):.3g} "
                                   f"beyond {UPSTREAM_TOLERANCE:g}: the stated cause does not explain the difference")
    for label, pair in phases:
        ours, opm = pair
        if case.tolerance is not None:
            if not abs(relative(pair)) <= case.tolerance:
                result.problems.append(f"{label}: barrierflux {ours:.8g} t/yr, OPM {opm:.8g} t/yr, relative "
                                       f"difference {relative(pair):.3g} beyond the tolerance {case.tolerance:g}")
        elif (label == "CO2" and not ours >= opm) or (label == "brine" and not ours <= opm):
            bound = "at least" if label == "CO2" else "at most"
            result.problems.append(f"{label}: barrierflux {ours:.8g} t/yr should be {bound} OPM's {opm:.8g} t/yr")


# --- output ----------------------------------------------------------------

COLUMNS = ("case", "model", "cells", "base Sg", "dP MPa", "dP/Pe", "brine barrierflux t/yr", "brine OPM t/yr",
           "brine rel. diff", "CO2 barrierflux t/yr", "CO2 OPM t/yr", "CO2 rel. diff", "tolerance",
           "OPM vs upstream flux", "passed")


def rows(results):
    for r in results:
        c = r.case
        two_phase = c.base_co2_saturation > 0
        yield (c.group, c.seal.model, c.cells or "1 conn.", f"{c.base_co2_saturation:g}", f"{c.overpressure:g}",
               f"{c.overpressure / c.seal.entry_pressure:g}", f"{r.brine[0]:.6g}", f"{r.brine[1]:.6g}",
               f"{relative(r.brine):+.2e}", f"{r.co2[0]:.6g}" if two_phase else "-",
               f"{r.co2[1]:.6g}" if two_phase else "-", f"{relative(r.co2):+.2e}" if two_phase else "-",
               "bias sign" if c.tolerance is None else f"{c.tolerance:g}", explained(r),
               "no" if r.problems else "yes")


def explained(r):
    """The largest relative difference between OPM's flows and the
    upstream-weighted two-point flux, where the case has one."""
    if r.upstream is None:
        return "-"
    pairs = [(r.upstream[0], r.brine[1])] + ([(r.upstream[1], r.co2[1])] if r.case.base_co2_saturation > 0 else [])
    return f"{max(abs(relative(p)) for p in pairs):.1e}"


def markdown(results):
    lines = ["| " + " | ".join(COLUMNS) + " |", "|" + "---|" * len(COLUMNS)]
    lines += ["| " + " | ".join(map(str, row)) + " |" for row in rows(results)]
    return "\n".join(lines)


PROPERTY_COLUMNS = ("case", "base Sg", "dP MPa", "brine density barrierflux / OPM kg/m3",
                    "brine viscosity barrierflux / OPM mPa s", "CO2 density barrierflux / OPM kg/m3",
                    "CO2 viscosity barrierflux / OPM mPa s")


def property_table(results):
    """The fluid properties behind the cases with OPM's own properties, both
    at the reservoir cell's brine and CO2 pressures: barrierflux's look-ups
    and OPM's CO2STORE correlations."""
    lines = ["| " + " | ".join(PROPERTY_COLUMNS) + " |", "|" + "---|" * len(PROPERTY_COLUMNS)]
    for r in results:
        p = r.properties
        if "OPM brine viscosity" in p:
            c = r.case
            cells = [c.group, f"{c.base_co2_saturation:g}", f"{c.overpressure:g}",
                     f"{p['brine density']:.5g} / {p['OPM brine density']:.5g}",
                     f"{p['brine viscosity'] * 1e3:.4g} / {p['OPM brine viscosity'] * 1e3:.4g}",
                     f"{p['CO2 density']:.4g} / {p['OPM CO2 density']:.4g}",
                     f"{p['CO2 viscosity'] * 1e3:.4g} / {p['OPM CO2 viscosity'] * 1e3:.4g}"]
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def bias_table(results):
    """The resolved seal's bias against overpressure over entry pressure."""
    cols = ("dP / Pe", "cells", "CO2, barrierflux over OPM", "brine, barrierflux under OPM",
            "OPM's Sg in the top cell", "CO2 potential drop across the top 0.5 m")
    lines = ["| " + " | ".join(cols) + " |", "|" + "---|" * len(cols)]
    for r in results:
        c = r.case
        if c.group == "resolved":
            cells = [f"{c.overpressure / c.seal.entry_pressure:g}", str(c.cells), f"{relative(r.co2):+.1%}",
                     f"{relative(r.brine):+.1%}", f"{r.profile[1][0]:.3f}", f"{r.top_share:.0%}"]
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def write_csv(results, path):
    import csv

    with open(path, "w", newline="") as f:
        f.write(f"# generated by verification/opm/verify.py; regenerate with /usr/bin/python3 "
                f"verification/opm/verify.py --write {path.parent}\n")
        writer = csv.writer(f)
        writer.writerow(COLUMNS)
        writer.writerows(rows(results))


GROUP_STYLE = {"brine": ("tab:blue", "brine only"), "two-phase": ("tab:green", "two-phase, properties held"),
               "pressure-dependent": ("tab:orange", "two-phase, properties over pressure"),
               "co2store": ("tab:purple", "OPM's own CO2STORE properties"),
               "resolved": ("tab:red", "seal resolved in cells")}


def _phases(r):
    yield "brine", "o", r.brine
    if r.case.base_co2_saturation > 0:
        yield "CO2", "^", r.co2


def figure(results, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D

    fig, (flows, gaps, profile) = plt.subplots(1, 3, figsize=(17, 5.6), gridspec_kw={"width_ratios": [1, 1.25, 0.9]})

    # Left: the flows themselves.
    every = []
    for r in results:
        colour = GROUP_STYLE[r.case.group][0]
        for label, marker, (ours, opm) in _phases(r):
            if ours > 0 and opm > 0:
                flows.scatter(opm, ours, marker=marker, s=36, facecolors="none" if label == "brine" else colour,
                              edgecolors=colour, zorder=3)
                every += [opm, ours]
    span = np.array([min(every) / 2, max(every) * 2])
    flows.plot(span, span, color="0.3", lw=0.8, zorder=2)
    flows.set(xscale="log", yscale="log", xlim=span, ylim=span, xlabel="OPM Flow, t/yr", ylabel="barrierflux, t/yr",
              title="Flow through the seal per case")
    flows.grid(True, which="major", alpha=0.3)
    handles = [Line2D([], [], ls="", marker="s", color=c, label=text) for c, text in GROUP_STYLE.values()]
    handles += [Line2D([], [], ls="", marker="o", mfc="none", mec="k", label="brine"),
                Line2D([], [], ls="", marker="^", color="k", label="CO2 (free phase)"),
                Line2D([], [], color="0.3", lw=0.8, label="equal")]
    flows.legend(handles=handles, fontsize=7.5, loc="upper left", frameon=False)

    # Middle: the relative difference of every case against its tolerance.
    for i, r in enumerate(results):
        colour = GROUP_STYLE[r.case.group][0]
        for label, marker, pair in _phases(r):
            gap = abs(relative(pair))
            gaps.scatter(i, max(gap, 1e-9), marker=marker, s=30, facecolors="none" if label == "brine" else colour,
                         edgecolors=colour, zorder=3)
        if r.case.tolerance is not None:
            gaps.plot([i - 0.45, i + 0.45], [r.case.tolerance] * 2, color="k", lw=1.2, zorder=2)
    gaps.set(yscale="log", ylim=(1e-9, 2), xlim=(-1.5, len(results)), xlabel="case (in the order of the table)",
             ylabel="|barrierflux - OPM| / OPM", title="Relative difference per case; bars: its tolerance")
    gaps.grid(True, axis="y", which="major", alpha=0.3)
    groups = [r.case.group for r in results]
    short = {"pressure-dependent": "over\npressure", "co2store": "CO2-\nSTORE"}
    for group in GROUP_STYLE:
        if group in groups:
            first, last = groups.index(group), len(groups) - 1 - groups[::-1].index(group)
            gaps.text(0.5 * (first + last), 3e-9, short.get(group, group), ha="center", va="bottom", fontsize=7.5,
                      color=GROUP_STYLE[group][0])
            gaps.axvline(last + 0.5, color="0.85", lw=0.8, zorder=1)
    gaps.text(len(results) - 1, 1.2, "resolved: a bias, its sign checked", ha="right", va="top", fontsize=7.5,
              color=GROUP_STYLE["resolved"][0])

    # Right: OPM's saturation inside a resolved seal beside the uniform one.
    # Every resolution at the lower overpressure, the finest at the higher.
    resolved = [r for r in results if r.case.group == "resolved" and r.profile is not None
                and (r.case.overpressure == OVERPRESSURES[0]
                     or (r.case.overpressure == OVERPRESSURES[1] and r.case.cells == RESOLVED_CELLS[-1]))]
    styles = {10: ":", 30: "--", 100: "-.", 300: "-"}
    zoom = profile.inset_axes([0.07, 0.36, 0.5, 0.4])
    for r in resolved:
        height, sg = r.profile
        colour = "tab:red" if r.case.overpressure == OVERPRESSURES[0] else "tab:brown"
        for axes in (profile, zoom):
            axes.plot(sg, height, styles.get(r.case.cells, "-"), color=colour,
                      marker="." if r.case.cells == 10 else None,
                      label=f"OPM, {r.case.cells} cells, dP {r.case.overpressure:g} MPa")
    if resolved:
        s = resolved[0].case
        for axes in (profile, zoom):
            axes.axvline(s.base_co2_saturation, color="k", lw=1.6, label="barrierflux: the base's, uniform")
            axes.axvline(s.seal.residual_co2, color="0.5", lw=0.8, ls="-.", label="residual CO2 saturation")
        profile.set(ylim=(0, s.seal.thickness), xlim=(0, 0.6))
        zoom.set(ylim=(s.seal.thickness - 3, s.seal.thickness), xlim=(0.1, 0.5))
        zoom.set_title("top 3 m", fontsize=8)
        zoom.tick_params(labelsize=7)
        zoom.grid(True, alpha=0.3)
    profile.set(xlabel="CO2 saturation", ylabel="height above the base of the seal, m",
                title="CO2 saturation inside a resolved seal")
    profile.legend(fontsize=7.5, loc="lower left", frameon=False)
    profile.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=120, metadata={
        "Description": "generated by verification/opm/verify.py; regenerate with /usr/bin/python3 "
                       f"verification/opm/verify.py --write {path.parent}"})
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when a case misses its tolerance")
    parser.add_argument("--write", type=Path, help="folder for comparison.csv and verification.png")
    parser.add_argument("--jobs", type=int, default=6, help="flow runs at a time (default 6)")
    parser.add_argument("--decks", type=Path, help="keep each case's deck and flow's output in FOLDER/NN-GROUP")
    args = parser.parse_args(argv)

    start = time.monotonic()
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        every = cases()
        folders = [args.decks / f"{i:02d}-{c.group}" if args.decks else None for i, c in enumerate(every)]
        results = list(pool.map(evaluate, every, folders))
    print(markdown(results))
    print()
    print(property_table(results))
    print()
    print(bias_table(results))
    if args.write:
        args.write.mkdir(parents=True, exist_ok=True)
        write_csv(results, args.write / "comparison.csv")
        figure(results, args.write / "verification.png")
    failed = [r for r in results if r.problems]
    for r in failed:
        for problem in r.problems:
            print(f"FAILED {r.case.name}: {problem}", file=sys.stderr)
    print(f"{len(results)} cases, {len(failed)} failed, {time.monotonic() - start:.1f} s")
    return 1 if failed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
