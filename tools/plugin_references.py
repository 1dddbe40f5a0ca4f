#!/usr/bin/python3
"""Reference inputs and outputs of the nine plug-ins, kept as data beside
their pages in the manual (docs/plugins/reference/NAME.json).

    PYTHONPATH=python /usr/bin/python3 tools/plugin_references.py [--plugins DIR] [--check]

Each file holds the plug-in's entry, version and array sizes and a few
cases: the inputs a case sets (per-cell arrays as the value of most cells
and the cells that differ, scalars by index), the status word after
calculate and the outputs it gives, in the same form.  Per-cell outputs are
kept at the cells the case sets and as the one value every other cell
takes.  For the four writers the output is the status, out[0] and the
files they write: the folder, the number of lines and the first lines
after the header line.  Numbers are written as Python writes floats, which
read back as the same double.

The plug-ins are called through ctypes from DIR (default: $SEALFLOW_PLUGINS,
else build/plugins); crackgrid's cases fix its seeds through
SEALFLOW_CRACKGRID_SEEDS.  --check compares the plug-ins with the kept
files instead of writing them (python/tests/test_plugin_references.py does
the same under pytest).
"""
import argparse
import ctypes
import json
import math
import os
import sys
import tempfile
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
REFERENCE_DIR = ROOT / "docs" / "plugins" / "reference"
CELLS = 10000
REGENERATE = "PYTHONPATH=python /usr/bin/python3 tools/plugin_references.py"
CALCULATE, REPORT_VERSION, REPORT_ARGUMENTS = 1, 2, 3
# Lines of a written file kept after its header line: the run data and
# total of a brine report, a whole site report, the reports of the grids up
# to their first grid line.
KEPT_LINES = {"leakwriter": 11, "sitewriter": 40, "porewriter": 8, "layerwriter": 6}

_DOUBLES = ctypes.POINTER(ctypes.c_double)


def plugin_dir(given=None):
    if given:
        return Path(given)
    return Path(os.environ.get("SEALFLOW_PLUGINS") or ROOT / "build" / "plugins")


class Entry:
    """One plug-in's entry, loaded through ctypes."""

    def __init__(self, folder, name, entry):
        suffix = ".dll" if sys.platform == "win32" else ".so"
        self.library = ctypes.CDLL(str(Path(folder) / (name + suffix)))
        self.function = getattr(self.library, entry)
        self.function.argtypes = (ctypes.c_int, ctypes.POINTER(ctypes.c_int), _DOUBLES, _DOUBLES)
        self.function.restype = None

    def call(self, method, inputs, outputs):
        status = ctypes.c_int(-1)
        self.function(method, ctypes.byref(status),
                      None if inputs is None else inputs.ctypes.data_as(_DOUBLES),
                      outputs.ctypes.data_as(_DOUBLES))
        return status.value

    def report(self):
        out = np.zeros(2)
        self.call(REPORT_VERSION, None, out)
        version = float(out[0])
        self.call(REPORT_ARGUMENTS, None, out)
        return version, int(out[0]), int(out[1])


# ---------------------------------------------------------------------------
# The cases.  An array is (name, offset, value of most cells, {cell: value});
# a scalar is (name, index, value).  The offsets and indices are those of
# pluginhost/plugin_layout.h.

def array(name, k, rest, cells):
    return {"name": name, "offset": k * CELLS, "rest": rest, "cells": {str(c): v for c, v in cells.items()}}


def scalar(name, index, value):
    return {"name": name, "index": index, "value": value}


# barrierflux: six cells over a seal at about 1200 m, the rest inactive.
# 0: brine only, hydrostatic top, a 2 MPa rise at the base; 1: CO2 at the
# base that leaves the brine at its full effective saturation (capillary
# pressure 0, below the entry pressure: dissolved CO2 only); 2: a CO2 plume above
# it (free phase); 3: CO2 on top as well; 4: activity 0.01 exactly (not
# computed); 5: base pressure 0 (not computed).
_FLOW_CELLS = {
    "cellActivity": {0: 1.0, 1: 1.0, 2: 1.0, 3: 1.0, 4: 0.01, 5: 1.0},
    "sealPermeability": {0: 1e-3, 1: 1e-3, 2: 5e-3, 3: 1e-2, 4: 1e-3, 5: 1e-3},
    "sealThickness": {0: 30.0, 1: 30.0, 2: 20.0, 3: 45.0, 4: 30.0, 5: 30.0},
    "sealTemperature": {0: 47.5, 1: 47.5, 2: 47.8, 3: 47.2, 4: 47.5, 5: 47.5},
    "cellArea": {0: 1e4, 1: 1e4, 2: 1e4, 3: 1e4, 4: 1e4, 5: 1e4},
    "topPressure": {0: 11.8, 1: 11.8, 2: 11.9, 3: 11.65, 4: 11.8, 5: 11.8},
    "topCo2Saturation": {0: 0.0, 1: 0.0, 2: 0.0, 3: 0.2, 4: 0.0, 5: 0.0},
    "basePressure": {0: 14.2, 1: 14.2, 2: 14.2, 3: 14.2, 4: 14.2, 5: 0.0},
    "baseCo2Saturation": {0: 0.0, 1: 0.05, 2: 0.5, 3: 0.6, 4: 0.5, 5: 0.5},
}
_FLOW_ARRAYS = list(_FLOW_CELLS)
_FLOW_SCALARS = [
    "salinityPpm", "salinityMolality", "residualBrineSaturation", "residualCo2Saturation", "entryPressure",
    "maxPressure", "minPressure", "relPermModel", "bcLambda", "bubblingPressure", "bcWettingExponent",
    "bcNonwettingExponent", "vgM", "vgAlpha", "vgBeta", "vgGamma", "topPressureMode", "reserved",
    "purcellLambda", "purcellExponent", "letWettingL", "letWettingE", "letWettingT", "letNonwettingL",
    "letNonwettingE", "letNonwettingT", "letRatio", "letPcExponent",
]


def _flow_case(name, model, top=None, **changes):
    values = dict(salinityPpm=35000.0, salinityMolality=0.6160436, residualBrineSaturation=0.3,
                  residualCo2Saturation=0.1, entryPressure=0.5, maxPressure=60.0, minPressure=0.2,
                  relPermModel=float(model), bcLambda=2.0, bubblingPressure=0.4, bcWettingExponent=4.0,
                  bcNonwettingExponent=2.0, vgM=0.5, vgAlpha=2e-6, vgBeta=0.5, vgGamma=0.333333,
                  topPressureMode=0.0, reserved=0.0, purcellLambda=2.0, purcellExponent=2.0, letWettingL=2.5,
                  letWettingE=2.0, letWettingT=1.5, letNonwettingL=2.0, letNonwettingE=4.0, letNonwettingT=1.5,
                  letRatio=0.5, letPcExponent=0.4)
    values.update(changes)
    cells = dict(_FLOW_CELLS, topPressure=top or _FLOW_CELLS["topPressure"])
    return {
        "name": name,
        "in": {"arrays": [array(a, k, 0.0, cells[a]) for k, a in enumerate(_FLOW_ARRAYS)],
               "scalars": [scalar(s, 9 * CELLS + j, values[s]) for j, s in enumerate(_FLOW_SCALARS)]},
    }


def barrierflux_cases():
    return [
        _flow_case("Purcell", 1),
        _flow_case("Brooks-Corey", 2),
        _flow_case("van Genuchten-Mualem", 3),
        _flow_case("LET", 4),
        _flow_case("Brooks-Corey, top pressure as a ratio of the base brine pressure", 2,
                   top={c: 0.85 for c in range(6)}, topPressureMode=2.0),
    ]


_FRACTURE_SCALARS = [
    "densityMin", "densityMode", "densityMax", "lengthLogMean", "lengthLogStdDev", "apertureLogMean",
    "apertureLogStdDev", "apertureScale", "meanStrike", "strikeStdDev", "densityPercent", "fixedLength",
    "fixedAperture", "useStress", "maxHorizontalStress", "minHorizontalStress", "maxStressStrike",
    "porePressure", "closureLimitStress", "closureStiffness", "residualApertureFraction", "dilationModel",
    "jointRoughness", "jointWallStrength", "residualFrictionAngle", "dilationShape", "dilationStressFactor",
    "dilationOffset", "dilationExponent", "expDilationScale", "expDilationRate", "expDilationOffset",
    "criticalStressBlend",
]


def _fracture_case(name, seeds, **changes):
    values = dict(densityMin=5e-4, densityMode=1e-3, densityMax=2e-3, lengthLogMean=math.log(20.0),
                  lengthLogStdDev=0.5, apertureLogMean=math.log(3e-5), apertureLogStdDev=0.5, apertureScale=1.0,
                  meanStrike=45.0, strikeStdDev=20.0, densityPercent=100.0, fixedLength=0.0, fixedAperture=0.0,
                  useStress=0.0, maxHorizontalStress=24.0, minHorizontalStress=18.0, maxStressStrike=60.0,
                  porePressure=12.1, closureLimitStress=40.0, closureStiffness=0.01, residualApertureFraction=0.25,
                  dilationModel=0.0, jointRoughness=10.0, jointWallStrength=60.0, residualFrictionAngle=30.0,
                  dilationShape=0.5, dilationStressFactor=4.0, dilationOffset=0.2, dilationExponent=2.0,
                  expDilationScale=2.0, expDilationRate=-3.0, expDilationOffset=0.5, criticalStressBlend=0.0)
    values.update(changes)
    # Four cells of 100 m x 100 m hold fractures; every other cell is 1 m2,
    # too small for one (its count rounds to 0: permeability and porosity 0).
    case = {
        "name": name,
        "in": {"arrays": [array("cellArea", 0, 1.0, {0: 1e4, 1: 1e4, 4321: 1e4, 9999: 2.5e3})],
               "scalars": [scalar(s, CELLS + j, values[s]) for j, s in enumerate(_FRACTURE_SCALARS)]},
    }
    if seeds:
        case["environment"] = {"SEALFLOW_CRACKGRID_SEEDS": seeds}
    return case


def crackgrid_cases():
    return [
        _fracture_case("fixed lengths and apertures, one density: the same without seeds", None,
                       densityMin=3e-4, densityMode=3e-4, densityMax=3e-4, fixedLength=1.0, fixedAperture=1.0,
                       lengthLogMean=2.0, apertureLogMean=0.0, apertureScale=1e-4),
        _fracture_case("random lengths and apertures, no stress", "20240917,7"),
        _fracture_case("under stress, no dilation", "20240917,7", useStress=1.0),
        _fracture_case("under stress, shear dilation", "20240917,7", useStress=1.0, dilationModel=1.0),
        _fracture_case("under stress, exponential dilation", "20240917,7", useStress=1.0, dilationModel=3.0),
    ]


_PLUME_SCALARS = [
    "injectionX", "injectionY", "farFieldPressure", "pressureAmplitude", "pressureDecayRate", "pressureTimeRate",
    "saturationOffset", "saturationAmplitude", "saturationDecayRate", "plumeGrowthRate", "plumeInitialRadius",
    "plumeStartTime", "elapsedTime",
]


def _plume_case(name, time):
    # The built-in site's wiring: lengths in m, the clock in years, a 2 MPa
    # rise at the injector (a negative amplitude), plume growing 60 m a year.
    values = dict(injectionX=5000.0, injectionY=5000.0, farFieldPressure=12.101, pressureAmplitude=-2.0,
                  pressureDecayRate=1.0 / 2500.0, pressureTimeRate=1e6 / 40.0, saturationOffset=0.05,
                  saturationAmplitude=0.5, saturationDecayRate=1.0 / 1500.0, plumeGrowthRate=60.0 * 1e6,
                  plumeInitialRadius=200.0, plumeStartTime=1.0 / 1e6, elapsedTime=time)
    x = {0: 50.0, 4949: 4950.0, 5050: 5050.0, 5055: 5550.0, 5070: 7050.0, 7777: 7750.0, 9999: 9950.0}
    y = {0: 50.0, 4949: 4950.0, 5050: 5050.0, 5055: 5050.0, 5070: 5050.0, 7777: 7750.0, 9999: 9950.0}
    activity = {c: 1.0 for c in x}
    activity[7777] = 0.01  # not computed: pressure 0.2, saturation 0
    return {
        "name": name,
        "in": {"arrays": [array("cellActivity", 0, 0.0, activity), array("cellX", 1, 0.0, x),
                          array("cellY", 2, 0.0, y)],
               "scalars": [scalar(s, 3 * CELLS + j, values[s]) for j, s in enumerate(_PLUME_SCALARS)]},
    }


def plumefield_cases():
    return [_plume_case("before the plume starts (0.5 years)", 0.5),
            _plume_case("the plume's start (1 year)", 1.0),
            _plume_case("10 years", 10.0),
            _plume_case("50 years", 50.0)]


def _points(names, points):
    return [{"name": ", ".join(f"{n} {v:g}" for n, v in zip(names, p)),
             "in": {"arrays": [], "scalars": [scalar(n, i, float(v)) for i, (n, v) in enumerate(zip(names, p))]}}
            for p in points]


def dissolvtab_cases():
    # Pressure MPa, temperature degC, NaCl molality mol/kg: nodes, cells,
    # the first and last nodes of every axis, a zero entry.
    return _points(("pressure", "temperature", "molality"),
                   [(10, 10, 0), (0.1, 10, 0), (15.5, 45, 0.5), (12.1, 48, 0.616), (64.8, 180, 6),
                    (0.1, 48, 1), (30, 100, 2)])


def rhotab_cases():
    # Pressure MPa, temperature degC: a node, across the liquid-vapour jump,
    # near the critical point, the last node.
    return _points(("pressure", "temperature"),
                   [(4, 1), (3.75, 1), (1, 4), (7.4, 31), (7.5, 32.25), (12.1, 48), (60, 180)])


def _leak_case(name, time, interval, duration=10.0):
    clock = dict(simulationTime=time, timeStepSize=0.5, simulationDuration=duration, realizationNumber=1.0,
                 realizationCount=20.0, outputInterval=interval, timeStepNumber=time / 0.5)
    return {
        "name": name,
        "in": {"arrays": [array("brineLeakage", 0, 0.0, {0: 16.99, 1: 6.01, 5050: 1234.5, 9999: -1.2e-5})],
               "scalars": [scalar(s, CELLS + j, v) for j, (s, v) in enumerate(clock.items())]},
    }


def leakwriter_cases():
    return [_leak_case("a report year (5 of an interval of 5)", 5.0, 5.0),
            _leak_case("between report years: no file", 7.5, 5.0),
            _leak_case("an interval below 1 year: status 1, no file", 7.5, 0.5)]


_SITE_SCALARS = [
    "reservoirWidthX", "reservoirHeightY", "salinityPpm", "barrierTemperature", "barrierElevation", "relPermModel",
    "purcellLambda", "bcLambda", "bubblingPressure", "vgM", "vgAlpha", "vgBeta", "vgGamma", "letWettingL",
    "letWettingE", "letWettingT", "letNonwettingL", "letNonwettingE", "letNonwettingT", "letPcExponent", "letRatio",
    "residualCo2Saturation", "residualBrineSaturation", "entryPressure", "maxHorizontalStress",
    "minHorizontalStress", "maxStressStrike",
]


def _site_case(name, model, width):
    values = [width, width, 35000.0, 47.55, -1185.0, model, 2.0, 2.25, 0.316, 0.5, 2e-6, 0.5, 0.333333, 2.5, 2.0,
              1.5, 2.0, 4.0, 1.5, 0.4, 0.5, 0.125, 0.3, 0.63, 24.0, 18.0, 60.0]
    return {"name": name, "in": {"arrays": [], "scalars": [scalar(s, j, v) for j, (s, v) in
                                                           enumerate(zip(_SITE_SCALARS, values))]}}


def sitewriter_cases():
    return [_site_case("Brooks-Corey, a 10 km site", 2.0, 10000.0),
            _site_case("LET, a 1 km site (metres)", 4.0, 1000.0)]


def porewriter_cases():
    def case(name, option, gate):
        return {"name": name,
                "in": {"arrays": [array("sealPermeability", 0, 1e-3, {0: 2.5e-4, 5050: 0.1875}),
                                  array("sealPorosity", 1, 0.15, {0: 0.05, 5050: 0.1500002})],
                       "scalars": [scalar("permeabilityOption", 2 * CELLS, option),
                                   scalar("writeGate", 2 * CELLS + 1, gate)]}}
    return [case("stochastic permeability", 3.0, 0.0), case("a gate above 0: no file", 3.0, 1.0)]


def layerwriter_cases():
    def case(name, option, gate):
        return {"name": name,
                "in": {"arrays": [array("sealThickness", 0, 30.0, {0: 25.0, 1: 5.0, 9999: 80.0})],
                       "scalars": [scalar("thicknessOption", CELLS, option), scalar("writeGate", CELLS + 1, gate)]}}
    return [case("stochastic thickness", 2.0, 0.0), case("a gate above 0: no file", 2.0, 1.0)]


# name: (entry, writer's folder under the working directory or None, cases)
PLUGINS = {
    "barrierflux": ("barrierFlux", None, barrierflux_cases),
    "crackgrid": ("crackGrid", None, crackgrid_cases),
    "plumefield": ("plumeField", None, plumefield_cases),
    "dissolvtab": ("Solubility", None, dissolvtab_cases),
    "rhotab": ("CO2Density", None, rhotab_cases),
    "leakwriter": ("leakWriter", "Results/brine", leakwriter_cases),
    "sitewriter": ("siteWriter", "Results/input", sitewriter_cases),
    "porewriter": ("poreWriter", "Results/input", porewriter_cases),
    "layerwriter": ("layerWriter", "Results/input", layerwriter_cases),
}

# Names of the output arrays and scalars of the computing plug-ins.
OUTPUT_ARRAYS = {
    "barrierflux": ["brineFlow", "co2Flow", "topBrinePressure", "topCo2SaturationCopy"],
    "crackgrid": ["fracturePermeability", "fracturePorosity", "fractureCount"],
    "plumefield": ["plumePressure", "plumeSaturation"],
}
OUTPUT_SCALARS = {"dissolvtab": ["dissolvedCo2"], "rhotab": ["co2Density"]}


# ---------------------------------------------------------------------------
# Running a case.

def input_array(case, size):
    values = np.zeros(size)
    for a in case["in"]["arrays"]:
        values[a["offset"]:a["offset"] + CELLS] = a["rest"]
        for c, v in a["cells"].items():
            values[a["offset"] + int(c)] = v
    for s in case["in"]["scalars"]:
        values[s["index"]] = s["value"]
    return values


def _number(v):
    """A double as JSON keeps it: a float, or its name when not finite."""
    v = float(v)
    return v if math.isfinite(v) else repr(v)


def run_case(entry, name, folder, case, inputs, outputs):
    """Calls calculate on the case's inputs; returns what the reference
    keeps of its results (status and outputs, and the files of a writer)."""
    saved = {k: os.environ.get(k) for k in case.get("environment", {})}
    os.environ.update(case.get("environment", {}))
    try:
        out = np.full(outputs, -7.0)
        with tempfile.TemporaryDirectory() as work:
            here = os.getcwd()
            os.chdir(work)
            try:
                if folder:
                    os.makedirs("Results/brine"), os.makedirs("Results/input")
                status = entry.call(CALCULATE, input_array(case, inputs), out)
                files = _written(folder, KEPT_LINES[name]) if folder else None
            finally:
                os.chdir(here)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    result = {"status": status}
    if name in OUTPUT_ARRAYS:
        kept = sorted({int(c) for a in case["in"]["arrays"] for c in a["cells"]})
        arrays = []
        for k, array_name in enumerate(OUTPUT_ARRAYS[name]):
            values = out[k * CELLS:(k + 1) * CELLS]
            others = np.delete(values, kept)
            rest = others[0]
            if not np.all(others.view(np.int64) == rest.view(np.int64)):
                raise SystemExit(f"{name}, {case['name']}: {array_name} differs between cells the case leaves alone")
            arrays.append({"name": array_name, "offset": k * CELLS, "rest": _number(rest),
                           "cells": {str(c): _number(values[c]) for c in kept}})
        result["out"] = {"arrays": arrays, "scalars": []}
    else:
        names = OUTPUT_SCALARS.get(name, ["out0"])
        result["out"] = {"arrays": [], "scalars": [{"name": n, "index": i, "value": _number(out[i])}
                                                   for i, n in enumerate(names)]}
    if folder:
        result["files"] = files
    return result


def _written(folder, kept):
    files = []
    for path in sorted(Path(folder).iterdir()):
        lines = path.read_text().split("\n")
        files.append({"folder": folder, "line_count": len(lines) - 1,
                      "lines_after_header": lines[1:1 + kept]})
    return files


def reference(folder, name):
    entry_name, writer_folder, cases = PLUGINS[name]
    entry = Entry(folder, name, entry_name)
    version, inputs, outputs = entry.report()
    kept = []
    for case in cases():
        kept.append({**case, **run_case(entry, name, writer_folder, case, inputs, outputs)})
    return {
        "about": f"Reference input and output of the {name} plug-in, from the build; regenerate with "
                 f"`{REGENERATE}`, checked by python/tests/test_plugin_references.py.",
        "plugin": name, "entry": entry_name, "version": version, "inputs": inputs, "outputs": outputs,
        "cases": kept,
    }


def text(data):
    return json.dumps(data, indent=1) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--plugins", help="folder of the built plug-ins (default: $SEALFLOW_PLUGINS, else build/plugins)")
    parser.add_argument("--check", action="store_true", help="compare with the kept files instead of writing them")
    args = parser.parse_args(argv)
    folder = plugin_dir(args.plugins)
    differ = []
    for name in PLUGINS:
        path = REFERENCE_DIR / f"{name}.json"
        new = text(reference(folder, name))
        if args.check:
            if not path.is_file() or path.read_text() != new:
                differ.append(path)
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(new)
            print(f"wrote {path.relative_to(ROOT)}")
    if differ:
        print("differ from the plug-ins: " + ", ".join(str(p.relative_to(ROOT)) for p in differ), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
