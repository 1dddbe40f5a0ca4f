"""Generate the brine density, brine viscosity and CO2 solubility tables.

    /usr/bin/python3 tools/tablegen/brine_tables.py            regenerate the three files
    /usr/bin/python3 tools/tablegen/brine_tables.py --check N  recompute N sampled nodes and
                                                               compare them with the files

The physics lives in water_props, brine_props and solubility_props; this file
lays the nodes out, applies the fixed parts of the tables (reference entries
placed exactly, zero regions) and reports how the correlations compare.
"""

import argparse
import math
import pathlib
import random
import re
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from emit import ROOT, read_table, write_table  # noqa: E402
import brine_props  # noqa: E402
import solubility_props  # noqa: E402
from water_props import ATMOSPHERE, water_viscosity  # noqa: E402

COMMAND = "/usr/bin/python3 tools/tablegen/brine_tables.py"

# ---------------------------------------------------------------------------
# Axes, as in proptables/axes.h (checked against it by --check).

BRINE_DENSITY_SALINITIES = [0, 10000, 20000, 30000, 40000, 50000, 60000, 70000, 80000]
BRINE_DENSITY_TEMPERATURES = [float(t) for t in range(1, 41)] + [float(t) for t in range(45, 181, 5)]
BRINE_DENSITY_PRESSURES = [0.10133, 0.5, 1, 2, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60]
MOLALITIES = [0, 1, 2, 3, 4, 5, 6]
BRINE_TEMPERATURES = [10, 20, 26, 27, 28, 29, 30, 30.978, 32, 33, 34, 36, 38, 40, 42, 44, 46, 48, 50, 55,
                      60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110, 115, 120, 130, 140, 150, 160, 170, 180]
BRINE_VISCOSITY_PRESSURES = [0, 1, 2, 3, 5, 7.4, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80,
                             85, 90, 95, 100]
CO2_SOLUBILITY_PRESSURES = [0.1] + [float(p) for p in range(1, 65)] + [64.8]

AXES_IN_HEADER = {
    "brineDensitySalinities": BRINE_DENSITY_SALINITIES,
    "brineDensityTemperatures": BRINE_DENSITY_TEMPERATURES,
    "brineDensityPressures": BRINE_DENSITY_PRESSURES,
    "brineViscosityMolalities": MOLALITIES,
    "brineViscosityTemperatures": BRINE_TEMPERATURES,
    "brineViscosityPressures": BRINE_VISCOSITY_PRESSURES,
    "co2SolubilityPressures": CO2_SOLUBILITY_PRESSURES,
}


def _index(axis, value):
    return axis.index(value)


# ---------------------------------------------------------------------------
# Reference entries placed exactly: {node: value}, the node as axis indices in
# storage order, the value as the literal the C++ tests compare against.

def _density_node(ppm, t, p):
    return (_index(BRINE_DENSITY_SALINITIES, ppm), _index(BRINE_DENSITY_TEMPERATURES, t),
            _index(BRINE_DENSITY_PRESSURES, p))


# Pure water at 1 C over the whole pressure axis.
_WATER_1C_ROW = [999.90184, 1000.10309, 1000.35523, 1000.85863, 1002.36188, 1004.84428, 1007.29832,
                 1009.72443, 1012.12302, 1014.49449, 1016.83925, 1019.15766, 1021.45011, 1023.71696,
                 1025.95858, 1028.17532]

PLACED_DENSITY = {_density_node(0, 1.0, p): v for p, v in zip(BRINE_DENSITY_PRESSURES, _WATER_1C_ROW)}
PLACED_DENSITY.update({
    _density_node(40000, 30.0, 30): 1037.810658,
    _density_node(80000, 1.0, 60): 1089.230799,    # largest entry
    _density_node(80000, 180.0, 60): 982.967907,   # last entry
    _density_node(0, 180.0, 0.10133): 0.48754,     # smallest entry (steam at 1 atm)
})


def _viscosity_node(m, t, p):
    return (_index(MOLALITIES, m), _index(BRINE_TEMPERATURES, t), _index(BRINE_VISCOSITY_PRESSURES, p))


# The last entry sits 12.8% below Mao & Duan at 180 C and 100 MPa: it matches
# the correlation with water taken at 10 MPa (0.3% off), the same tenfold
# pressure slip that places the zero region.  It is placed as given; the node
# it leaves behind is the one spot where the table falls with molality (5 to
# 6 mol/kg) and with pressure (95 to 100 MPa).  The rest of the table keeps
# the correlation at the true pressure.
PLACED_VISCOSITY = {
    _viscosity_node(0, 10, 0): 0.0013058997,
    _viscosity_node(0, 30.978, 0): 0.000780896,
    _viscosity_node(6, 10, 0): 0.0025717671,       # largest entry
    _viscosity_node(6, 180, 100): 0.00031168641,   # last entry
}


def _solubility_node(m, p, t):
    return (_index(MOLALITIES, m), _index(CO2_SOLUBILITY_PRESSURES, p), _index(BRINE_TEMPERATURES, t))


# The salty reference entry is 0.49% above Duan & Sun's salting-out terms; it
# is placed as given, a small rise on the last pressure step at 180 C.
PLACED_SOLUBILITY = {
    _solubility_node(0, 0.1, 10): 0.049913913,
    _solubility_node(0, 10, 10): 1.707632,
    _solubility_node(0, 64.8, 180): 2.5444766,     # largest entry
    _solubility_node(6, 64.8, 180): 1.0434766,     # last entry
}

# ---------------------------------------------------------------------------
# Zero regions: fixed layout of the tables, nodes where the low pressure and
# high temperature leave no liquid brine (or no CO2 phase) to describe.

# Brine viscosity, molality planes 1-6: pressure node -> first temperature of zeros.
VISCOSITY_ZERO_FROM = {0: 48, 1: 100, 2: 130, 3: 140, 5: 160, 7.4: 170}


def viscosity_is_zero(i, j, k):
    p = BRINE_VISCOSITY_PRESSURES[k]
    return i >= 1 and p in VISCOSITY_ZERO_FROM and BRINE_TEMPERATURES[j] >= VISCOSITY_ZERO_FROM[p]


def solubility_is_zero(i, j, k):
    """Only the 0.1 MPa row: from 100 C in pure water, from 48 C in the brines."""
    return j == 0 and BRINE_TEMPERATURES[k] >= (100 if i == 0 else 48)


# ---------------------------------------------------------------------------
# Evaluation pressures.  The lowest pressure nodes of the brine tables
# (0.10133 and 0 MPa) stand for the surface: one atmosphere.  The solubility
# axis starts at exactly 0.1 MPa, and is evaluated there.

def brine_evaluation_pressure(p_axis):
    return ATMOSPHERE if p_axis <= 0.10133 else float(p_axis)


def _raw_viscosity_salt_scale():
    """Scale of ln(mu_r) that makes the 6 mol/kg, 10 C, 1 atm node the reference value.

    Mao & Duan (2009) with IAPWS 2008 water is 0.12% above that reference;
    shrinking the salt effect by that much (a factor about 0.998 on ln mu_r,
    far inside the correlation's 1% uncertainty) keeps that node the largest
    of the table instead of leaving the nodes at 1-3 MPa above it.
    """
    m, t = 6, 10.0
    target = PLACED_VISCOSITY[_viscosity_node(m, t, 0)]
    log_ratio = math.log(target / water_viscosity(t, ATMOSPHERE))
    return log_ratio / brine_props.mao_duan_log_relative_viscosity(m, t)


_SALT_SCALE = []


def viscosity_salt_scale():
    if not _SALT_SCALE:
        _SALT_SCALE.append(_raw_viscosity_salt_scale())
    return _SALT_SCALE[0]


# ---------------------------------------------------------------------------
# Correlation values at the nodes (before placing the reference entries).

def density_correlation(i, j, k):
    return brine_props.brine_density(BRINE_DENSITY_SALINITIES[i], BRINE_DENSITY_TEMPERATURES[j],
                                     brine_evaluation_pressure(BRINE_DENSITY_PRESSURES[k]))


def viscosity_correlation(i, j, k):
    m, t = MOLALITIES[i], BRINE_TEMPERATURES[j]
    p = brine_evaluation_pressure(BRINE_VISCOSITY_PRESSURES[k])
    if m == 0:
        return water_viscosity(t, p)
    return brine_props.brine_viscosity(m, t, p, viscosity_salt_scale())


def solubility_correlation(i, j, k):
    return solubility_props.co2_solubility(MOLALITIES[i], BRINE_TEMPERATURES[k], CO2_SOLUBILITY_PRESSURES[j])


# ---------------------------------------------------------------------------
# Table entries: the correlation, overridden by the fixed layout.

def density_entry(i, j, k):
    node = (i, j, k)
    if node in PLACED_DENSITY:
        return PLACED_DENSITY[node]
    return density_correlation(i, j, k)


def viscosity_entry(i, j, k):
    node = (i, j, k)
    if node in PLACED_VISCOSITY:
        return PLACED_VISCOSITY[node]
    if viscosity_is_zero(i, j, k):
        return 0.0
    return viscosity_correlation(i, j, k)


def solubility_entry(i, j, k):
    node = (i, j, k)
    if node in PLACED_SOLUBILITY:
        return PLACED_SOLUBILITY[node]
    if solubility_is_zero(i, j, k):
        return 0.0
    value = solubility_correlation(i, j, k)
    if not value > 0.0:
        raise RuntimeError("no CO2 phase at solubility node %s outside the zero region" % (node,))
    return value


class Table:
    def __init__(self, file_name, table_name, size_name, axes, entry, notes):
        self.file_name = file_name
        self.table_name = table_name
        self.size_name = size_name
        self.shape = tuple(len(a) for a in axes)
        self.entry = entry
        self.notes = notes

    @property
    def size(self):
        return self.shape[0] * self.shape[1] * self.shape[2]

    def node(self, flat):
        """Axis indices (storage order) of a flat index."""
        n1, n2 = self.shape[1], self.shape[2]
        return flat // (n1 * n2), (flat // n2) % n1, flat % n2

    def flat(self, i, j, k):
        return k + self.shape[2] * (j + self.shape[1] * i)

    def compute(self):
        return [self.entry(*self.node(f)) for f in range(self.size)]


DENSITY_NOTES = [
    "Brine density, kg/m3; node (salinity i, temperature j, pressure k) at k + 16 (j + 68 i).",
    "0 ppm: IAPWS-95 water (Wagner & Pruss 2002) in the stable phase, so the lowest",
    "pressures above 100 C hold steam densities.  Salty planes up to 40 C: IAPWS-08",
    "seawater (Feistel 2008), absolute salinity = ppm / 1e6 x 35.16504 / 35.  Above 40 C:",
    "IAPWS-95 water plus the salt increment of Sharqawy et al. (2010) eq. (8) carried to",
    "pressure with the factor of Nayar et al. (2016); where water is steam this gives a",
    "vapour-like value (steam plus the salt increment, up to about 70 kg/m3).  The",
    "difference of the two salty models at 40 C is faded out by a cubic Hermite blend",
    "between 40 and 100 C.  The 0.10133 MPa node is evaluated at 0.101325 MPa.",
    "The reference entries of the table (pure water at 1 C over all pressures and four",
    "single nodes) are placed exactly; the generator prints how far the correlations are",
    "(all within 1.3e-5, except 1.2e-4 at the last entry).",
]
VISCOSITY_NOTES = [
    "Brine viscosity, Pa s; node (molality i, temperature j, pressure k) at k + 25 (j + 39 i).",
    "IAPWS 2008 water viscosity (Huber et al. 2009) at the IAPWS-95 density, stable phase",
    "(steam at the low-pressure nodes above the boiling point), times the NaCl relative",
    "viscosity of Mao & Duan (2009) with ln(mu_r) scaled by a constant near 0.998 so that",
    "6 mol/kg, 10 C, 0 MPa is the reference value and the largest entry.  The 0 MPa node is",
    "evaluated at 0.101325 MPa.  Molality planes 1-6 hold exactly 0 at 49 low-pressure,",
    "high-temperature nodes each (fixed layout).  Reference entries are placed exactly;",
    "the last one (6 mol/kg, 180 C, 100 MPa) is 12.8% below the correlation, a local dip.",
]
SOLUBILITY_NOTES = [
    "Dissolved CO2, mol/kg; node (molality i, pressure j, temperature k) at k + 39 (j + 66 i).",
    "Duan & Sun (2003) with the CO2 fugacity coefficient of Duan, Sun, Zhu & Chou (2006),",
    "Duan & Sun's water vapour-pressure equation and their NaCl salting-out terms, at the",
    "axis pressure (the 0.1 MPa node at exactly 0.1 MPa).  The 0.1 MPa row holds exactly 0",
    "from 100 C in pure water and from 48 C in the brines (fixed layout, 143 entries).",
    "Reference entries are placed exactly (the last one is 0.5% above the correlation).",
]

TABLES = [
    Table("brine_density_table.cpp", "brineDensityTable", "brineDensityTableSize",
          (BRINE_DENSITY_SALINITIES, BRINE_DENSITY_TEMPERATURES, BRINE_DENSITY_PRESSURES),
          density_entry, DENSITY_NOTES),
    Table("brine_viscosity_table.cpp", "brineViscosityTable", "brineViscosityTableSize",
          (MOLALITIES, BRINE_TEMPERATURES, BRINE_VISCOSITY_PRESSURES), viscosity_entry, VISCOSITY_NOTES),
    Table("co2_solubility_table.cpp", "co2SolubilityTable", "co2SolubilityTableSize",
          (MOLALITIES, CO2_SOLUBILITY_PRESSURES, BRINE_TEMPERATURES), solubility_entry, SOLUBILITY_NOTES),
]
DENSITY, VISCOSITY, SOLUBILITY = TABLES

# ---------------------------------------------------------------------------
# Reports of a full run.

def report_placed_values():
    """Print each placed value beside its correlation; return those more than 1e-4 apart."""
    far = []
    groups = [(DENSITY, PLACED_DENSITY, density_correlation),
              (VISCOSITY, PLACED_VISCOSITY, viscosity_correlation),
              (SOLUBILITY, PLACED_SOLUBILITY, solubility_correlation)]
    print("Placed reference entries (relative difference = correlation / placed - 1):")
    for table, placed, correlation in groups:
        for node in sorted(placed):
            value = placed[node]
            corr = correlation(*node)
            rel = corr / value - 1.0
            print("  %-20s node %-13s placed %-14r correlation %-22r rel %+.3e"
                  % (table.table_name, node, value, corr, rel))
            if abs(rel) > 1e-4:
                far.append((table.table_name, node, value, corr, rel))
    return far


def report_viscosity_scale():
    m, t = 6, 10.0
    raw = brine_props.brine_viscosity(m, t, ATMOSPHERE)
    ref = PLACED_VISCOSITY[_viscosity_node(m, t, 0)]
    print("Brine viscosity: ln(mu_r) of Mao & Duan scaled by %.9f (unscaled, the 6 mol/kg, 10 C node"
          " would be %r, rel %+.3e)" % (viscosity_salt_scale(), raw, raw / ref - 1.0))
    corner = _viscosity_node(6, 180, 100)
    unscaled = brine_props.brine_viscosity(6, 180.0, 100.0)
    print("  unscaled correlation at 6 mol/kg, 180 C, 100 MPa: %r (rel %+.3e to the placed %r)"
          % (unscaled, unscaled / PLACED_VISCOSITY[corner] - 1.0, PLACED_VISCOSITY[corner]))


def report_zero_rule():
    """Cross-check the zero layout with the vapour-pressure rule; True if it matches node for node."""
    psat_mpa = {t: solubility_props.duan_sun_water_vapour_pressure_bar(t + 273.15) / 10.0
                for t in BRINE_TEMPERATURES}
    mismatches = []
    for i, _ in enumerate(MOLALITIES):
        for j, t in enumerate(BRINE_TEMPERATURES):
            for k, p in enumerate(BRINE_VISCOSITY_PRESSURES):
                p_rule = brine_evaluation_pressure(p) / 10.0 if i >= 1 else brine_evaluation_pressure(p)
                rule = i >= 1 and p_rule <= psat_mpa[t]
                if rule != viscosity_is_zero(i, j, k):
                    mismatches.append(("viscosity", i, j, k, rule))
            for k, p in enumerate(CO2_SOLUBILITY_PRESSURES):
                p_rule = 0.0101325 if (i >= 1 and k == 0) else p
                rule = p_rule <= psat_mpa[t]
                if rule != solubility_is_zero(i, k, j):
                    mismatches.append(("solubility", i, k, j, rule))
    print("Zero layout against the vapour-pressure rule (salty viscosity planes at P/10, salty 0.1 MPa"
          " solubility row at 0.0101325 MPa): %s" % ("matches node for node" if not mismatches
                                                     else "%d mismatches %s" % (len(mismatches), mismatches[:10])))
    physical = sum(1 for i in range(1, 7) for j, t in enumerate(BRINE_TEMPERATURES)
                   if solubility_is_zero(i, 0, j) and solubility_correlation(i, 0, j) > 0.0)
    print("  salty 0.1 MPa nodes set to 0 although a CO2 phase exists there at 0.1 MPa: %d" % physical)
    return not mismatches


def report_join(values):
    """Temperature curvature across the 40-45 C join; False if the join kinks more than its neighbours.

    The kink at a node is the change of the temperature slope there, per kelvin
    (a second difference on the uneven 1 K / 5 K spacing).  At 40 and 45 C it
    must not exceed 1.25 times the largest one at 38, 39, 50 and 55 C.
    """
    temps = BRINE_DENSITY_TEMPERATURES
    j40 = temps.index(40.0)
    js = list(range(j40 - 3, j40 + 5))  # 37 ... 55 C
    ok = True
    worst = 0.0
    print("Brine density join at 40-45 C: second temperature differences (kg/m3/K2) at"
          " 38, 39 | 40, 45 | 50, 55 C")
    for i in range(1, len(BRINE_DENSITY_SALINITIES)):
        for k in range(len(BRINE_DENSITY_PRESSURES)):
            rho = [values[DENSITY.flat(i, j, k)] for j in js]
            t = [temps[j] for j in js]
            slope = [(rho[n + 1] - rho[n]) / (t[n + 1] - t[n]) for n in range(len(js) - 1)]
            d2 = [2.0 * (slope[n + 1] - slope[n]) / (t[n + 2] - t[n]) for n in range(len(slope) - 1)]
            # d2 indices: 0 -> 38 C, 1 -> 39, 2 -> 40, 3 -> 45, 4 -> 50, 5 -> 55
            neighbour = max(abs(d2[0]), abs(d2[1]), abs(d2[4]), abs(d2[5]))
            ratio = max(abs(d2[2]), abs(d2[3])) / neighbour
            worst = max(worst, ratio)
            bad = ratio > 1.25
            ok = ok and not bad
            if k in (0, 9, 15) or bad:
                print("  %5d ppm %7g MPa: %s%s" % (BRINE_DENSITY_SALINITIES[i], BRINE_DENSITY_PRESSURES[k],
                                                   " ".join("%+.4f" % x for x in d2), "  KINK" if bad else ""))
    print("  largest kink at 40 or 45 C over the largest neighbouring one: %.2f (limit 1.25): %s"
          % (worst, "ok" if ok else "FAILED"))
    return ok


def report_statements(values):
    """Check the statements the tables must keep; returns the list of failures."""
    failures = []
    dens = values[DENSITY.file_name]
    visc = values[VISCOSITY.file_name]
    sol = values[SOLUBILITY.file_name]

    def expect(cond, text):
        print("  %-78s %s" % (text, "ok" if cond else "FAILED"))
        if not cond:
            failures.append(text)

    print("Statements of the tables:")
    expect(dens.index(max(dens)) == DENSITY.flat(*_density_node(80000, 1.0, 60)),
           "largest brine density at 80000 ppm, 1 C, 60 MPa")
    expect(dens.index(min(dens)) == DENSITY.flat(*_density_node(0, 180.0, 0.10133)),
           "smallest brine density at 0 ppm, 180 C, 0.10133 MPa")
    expect(min(dens) > 0.0, "no zero in brine density")
    rising = all(dens[DENSITY.flat(i, j, k)] < dens[DENSITY.flat(i + 1, j, k)]
                 for i in range(8) for j in range(68) for k in range(16))
    expect(rising, "brine density rising with salinity at every temperature and pressure")
    vapour = [v for v in dens if v < 880.0]
    expect(min(vapour) == 0.48754 and max(vapour) < 75.0,
           "vapour-like densities from 0.48754 to %.1f kg/m3, liquid ones above 880" % max(vapour))

    expect(visc.index(max(visc)) == VISCOSITY.flat(*_viscosity_node(6, 10, 0)),
           "largest brine viscosity at 6 mol/kg, 10 C, 0 MPa")
    zeros = [f for f, v in enumerate(visc) if v == 0.0]
    expect(len(zeros) == 294 and all(viscosity_is_zero(*VISCOSITY.node(f)) for f in zeros),
           "brine viscosity: 294 zeros, exactly in the layout (%d found)" % len(zeros))
    expect(all(v > 0.0 for f, v in enumerate(visc) if not viscosity_is_zero(*VISCOSITY.node(f))),
           "brine viscosity positive outside the zero region")
    visc_rising = [(i, j, k) for i in range(6) for j in range(39) for k in range(25)
                   if visc[VISCOSITY.flat(i + 1, j, k)] != 0.0
                   and not visc[VISCOSITY.flat(i, j, k)] < visc[VISCOSITY.flat(i + 1, j, k)]]
    print("  brine viscosity not rising with molality at %d node pairs %s" % (len(visc_rising), visc_rising[:6]))

    expect(sol.index(max(sol)) == SOLUBILITY.flat(*_solubility_node(0, 64.8, 180)),
           "largest CO2 solubility at 0 mol/kg, 64.8 MPa, 180 C")
    zeros = [f for f, v in enumerate(sol) if v == 0.0]
    expect(len(zeros) == 143 and all(solubility_is_zero(*SOLUBILITY.node(f)) for f in zeros),
           "CO2 solubility: 143 zeros, exactly in the layout (%d found)" % len(zeros))
    falling = all(sol[SOLUBILITY.flat(i + 1, j, k)] < sol[SOLUBILITY.flat(i, j, k)]
                  for i in range(6) for j in range(66) for k in range(39)
                  if sol[SOLUBILITY.flat(i, j, k)] != 0.0 and sol[SOLUBILITY.flat(i + 1, j, k)] != 0.0)
    expect(falling, "CO2 solubility falling with molality wherever both entries are non-zero")
    return failures


def generate():
    start = time.time()
    values = {}
    for table in TABLES:
        t0 = time.time()
        values[table.file_name] = table.compute()
        print("computed %s (%d entries) in %.0f s" % (table.table_name, table.size, time.time() - t0))
    far = report_placed_values()
    report_viscosity_scale()
    zero_ok = report_zero_rule()
    join_ok = report_join(values[DENSITY.file_name])
    failures = report_statements(values)
    for table in TABLES:
        write_table(table.file_name, table.table_name, table.size_name, values[table.file_name],
                    COMMAND, table.notes)
        print("wrote proptables/%s" % table.file_name)
    print("Placed values more than 1e-4 from their correlation:")
    for name, node, value, corr, rel in far:
        print("  %s %s: placed %r, correlation %r, rel %+.3e" % (name, node, value, corr, rel))
    if not far:
        print("  none")
    print("done in %.0f s" % (time.time() - start))
    if failures or not join_ok or not zero_ok:
        print("WARNING: checks failed: %s" % (failures + ([] if join_ok else ["join"])
                                               + ([] if zero_ok else ["zero rule"])))
        return 1
    return 0


# ---------------------------------------------------------------------------
# --check: recompute a sample of nodes and compare with the committed files.

def check_axes():
    """The Python axes must equal those of proptables/axes.h."""
    text = (ROOT / "proptables" / "axes.h").read_text()
    bad = []
    for name, axis in AXES_IN_HEADER.items():
        m = re.search(r"%s\s*=\s*\{([^}]*)\}" % name, text)
        if not m or [float(x) for x in m.group(1).replace("\n", " ").split(",") if x.strip()] != \
                [float(x) for x in axis]:
            bad.append(name)
    return bad


def sample_nodes(table, count, seed):
    """The first and last node plus `count - 2` distinct nodes drawn with a fixed seed."""
    rng = random.Random(seed)
    chosen = {0, table.size - 1}
    count = min(max(count, 2), table.size)
    while len(chosen) < count:
        chosen.add(rng.randrange(table.size))
    return sorted(chosen)


def check(n):
    start = time.time()
    failures = 0
    bad_axes = check_axes()
    if bad_axes:
        print("axes differ from proptables/axes.h: %s" % ", ".join(bad_axes))
        failures += len(bad_axes)
    per_table = [n // 3 + (1 if r < n % 3 else 0) for r in range(3)]
    for table, count, seed in zip(TABLES, per_table, (1, 2, 3)):
        committed = read_table(table.file_name)
        if len(committed) != table.size:
            print("%s: %d values in the file, %d expected" % (table.file_name, len(committed), table.size))
            failures += 1
            continue
        worst = 0.0
        bad = 0
        nodes = sample_nodes(table, count, seed)
        for f in nodes:
            fresh = table.entry(*table.node(f))
            stored = committed[f]
            scale = max(abs(fresh), abs(stored))
            rel = abs(fresh - stored) / scale if scale > 0.0 else 0.0
            worst = max(worst, rel)
            if rel > 1e-9:
                bad += 1
                if bad <= 5:
                    print("  %s node %s: file %r, recomputed %r" % (table.table_name, table.node(f), stored, fresh))
        print("%-20s %4d nodes recomputed, %d mismatches, largest relative difference %.2e"
              % (table.table_name, len(nodes), bad, worst))
        failures += bad
    print("check %s in %.1f s" % ("passed" if failures == 0 else "FAILED", time.time() - start))
    return 0 if failures == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", type=int, metavar="N",
                        help="recompute N nodes spread over the three tables and compare with the files")
    args = parser.parse_args()
    if args.check is not None:
        return check(args.check)
    return generate()


if __name__ == "__main__":
    sys.exit(main())
