#!/usr/bin/python3
"""Expected outputs of barrierflux for one realistic seal cell per two-phase model.

Evaluates the two-phase relations, the Darcy flows and the table
interpolation on their own, from the formulas and the table literals in
proptables/*_table.cpp, and writes barrierflux/realistic_cells.h, the fixture
of barrierflux_test.  Run from anywhere:

    /usr/bin/python3 barrierflux/realistic_cells.py
"""

import math
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent


# --- table axes and data ------------------------------------------------------

def steps(first, last, step):
    n = round((last - first) / step)
    return [first + i * step for i in range(n + 1)]


BRINE_DENSITY_SALINITIES = steps(0, 80000, 10000)
BRINE_DENSITY_TEMPERATURES = steps(1, 40, 1) + steps(45, 180, 5)
BRINE_DENSITY_PRESSURES = [0.10133, 0.5, 1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60]
MOLALITIES = steps(0, 6, 1)
TEMPERATURES_39 = [10, 20, 26, 27, 28, 29, 30, 30.978, 32, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50, 55,
                   60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 130, 140, 150, 160, 170, 180]
BRINE_VISCOSITY_PRESSURES = [0, 1, 2, 3, 5, 7.4] + steps(10, 100, 5)
SOLUBILITY_PRESSURES = [0.1] + steps(1, 64, 1) + [64.8]
CO2_PRESSURES = [0.1, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.4, 8, 9, 10, 12, 14, 16, 20, 25, 30, 35,
                 40, 45, 50, 55, 60]
CO2_TEMPERATURES = [1 + 0.5 * i for i in range(69)] + steps(40, 180, 5)


def read_table(name):
    text = (ROOT / "proptables" / f"{name}_table.cpp").read_text()
    body = re.search(r"=\s*\{(.*?)\};", text, re.S).group(1)
    return [float(v) for v in body.replace("\n", " ").split(",") if v.strip()]


BRINE_DENSITY = read_table("brine_density")
BRINE_VISCOSITY = read_table("brine_viscosity")
SOLUBILITY = read_table("co2_solubility")
CO2_DENSITY = read_table("co2_density")
CO2_VISCOSITY = read_table("co2_viscosity")
assert len(BRINE_DENSITY) == 9 * 68 * 16 and len(BRINE_VISCOSITY) == 7 * 39 * 25
assert len(SOLUBILITY) == 7 * 66 * 39 and len(CO2_DENSITY) == 98 * 28 == len(CO2_VISCOSITY)


# --- interpolation --------------------------------------------------------------

def upper_node(x, axis):
    """Upper node index of the cell holding x, by the three-way binary search."""
    lo, hi = 0, len(axis) - 1
    while lo <= hi:
        mid = (lo + hi) // 2
        if x > axis[mid]:
            lo = mid + 1
        elif x < axis[mid]:
            hi = mid - 1
        else:
            lo = mid + 1
            break
    assert axis[0] <= x <= axis[-1], "the fixture keeps inside every axis"
    return min(lo, len(axis) - 1)


def bilinear(value, t, t_axis, p, p_axis):
    """value(i, j) at temperature node i, pressure node j."""
    c, e = upper_node(t, t_axis), upper_node(p, p_axis)
    t0, t1, p0, p1 = t_axis[c - 1], t_axis[c], p_axis[e - 1], p_axis[e]
    return (1 / ((t1 - t0) * (p1 - p0))) * (value(c - 1, e - 1) * (t1 - t) * (p1 - p)
                                            + value(c, e - 1) * (t - t0) * (p1 - p)
                                            + value(c - 1, e) * (t1 - t) * (p - p0)
                                            + value(c, e) * (t - t0) * (p - p0))


def trilinear(plane_value, s, s_axis, t, t_axis, p, p_axis):
    d = upper_node(s, s_axis)
    lower = bilinear(lambda i, j: plane_value(d - 1, i, j), t, t_axis, p, p_axis)
    upper = bilinear(lambda i, j: plane_value(d, i, j), t, t_axis, p, p_axis)
    return (upper - lower) / (s_axis[d] - s_axis[d - 1]) * (s - s_axis[d - 1]) + lower


def brine_density(s, t, p):
    return trilinear(lambda d, i, j: BRINE_DENSITY[j + 16 * (i + 68 * d)],
                     s, BRINE_DENSITY_SALINITIES, t, BRINE_DENSITY_TEMPERATURES, p, BRINE_DENSITY_PRESSURES)


def brine_viscosity(m, t, p):
    return trilinear(lambda d, i, j: BRINE_VISCOSITY[j + 25 * (i + 39 * d)],
                     m, MOLALITIES, t, TEMPERATURES_39, p, BRINE_VISCOSITY_PRESSURES)


def solubility(m, t, p):
    # stored with pressure as the middle axis and temperature innermost
    return trilinear(lambda d, i, j: SOLUBILITY[i + 39 * (j + 66 * d)],
                     m, MOLALITIES, t, TEMPERATURES_39, p, SOLUBILITY_PRESSURES)


def co2_density(p, t):
    return bilinear(lambda i, j: CO2_DENSITY[j + 28 * i], t, CO2_TEMPERATURES, p, CO2_PRESSURES)


def co2_viscosity(p, t):
    return bilinear(lambda i, j: CO2_VISCOSITY[j + 28 * i], t, CO2_TEMPERATURES, p, CO2_PRESSURES)


# --- two-phase relations and Darcy flow --------------------------------------------

def effective_saturation(s, co2_saturation):
    sw = 1 - co2_saturation
    swr, snr = s["residualBrineSaturation"], s["residualCo2Saturation"]
    if swr >= sw:
        return 0.0
    if sw > 1 - snr:
        return 1.0
    return (sw - swr) / ((1 - swr) - snr)


def capillary_pressure(s, model, se, cap):
    sf = se if se > 0.001 else 0.001
    if model == 1:
        pc = 0.0 if se == 1 else s["entryPressure"] / sf ** (1 / s["purcellLambda"])
    elif model == 2:
        pc = 0.0 if se == 1 else s["bubblingPressure"] / sf ** (1 / s["bcLambda"])
    elif model == 3:
        m = s["vgM"]
        pc = (1 / s["vgAlpha"]) * (sf ** (-1 / m) - 1) ** (1 - m) * 1e-6
    elif model == 4:
        pc = 0.0 if se == 1 else s["entryPressure"] / sf ** s["letPcExponent"]
    else:
        pc = 0.0
    return 0.999 * cap if pc > cap else pc


def rel_perms(s, model, se):
    """(brine, CO2) relative permeabilities at effective brine saturation se."""
    if model == 1:
        n = s["purcellExponent"]
        return se ** n, (1 - se) ** n
    if model == 2:
        return se ** s["bcWettingExponent"], (1 - se) ** 2 * (1 - se ** s["bcNonwettingExponent"])
    if model == 3:
        m = s["vgM"]
        root = se ** (1 / m)
        return ((1 - (1 - root) ** m) ** 2 * se ** s["vgBeta"],
                (1 - root) ** (2 * m) * (1 - se) ** s["vgGamma"])
    if model == 4:
        a, b = se ** s["letWettingL"], (1 - se) ** s["letWettingT"]
        krw = a / (a + s["letWettingE"] * b)
        a, b = (1 - se) ** s["letNonwettingL"], se ** s["letNonwettingT"]
        return krw, s["letRatio"] * a / (a + s["letNonwettingE"] * b)
    return 0.0, 0.0


def darcy(kr, k, mu, dp, rho, length, area):
    gradient = dp * 1e6 / length + rho * 9.80665
    mobility = kr * k * 9.869233e-16 / mu * (-1)
    return gradient * mobility * area * rho * 31556.952


def clamp(pressure, s):
    if pressure < s["minPressure"]:
        pressure = s["minPressure"]
    if pressure > s["maxPressure"]:
        pressure = s["maxPressure"]
    return pressure


def cell_outputs(s, c):
    model = int(s["relPermModel"] + 0.5)
    se = effective_saturation(s, c["baseCo2Saturation"])
    pc_base = capillary_pressure(s, model, se, c["basePressure"])
    p_base = clamp(c["basePressure"] - pc_base, s)
    ratio = 1.9 <= s["topPressureMode"] <= 2.1
    p_top = clamp(c["topPressure"] * p_base if ratio else c["topPressure"], s)
    p_mid = (p_base + p_top) * 0.5
    t = c["sealTemperature"]
    krw, krn = rel_perms(s, model, se)
    geometry = (c["sealThickness"], c["cellArea"])
    q_brine = darcy(krw, c["sealPermeability"], brine_viscosity(s["salinityMolality"], t, p_mid),
                    p_top - p_base, brine_density(s["salinityPpm"], t, p_mid), *geometry)
    present = c["baseCo2Saturation"] > 1e-6
    q_dissolved = 0.0
    if q_brine > 0 and present:
        q_dissolved = solubility(s["salinityMolality"], t, p_mid) * 0.04400964 * q_brine
    q_co2 = q_dissolved
    free = pc_base > s["entryPressure"] and present
    if free:
        se_top = effective_saturation(s, c["topCo2Saturation"])
        p_co2_top = p_top + capillary_pressure(s, model, se_top, c["basePressure"])
        p_co2_mid = (p_co2_top + c["basePressure"]) * 0.5
        q_free = darcy(krn, c["sealPermeability"], co2_viscosity(p_co2_mid, t), p_co2_top - c["basePressure"],
                       co2_density(p_co2_mid, t), *geometry)
        q_co2 = q_free + q_dissolved
    # The fixture is meant to exercise both CO2 terms.
    assert q_brine > 0 and free and q_dissolved > 0, c
    return [q_brine, q_co2, p_top, c["topCo2Saturation"]]


# --- the cases ------------------------------------------------------------------------

SCALAR_NAMES = ["salinityPpm", "salinityMolality", "residualBrineSaturation", "residualCo2Saturation",
                "entryPressure", "maxPressure", "minPressure", "relPermModel", "bcLambda", "bubblingPressure",
                "bcWettingExponent", "bcNonwettingExponent", "vgM", "vgAlpha", "vgBeta", "vgGamma",
                "topPressureMode", "reserved", "purcellLambda", "purcellExponent", "letWettingL", "letWettingE",
                "letWettingT", "letNonwettingL", "letNonwettingE", "letNonwettingT", "letRatio", "letPcExponent"]
CELL_NAMES = ["cellActivity", "sealPermeability", "sealThickness", "sealTemperature", "cellArea", "topPressure",
              "topCo2Saturation", "basePressure", "baseCo2Saturation"]

BASE_SCALARS = dict(salinityPpm=30000, salinityMolality=0.52, residualBrineSaturation=0.2,
                    residualCo2Saturation=0.05, entryPressure=0.5, maxPressure=55.0, minPressure=0.5,
                    relPermModel=1.0, bcLambda=0.7, bubblingPressure=0.4, bcWettingExponent=5.857,
                    bcNonwettingExponent=3.857, vgM=0.5, vgAlpha=2e-6, vgBeta=0.5, vgGamma=0.333,
                    topPressureMode=1.0, reserved=0.0, purcellLambda=2.0, purcellExponent=3.0, letWettingL=2.0,
                    letWettingE=1.0, letWettingT=2.0, letNonwettingL=2.0, letNonwettingE=3.0, letNonwettingT=1.5,
                    letRatio=0.8, letPcExponent=0.5)

CASES = [
    ("Purcell", dict(relPermModel=1.0),
     dict(cellActivity=1.0, sealPermeability=0.01, sealThickness=100.0, sealTemperature=45.3, cellArea=10000.0,
          topPressure=14.2, topCo2Saturation=0.12, basePressure=16.7, baseCo2Saturation=0.3)),
    ("Brooks-Corey", dict(relPermModel=2.0, salinityPpm=52000, salinityMolality=0.93),
     dict(cellActivity=0.8, sealPermeability=0.003, sealThickness=85.0, sealTemperature=61.7, cellArea=6400.0,
          topPressure=20.35, topCo2Saturation=0.07, basePressure=23.9, baseCo2Saturation=0.42)),
    ("van Genuchten-Mualem", dict(relPermModel=3.0, salinityPpm=12500, salinityMolality=0.215),
     dict(cellActivity=1.0, sealPermeability=0.02, sealThickness=140.0, sealTemperature=36.8, cellArea=2500.0,
          topPressure=9.4, topCo2Saturation=0.2, basePressure=12.9, baseCo2Saturation=0.55)),
    ("LET, top pressure as a ratio", dict(relPermModel=4.0, topPressureMode=2.0, salinityPpm=71000,
                                          salinityMolality=1.31),
     dict(cellActivity=0.5, sealPermeability=0.0075, sealThickness=60.0, sealTemperature=77.2, cellArea=10000.0,
          topPressure=0.91, topCo2Saturation=0.33, basePressure=28.6, baseCo2Saturation=0.68)),
]


def cpp(v):
    return repr(float(v))


def main():
    lines = ["// Generated by barrierflux/realistic_cells.py: do not edit by hand.",
             "// One realistic seal cell per two-phase model, with the outputs that the",
             "// formulas give when evaluated and interpolated independently of the library.",
             "#pragma once", "", "namespace barrierflux {", "",
             "struct RealisticCell {",
             "    const char* name;",
             "    double scalars[28];  // in[90000 + j]",
             "    double cell[9];      // the nine per-cell inputs, in array order",
             "    double expected[4];  // brineFlow, co2Flow, topBrinePressure, topCo2SaturationCopy",
             "};", "", "inline constexpr RealisticCell realisticCells[] = {"]
    for name, scalar_changes, cell in CASES:
        s = dict(BASE_SCALARS, **scalar_changes)
        expected = cell_outputs(s, cell)
        lines.append(f'    {{"{name}",')
        lines.append("     {" + ", ".join(cpp(s[n]) for n in SCALAR_NAMES) + "},")
        lines.append("     {" + ", ".join(cpp(cell[n]) for n in CELL_NAMES) + "},")
        lines.append("     {" + ", ".join(cpp(v) for v in expected) + "}},")
    lines += ["};", "", "}  // namespace barrierflux", ""]
    (ROOT / "barrierflux" / "realistic_cells.h").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
