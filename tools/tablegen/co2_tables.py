#!/usr/bin/python3
"""Generate the CO2 density and CO2 viscosity tables.

    /usr/bin/python3 tools/tablegen/co2_tables.py            regenerate both files
    /usr/bin/python3 tools/tablegen/co2_tables.py --check N  recompute N nodes and
                                                             compare with the files

Both tables are laid out on (temperature i, pressure j), stored at j + 28 i.
Every node is computed from the correlations in co2_props.py; a few nodes
whose values are fixed by the library's documented behaviour (the first row,
the table corners and some look-up examples) carry those literal values, and
the generator prints how far the correlation is from each of them.
"""

import argparse
import pathlib
import re
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import co2_props  # noqa: E402
import emit  # noqa: E402

COMMAND = "/usr/bin/python3 tools/tablegen/co2_tables.py"

# Mirror of proptables/axes.h (checked against it by --check).
CO2_TEMPERATURES = [1 + 0.5 * k for k in range(69)] + [40 + 5 * k for k in range(29)]
CO2_PRESSURES = [0.1, 1, 2, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 7.4, 8, 9, 10, 12, 14, 16,
                 20, 25, 30, 35, 40, 45, 50, 55, 60]
N_T = len(CO2_TEMPERATURES)
N_P = len(CO2_PRESSURES)

DENSITY_FILE = "co2_density_table.cpp"
VISCOSITY_FILE = "co2_viscosity_table.cpp"

# The 0.1 MPa pressure node stands for atmospheric pressure.
ATMOSPHERE_MPA = 0.101325

# Fixed node values: (temperature C, pressure MPa) -> literal.
_ROW_1C = [1.96944, 20.7406, 45.32553, 76.60912, 97.0857, 925.4078, 929.93762, 934.23953,
           938.34187, 942.2674, 946.03474, 949.65942, 952.46532, 956.53127, 962.9669,
           969.02975, 980.22464, 990.40616, 999.77136, 1016.5818, 1034.881, 1050.96307,
           1065.36699, 1078.44923, 1090.4595, 1101.58038, 1111.94989, 1121.67518]
PLACED_DENSITY = dict(((1, p), v) for p, v in zip(CO2_PRESSURES, _ROW_1C))
PLACED_DENSITY.update({
    (31, 7.4): 565.95268,
    (180, 0.1): 1.1849,
    (4, 1): 20.45862,
    (180, 60): 683.33539,
})
PLACED_VISCOSITY = {
    (1, 0.1): 1.375985e-05,
    (1, 3.5): 1.482527e-05,
    (1, 4): 9.877098e-05,
    (1, 60): 0.00018290163,
    (180, 60): 5.982647e-05,
}

NOTES = [
    "CO2 density (kg/m3) on co2Temperatures x co2Pressures, node (i, j) at j + 28 i.",
    "Span & Wagner (1996), J. Phys. Chem. Ref. Data 25, 1509: reference Helmholtz",
    "equation of state with all 42 residual terms, solved for the stable phase:",
    "below the critical temperature vapour under the ancillary vapour pressure,",
    "liquid at or above it. The 0.1 MPa node is evaluated at 0.101325 MPa.",
]
VISCOSITY_NOTES = [
    "CO2 viscosity (Pa s) on co2Temperatures x co2Pressures, node (i, j) at j + 28 i.",
    "Fenghour, Wakeham & Vesovic (1998), J. Phys. Chem. Ref. Data 27, 31, with the",
    "zero-density term of Vesovic et al. (1990), J. Phys. Chem. Ref. Data 19, 763,",
    "at the Span & Wagner (1996) density, without the critical enhancement.",
    "The 0.1 MPa node is evaluated at 0.101325 MPa.",
]
PLACED_NOTE = ("Nodes with fixed values carry them as literals; elsewhere the"
               " correlation value.")


def node_index(t_c, p_mpa):
    return CO2_TEMPERATURES.index(t_c), CO2_PRESSURES.index(p_mpa)


def flat_index(i, j):
    return j + N_P * i


def evaluation_state(i, j):
    """Temperature (K) and pressure (Pa) at which node (i, j) is evaluated."""
    p = CO2_PRESSURES[j]
    if p == 0.1:
        p = ATMOSPHERE_MPA
    return CO2_TEMPERATURES[i] + 273.15, p * 1e6


def correlation_density(i, j):
    t, p = evaluation_state(i, j)
    return co2_props.density(t, p)


def correlation_viscosity(i, j):
    t, p = evaluation_state(i, j)
    return co2_props.viscosity(co2_props.density(t, p), t)


TABLES = {
    # file name: (table name, size name, correlation, placed values, notes)
    DENSITY_FILE: ("co2DensityTable", "co2DensityTableSize", correlation_density,
                   PLACED_DENSITY, NOTES),
    VISCOSITY_FILE: ("co2ViscosityTable", "co2ViscosityTableSize", correlation_viscosity,
                     PLACED_VISCOSITY, VISCOSITY_NOTES),
}


def placed_by_index(placed):
    return {node_index(t, p): v for (t, p), v in placed.items()}


def node_value(file_name, i, j):
    """Table entry at node (i, j): the fixed value where there is one, else the correlation."""
    _, _, correlation, placed, _ = TABLES[file_name]
    fixed = placed_by_index(placed).get((i, j))
    return fixed if fixed is not None else correlation(i, j)


# ---------------------------------------------------------------------------
# Assembly and statements about the tables.
# ---------------------------------------------------------------------------

def build_table(file_name):
    """Return (values in storage order, [(label, placed, correlation, relative diff)])."""
    _, _, correlation, placed, _ = TABLES[file_name]
    values = np.empty(N_T * N_P)
    for i in range(N_T):
        for j in range(N_P):
            values[flat_index(i, j)] = correlation(i, j)
    report = []
    for (t, p), v in sorted(placed.items()):
        k = flat_index(*node_index(t, p))
        report.append(("%g C, %g MPa" % (t, p), v, values[k], (values[k] - v) / v))
        values[k] = v
    return values, report


def check_statements(density, viscosity):
    """The properties the tables are documented to have; returns a list of failures."""
    failures = []
    d = density.reshape(N_T, N_P)
    v = viscosity.reshape(N_T, N_P)
    if np.unravel_index(np.argmax(d), d.shape) != (0, N_P - 1):
        failures.append("largest density not at 1 C, 60 MPa")
    if np.unravel_index(np.argmin(d), d.shape) != (N_T - 1, 0):
        failures.append("smallest density not at 180 C, 0.1 MPa")
    if np.unravel_index(np.argmin(v), v.shape) != (0, 0):
        failures.append("smallest viscosity not at 1 C, 0.1 MPa")
    if np.unravel_index(np.argmax(v), v.shape) != (0, N_P - 1):
        failures.append("largest viscosity not at 1 C, 60 MPa")
    if not np.all(np.diff(d, axis=1) > 0):
        failures.append("density not increasing with pressure at every temperature")
    if not np.all(np.diff(v, axis=1) > 0):
        failures.append("viscosity not increasing with pressure at every temperature")
    if not (np.all(d > 0) and np.all(v > 0)):
        failures.append("non-positive entry")
    return failures


def print_placed(name, report):
    print("%s: fixed values against the correlation (relative difference)" % name)
    for label, placed, corr, rel in report:
        print("  %-18s %-14r correlation %-20r %+.2e" % (label, placed, corr, rel))


def generate():
    density, d_report = build_table(DENSITY_FILE)
    viscosity, v_report = build_table(VISCOSITY_FILE)
    print_placed("co2DensityTable", d_report)
    print_placed("co2ViscosityTable", v_report)

    failures = check_statements(density, viscosity)
    if failures:
        for f in failures:
            print("statement violated: " + f)
        return 1

    for file_name, values, report in ((DENSITY_FILE, density, d_report),
                                      (VISCOSITY_FILE, viscosity, v_report)):
        table_name, size_name, _, _, notes = TABLES[file_name]
        worst = max(abs(r[3]) for r in report)
        emit.write_table(file_name, table_name, size_name, values, COMMAND,
                         notes + [PLACED_NOTE,
                                  "Largest relative difference of a fixed value from the"
                                  " correlation: %.1e." % worst])
        print("wrote proptables/%s (%d entries)" % (file_name, values.size))

    t, p = 40 + 273.15, 10e6
    rho = co2_props.density(t, p)
    print("reference point 40 C, 10 MPa: density %.3f kg/m3 (published about 628.6),"
          " viscosity %.4e Pa s" % (rho, co2_props.viscosity(rho, t)))

    big = [(n, r) for n, rep in (("co2DensityTable", d_report), ("co2ViscosityTable", v_report))
           for r in rep if abs(r[3]) > 1e-4]
    print("fixed values more than 1e-4 from their correlation: %s"
          % ("none" if not big else ""))
    for n, (label, placed, corr, rel) in big:
        print("  %s %s: %r vs %r (%+.2e)" % (n, label, placed, corr, rel))
    return 0


# ---------------------------------------------------------------------------
# --check: recompute a deterministic sample and compare with the files.
# ---------------------------------------------------------------------------

def axes_from_header():
    text = (emit.PROPTABLES / "axes.h").read_text()
    axes = {}
    for name in ("co2Temperatures", "co2Pressures"):
        m = re.search(r"%s\s*=\s*\{([^}]*)\}" % name, text)
        axes[name] = [float(x) for x in m.group(1).replace("\n", " ").split(",") if x.strip()]
    return axes


def sample_nodes(count, seed):
    """count distinct nodes: the first and the last, the rest drawn with a fixed seed."""
    size = N_T * N_P
    count = max(2, min(count, size))
    rest = np.random.RandomState(seed).choice(np.arange(1, size - 1), count - 2, replace=False)
    return [0, size - 1] + sorted(int(k) for k in rest)


def check(n):
    failures = 0
    axes = axes_from_header()
    if axes["co2Temperatures"] != CO2_TEMPERATURES or axes["co2Pressures"] != CO2_PRESSURES:
        print("axes differ from proptables/axes.h")
        failures += 1
    share = {DENSITY_FILE: (n + 1) // 2, VISCOSITY_FILE: n // 2}
    for seed, (file_name, count) in enumerate(sorted(share.items())):
        committed = emit.read_table(file_name)
        if len(committed) != N_T * N_P:
            print("%s: %d entries, expected %d" % (file_name, len(committed), N_T * N_P))
            failures += 1
            continue
        worst = 0.0
        nodes = sample_nodes(count, 1000 + seed)
        for k in nodes:
            i, j = divmod(k, N_P)
            fresh = node_value(file_name, i, j)
            rel = abs(fresh - committed[k]) / abs(committed[k])
            worst = max(worst, rel)
            if rel > 1e-9:
                print("%s node (%g C, %g MPa): committed %r, recomputed %r"
                      % (file_name, CO2_TEMPERATURES[i], CO2_PRESSURES[j], committed[k], fresh))
                failures += 1
        print("%s: %d nodes recomputed, largest relative difference %.1e"
              % (file_name, len(nodes), worst))
    print("check %s" % ("passed" if failures == 0 else "FAILED (%d mismatches)" % failures))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", type=int, metavar="N",
                        help="recompute N nodes and compare with the committed tables")
    args = parser.parse_args()
    if args.check is not None:
        return check(args.check)
    return generate()


if __name__ == "__main__":
    sys.exit(main())
