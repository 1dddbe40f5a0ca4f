"""OPM Flow's side of the comparison: a deck of one vertical column through
the seal, flow run on it as a program of its own, and the flows read back.

The column is 1 x 1 x (N + 2) cells of 100 m x 100 m: a thin cell above the
seal (the aquifer), the seal in N cells, a thin cell below it (the
reservoir).  The two end cells have their pore volume multiplied by 1e12
(with a rock compressibility of 1e-4 per bar), so their pressure and
saturation stay as given over a century: the seal sees fixed pressures at
its faces.  The end cells' centre pressures are the face pressures moved by
half a cell (0.01 m) of brine; the CO2 in them is offset by the same amount,
which differs from its own column by (rho_brine - rho_CO2) g 0.005 m, about
15 Pa, or 1e-5 of the CO2 flows here.  With N = 0 the seal has no active cells; one non-neighbour
connection of transmissibility k A / L joins the end cells, which is the
single two-point flux across the seal that barrierflux evaluates.

Regions (FIPNUM): 1 the reservoir cell, 2 the aquifer cell, 3 the seal.  The
inter-region summary vectors ROFR and RGFR (surface m3 per day, oil = brine,
gas = CO2) give the flows out of the reservoir and into the aquifer.
"""
import json
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

import numpy as np

END_CELL = 0.01        # m, thickness of the cells above and below the seal
SIDE = 100.0           # m
TOP_DEPTH = 1000.0     # m, top of the aquifer cell
DARCY_METRIC = 9.869233e-16 * 86400 * 1e8  # cP rm3 / (day bar) per (mD m2 / m)
DAYS_PER_YEAR = 365.2425   # barrierflux's year
BAR = 10.0             # bar per MPa


@dataclass
class Pvt:
    """Black-oil tables: rows (p MPa, B, mu Pa s) for the brine (PVDO) and
    the CO2 (PVDG), and the surface densities that turn surface volumes back
    into mass.  Or OPM's own CO2-brine properties (co2store=True) at the
    given salinity (NaCl molality) and temperature."""
    brine: list = None
    co2: list = None
    brine_surface_density: float = None
    co2_surface_density: float = None
    co2store: bool = False
    molality: float = 0.0
    temperature: float = 0.0


def constant_pvt(fluids, brine_pressure, co2_pressure):
    """Properties held fixed: B = 1 at the pressure they hold for, the
    surface densities the reservoir densities, one viscosity per phase.
    flow wants B to fall with pressure: it falls by 1e-9 per MPa around that
    pressure, a relative change of about 1e-9 over the seal."""
    def rows(pressure, mu):
        return [(p, 1.0 - 1e-9 * (p - pressure), mu) for p in (0.1, pressure, 60.0)]
    return Pvt(brine=rows(brine_pressure, fluids.brine_viscosity), co2=rows(co2_pressure, fluids.co2_viscosity),
               brine_surface_density=fluids.brine_density, co2_surface_density=fluids.co2_density)


def tabulated_pvt(pressures, brine_density, brine_viscosity, co2_density, co2_viscosity):
    """Pressure-dependent properties: B = rho_surface / rho(p) on the given
    pressures (MPa), the surface densities those of the first row."""
    rs_b, rs_c = brine_density[0], co2_density[0]
    return Pvt(brine=list(zip(pressures, rs_b / np.asarray(brine_density), brine_viscosity)),
               co2=list(zip(pressures, rs_c / np.asarray(co2_density), co2_viscosity)),
               brine_surface_density=rs_b, co2_surface_density=rs_c)


@dataclass
class Column:
    name: str
    seal_cells: int              # 0: the seal as one connection
    thickness: float             # m
    permeability: float          # mD
    porosity: float
    top_pressure: float          # MPa, brine pressure at the top face of the seal
    base_pressure: float         # MPa, brine pressure at the base face
    base_co2_saturation: float
    saturation_table: np.ndarray  # rows (Sg, krg, krog, Pc MPa) of the seal and the reservoir cell
    pvt: Pvt
    brine_density: float         # kg/m3, for the half-cell offsets of the end-cell pressures
    days: list = None            # report steps (days); default one day
    seal_co2_saturation: float = None  # initial CO2 saturation in the seal; default the base's

    def deck(self):
        n, pvt = self.seal_cells, self.pvt
        nz = max(n, 1) + 2
        dz = [END_CELL] + [self.thickness / max(n, 1)] * max(n, 1) + [END_CELL]
        depth = TOP_DEPTH + np.cumsum(dz) - 0.5 * np.asarray(dz)
        # Brine pressure at the cell centres: the face pressures moved by the
        # brine column over half an end cell; linear inside the seal.
        half = self.brine_density * 9.80665 * 0.5 * END_CELL * 1e-6
        top_face, base_face = TOP_DEPTH + END_CELL, TOP_DEPTH + END_CELL + self.thickness
        pressure = np.interp(depth, [top_face, base_face], [self.top_pressure, self.base_pressure])
        pressure[0], pressure[-1] = self.top_pressure - half, self.base_pressure + half
        seal_sg = self.base_co2_saturation if self.seal_co2_saturation is None else self.seal_co2_saturation
        sgas = [0.0] + [seal_sg] * (nz - 2) + [self.base_co2_saturation]
        actnum = [1] + [1 if n else 0] * (nz - 2) + [1]
        satnum = [2] + [1] * (nz - 1)
        fipnum = [2] + [3] * (nz - 2) + [1]
        multpv = [1e12] + [1.0] * (nz - 2) + [1e12]
        out = [f"-- {self.name}: generated by verification/opm/verify.py; regenerate with",
               "-- /usr/bin/python3 verification/opm/verify.py --decks FOLDER",
               "RUNSPEC", f"DIMENS\n 1 1 {nz} /", "OIL", "GAS"]
        if pvt.co2store:
            out += ["CO2STORE"]
        pvt_rows = max(len(pvt.brine or ()), len(pvt.co2 or ()), 2)
        out += ["METRIC", "START\n 1 JAN 2020 /", f"TABDIMS\n 2 1 {len(self.saturation_table) + 2} {pvt_rows} /",
                "REGDIMS\n 3 /", "UNIFOUT", "GRID", "INIT", f"DX\n {nz}*{SIDE} /", f"DY\n {nz}*{SIDE} /",
                "DZ\n " + " ".join(f"{v:.12g}" for v in dz) + " /", f"TOPS\n 1*{TOP_DEPTH} /",
                f"ACTNUM\n {' '.join(map(str, actnum))} /"]
        perm = " ".join(f"{v:.12g}" for v in [1000.0] + [self.permeability] * (nz - 2) + [1000.0])
        out += [f"PERM{d}\n {perm} /" for d in "XYZ"]
        out += ["PORO\n " + " ".join(f"{v:.12g}" for v in [0.2] + [self.porosity] * (nz - 2) + [0.2]) + " /",
                "MULTPV\n " + " ".join(f"{v:.12g}" for v in multpv) + " /"]
        if n == 0:
            tran = DARCY_METRIC * self.permeability * SIDE * SIDE / self.thickness
            out += [f"NNC\n 1 1 1 1 1 {nz} {tran:.17g} /\n/"]
        out += ["PROPS", "SGOF"]
        table = self.saturation_table
        out += ["\n".join(f" {sg:.12g} {krg:.12g} {krog:.12g} {pc * BAR:.12g}" for sg, krg, krog, pc in table) + "\n/",
                " 0 0 1 0\n 1 1 0 0\n/"]  # the aquifer: straight lines, no capillary pressure
        if pvt.co2store:
            out += [f"SALINITY\n {pvt.molality:.12g} /", f"RTEMP\n {pvt.temperature:.12g} /"]
        else:
            out += ["PVDO\n" + "\n".join(f" {p * BAR:.12g} {b:.15g} {mu * 1e3:.15g}" for p, b, mu in pvt.brine) + " /",
                    "PVDG\n" + "\n".join(f" {p * BAR:.12g} {b:.15g} {mu * 1e3:.15g}" for p, b, mu in pvt.co2) + " /",
                    f"DENSITY\n {pvt.brine_surface_density:.15g} 1000 {pvt.co2_surface_density:.15g} /"]
        out += ["ROCK\n 100 1e-4 /", "REGIONS", f"SATNUM\n {' '.join(map(str, satnum))} /",
                f"FIPNUM\n {' '.join(map(str, fipnum))} /", "SOLUTION",
                "PRESSURE\n " + " ".join(f"{p * BAR:.15g}" for p in pressure) + " /",
                "SGAS\n " + " ".join(f"{s:.12g}" for s in sgas) + " /",
                "RPTRST\n BASIC=2 /", "SUMMARY"]
        pairs = " 1 2 /" if n == 0 else " 1 3 /\n 3 2 /"
        out += [f"{v}\n{pairs}\n/" for v in ("ROFR", "RGFR")]
        out += ["SCHEDULE"]
        days = self.days or [1.0]
        out += ["TSTEP\n " + " ".join(f"{d:.12g}" for d in np.diff([0.0, *days])) + " /", "END", ""]
        return "\n".join(out)


@dataclass
class Run:
    """What one flow run gives: per time step the time (days), the brine
    and CO2 mass flows (t/yr) out of the reservoir cell and into the aquifer
    cell, and at the last report step the active cells' depths (m),
    pressures (MPa) and CO2 saturations, top down; for a CO2STORE run also
    OPM's densities and viscosities of brine and CO2 in the end cells."""
    days: np.ndarray
    brine_out: np.ndarray
    co2_out: np.ndarray
    brine_in: np.ndarray
    co2_in: np.ndarray
    depth: np.ndarray
    pressure: np.ndarray
    co2_saturation: np.ndarray
    opm_properties: dict = None  # {(phase, cell): (density, viscosity)} of a CO2STORE run


READER = Path(__file__).with_name("read_run.py")


def run(column, folder=None):
    """Writes the deck, runs flow serially in `folder` (default a temporary
    folder, removed afterwards) and reads the results."""
    with tempfile.TemporaryDirectory(prefix="sealflow-opm-") as scratch:
        where = Path(folder) if folder else Path(scratch)
        where.mkdir(parents=True, exist_ok=True)
        stem = "COLUMN"
        deck = where / f"{stem}.DATA"
        deck.write_text(column.deck())
        env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
        command = ["flow", str(deck), f"--output-dir={where}", "--threads-per-process=1", "--output-mode=none",
                   "--tolerance-mb=1e-12"]
        if column.pvt.co2store:
            command += ["--enable-vtk-output=true", "--enable-async-vtk-output=false",
                        "--vtk-write-densities=true", "--vtk-write-viscosities=true",
                        "--vtk-write-oil-formation-volume-factor=true",
                        "--vtk-write-gas-formation-volume-factor=true"]
        if shutil.which("flow") is None:
            raise RuntimeError("flow not found (Debian package libopm-simulators-bin; tools/install-deps.sh --tests)")
        done = subprocess.run(command, capture_output=True, text=True, env=env)
        if done.returncode != 0:
            raise RuntimeError(f"flow failed on {column.name} (exit {done.returncode}):\n"
                               f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
        read = subprocess.run(["/usr/bin/python3", str(READER), str(where / stem)], capture_output=True, text=True)
        if read.returncode != 0:
            raise RuntimeError(f"reading the run of {column.name} failed:\n{read.stderr[-2000:]}")
        result = json.loads(read.stdout)
        vtk = last_vtk(where, stem) if column.pvt.co2store else None
        return flows(column, result, vtk)


def flows(column, result, vtk=None):
    """Turns the reader's output into mass flows.  ROFR and RGFR are surface
    volumes per day: times the surface density they are mass per day."""
    vec = lambda key: np.asarray(result["vectors"][key], dtype=np.float64)  # noqa: E731
    if vtk is not None:
        # OPM's own surface densities: reservoir density times B.
        brine_s = vtk["density_oil"][-1] * vtk["B_o"][-1]
        co2_s = vtk["density_gas"][-1] * vtk["B_g"][-1]
    else:
        brine_s, co2_s = column.pvt.brine_surface_density, column.pvt.co2_surface_density
    mass = DAYS_PER_YEAR / 1000.0  # sm3/day x kg/sm3 -> t/yr
    out_pair, in_pair = ("1-2", "1-2") if column.seal_cells == 0 else ("1-3", "3-2")
    opm_properties = None
    if vtk is not None:
        # The aquifer cell is the first, the reservoir cell the last.
        opm_properties = {(phase, cell): (float(vtk[f"density_{name}"][i]), float(vtk[f"viscosity_{name}"][i]))
                          for phase, name in (("brine", "oil"), ("co2", "gas"))
                          for cell, i in (("aquifer", 0), ("reservoir", -1))}
    return Run(vec("TIME"),
               vec(f"ROFR:{out_pair}") * brine_s * mass, vec(f"RGFR:{out_pair}") * co2_s * mass,
               vec(f"ROFR:{in_pair}") * brine_s * mass, vec(f"RGFR:{in_pair}") * co2_s * mass,
               np.asarray(result["depth"]), np.asarray(result["pressure"]) / BAR, np.asarray(result["sgas"]),
               opm_properties)


def last_vtk(where, stem):
    """The cell arrays of the last VTK file of a run (ASCII, one value per
    active cell, top down)."""
    import xml.etree.ElementTree as ET

    last = sorted(where.glob(f"{stem}-*.vtu"))[-1]
    arrays = {}
    for node in ET.parse(last).iter("DataArray"):
        name = node.get("Name")
        if name and node.text and node.get("format") == "ascii":
            arrays[name] = np.array(node.text.split(), dtype=np.float64)
    return arrays
