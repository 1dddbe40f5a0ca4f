#!/usr/bin/python3
"""Reservoir states under the seal from an ECLIPSE-format simulation run.

    /usr/bin/python3 tools/eclipse_states.py RUN/CASE states.nc [--brine-density 1019.6] [--origin X Y]

RUN/CASE names the run's output files (CASE.EGRID, CASE.UNRST and, when
present, CASE.INIT; a trailing .DATA or .EGRID is dropped).  The restart
file must hold report step 0 (RPTSOL RESTART=2 in the deck) and every
report step the driver needs (RPTRST BASIC=2).

For each column of the grid the top active cell stands for the reservoir
just below the seal:
  - pressure: the cell's PRESSURE (at its centre) moved up to its top face
    along the brine's hydrostatic gradient, p_top = p_centre - rho g dz, with
    dz the depth of the centre below the mean depth of the top face.  PRESSURE
    of a CO2STORE run is the brine (oil-phase) pressure, whose gradient in a
    column at rest is that of the brine; rho is --brine-density (default
    1019.6 kg/m3, the driver's site.brine_density), as the restart files
    hold no densities.  Over half a cell of 20 m a 1% error in rho moves the
    pressure by 1 kPa;
  - CO2 saturation: SGAS, the free CO2 phase;
  - x, y: the cell's centre, minus --origin (the seal grid's corner in the
    simulator's coordinates).
Columns without an active cell are written as _FillValue.  Times are the
report steps' DOUBHEAD[0], days since START.  Pressures are converted from
bar to MPa; the unit system (INTEHEAD[2]) must be METRIC.

The output is the driver's states file (NetCDF-4, see the README).  This
script runs OPM's readers (GPL-3) as a separate program; the driver never
links them.
"""

import argparse
import pathlib
import sys

import numpy as np

GRAVITY = 9.80665  # m/s2
FILL = -9999.0
METRIC = 1
UNIT_SYSTEMS = {1: "METRIC", 2: "FIELD", 3: "LAB", 4: "PVT-M"}
SATURATION_SLACK = 1e-6  # solver round-off around 0 and 1, clipped


def case_files(case):
    """The run's EGRID, UNRST and INIT (None when absent) of a case name."""
    case = pathlib.Path(case)
    if case.suffix.upper() in (".DATA", ".EGRID", ".UNRST", ".INIT"):
        case = case.with_suffix("")
    files = {}
    for ext in ("EGRID", "UNRST", "INIT"):
        path = case.with_name(case.name + "." + ext)
        if not path.exists():
            lower = case.with_name(case.name + "." + ext.lower())
            path = lower if lower.exists() else None
        files[ext] = path
    for ext in ("EGRID", "UNRST"):
        if files[ext] is None:
            raise ValueError(f"{case}: no {case.name}.{ext} (run the simulator with unified output, UNIFOUT)")
    return files


def top_active_cells(grid):
    """Per column (j, i): the global (i, j, k) and active index of the top
    active cell, or active index -1 where the column has none."""
    nx, ny, nz = grid.dimension
    top = np.full((ny, nx), -1, dtype=np.int64)
    layer = np.zeros((ny, nx), dtype=np.int64)
    for j in range(ny):
        for i in range(nx):
            for k in range(nz):
                a = grid.active_index(i, j, k)
                if a >= 0:
                    top[j, i], layer[j, i] = a, k
                    break
    return top, layer


def column_geometry(grid, layer):
    """Centres (x, y, depth) and mean top-face depth of one cell per column."""
    ny, nx = layer.shape
    cx, cy, cz, ztop = (np.empty((ny, nx)) for _ in range(4))
    for j in range(ny):
        for i in range(nx):
            xs, ys, zs = (np.asarray(v, dtype=float) for v in grid.xyz_from_ijk(i, j, int(layer[j, i])))
            cx[j, i], cy[j, i], cz[j, i] = xs.mean(), ys.mean(), zs.mean()
            ztop[j, i] = zs[:4].mean()  # corners 0-3 are the top face
    return cx, cy, cz, ztop


def axis(values, along, name):
    """The coordinate of a rectilinear grid along one axis: `values` must vary
    only along axis `along` (0: rows, 1: columns) to within 0.1% of a cell."""
    line = values.mean(axis=1 - along)
    spread = np.abs(values - (line[:, None] if along == 0 else line[None, :])).max()
    spacing = np.abs(np.diff(line)).min() if line.size > 1 else 0.0
    if line.size < 2 or not spacing > 0:
        raise ValueError(f"{name}: the grid needs at least 2 distinct cell centres along {name}")
    if spread > 1e-3 * spacing:
        raise ValueError(f"{name}: the cell centres are not on a rectilinear grid in plan "
                         f"(they stray {spread:.3g} m from their row or column)")
    return line


def unit_system(files, restart, first_step):
    """INTEHEAD[2] of the INIT file, else of the restart file."""
    from opm.io.ecl import EclFile
    if files["INIT"] is not None:
        return int(EclFile(str(files["INIT"]))["INTEHEAD"][2])
    return int(restart["INTEHEAD", first_step][2])


def convert(case, output, brine_density=1019.6, origin=(0.0, 0.0)):
    """Writes the states file `output` from the run `case`; returns a
    one-line description of what it wrote."""
    from opm.io.ecl import EGrid, ERst
    import netCDF4

    files = case_files(case)
    grid = EGrid(str(files["EGRID"]))
    restart = ERst(str(files["UNRST"]))
    steps = sorted(restart.report_steps)
    if not steps:
        raise ValueError(f"{files['UNRST']}: no report steps")
    units = unit_system(files, restart, steps[0])
    if units != METRIC:
        raise ValueError(f"{files['EGRID'].with_suffix('')}: unit system {UNIT_SYSTEMS.get(units, units)} "
                         f"(INTEHEAD[2] = {units}); only METRIC runs are converted")

    top, layer = top_active_cells(grid)
    active = top >= 0
    if not active.any():
        raise ValueError(f"{files['EGRID']}: no active cell")
    cx, cy, cz, ztop = column_geometry(grid, layer)
    x = axis(cx, 1, "x") - origin[0]
    y = axis(cy, 0, "y") - origin[1]
    # Centres ascending along both axes.
    flip_x, flip_y = x[0] > x[-1], y[0] > y[-1]
    x, y = (x[::-1] if flip_x else x), (y[::-1] if flip_y else y)
    shift_mpa = brine_density * GRAVITY * (cz - ztop) * 1e-6

    times, pressure, saturation = [], [], []
    for step in steps:
        arrays = {name for name, _, _ in restart.arrays(step)}
        for name in ("PRESSURE", "SGAS"):
            if name not in arrays:
                raise ValueError(f"{files['UNRST']}: report step {step} has no {name}")
        time = float(restart["DOUBHEAD", step][0])
        p_bar = np.asarray(restart["PRESSURE", step], dtype=float)
        sgas = np.asarray(restart["SGAS", step], dtype=float)
        p = np.where(active, p_bar[np.maximum(top, 0)] / 10.0 - shift_mpa, FILL)
        s = sgas[np.maximum(top, 0)]
        if ((s < -SATURATION_SLACK) | (s > 1 + SATURATION_SLACK))[active].any():
            raise ValueError(f"{files['UNRST']}: report step {step}: SGAS outside [0, 1] "
                             f"({s[active].min():.6g} to {s[active].max():.6g})")
        s = np.where(active, np.clip(s, 0.0, 1.0), FILL)
        if flip_x:
            p, s = p[:, ::-1], s[:, ::-1]
        if flip_y:
            p, s = p[::-1, :], s[::-1, :]
        times.append(time)
        pressure.append(p)
        saturation.append(s)
    if times[0] != 0.0:
        raise ValueError(f"{files['UNRST']}: the first report step is at {times[0]} days, not 0: "
                         "write step 0 with RPTSOL RESTART=2 in the SOLUTION section")
    if np.any(np.diff(times) <= 0):
        raise ValueError(f"{files['UNRST']}: report times do not ascend: {times}")

    with netCDF4.Dataset(output, "w", format="NETCDF4") as nc:
        nc.title = "Reservoir states at the base of the seal"
        # Base names only: the same run converted in any folder gives the
        # same bytes, and so the same digest in the driver's manifest.
        nc.source = f"{files['EGRID'].name}, {files['UNRST'].name}: top active cell of each column"
        nc.history = (f"eclipse_states.py {files['EGRID'].stem} {pathlib.Path(output).name} "
                      f"--brine-density {float(brine_density)!r} --origin {float(origin[0])!r} {float(origin[1])!r}")
        nc.createDimension("time", len(times))
        nc.createDimension("y", y.size)
        nc.createDimension("x", x.size)
        for name, values, units, long_name in (
                ("time", np.asarray(times), "days", "time since the start of injection"),
                ("y", y, "m", "cell centre, y"),
                ("x", x, "m", "cell centre, x")):
            v = nc.createVariable(name, "f8", (name,))
            v.units, v.long_name = units, long_name
            v[:] = values
        for name, values, units, long_name in (
                ("pressure", pressure, "MPa", "pressure at the base of the seal"),
                ("co2_saturation", saturation, "1", "free-phase CO2 saturation at the base of the seal")):
            v = nc.createVariable(name, "f8", ("time", "y", "x"), fill_value=FILL, zlib=True)
            v.units, v.long_name = units, long_name
            v.set_auto_mask(False)
            v[:] = np.asarray(values)
    return (f"{output}: {x.size} x {y.size} columns ({int(active.sum())} with an active cell), "
            f"{len(times)} report steps from {times[0]:g} to {times[-1]:g} days")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("case", help="the run's case name, e.g. out/SITE (CASE.EGRID, CASE.UNRST)")
    parser.add_argument("output", help="states file to write (NetCDF-4)")
    parser.add_argument("--brine-density", type=float, default=1019.6,
                        help="kg/m3, for moving the pressure from the cell centre to its top face (default 1019.6)")
    parser.add_argument("--origin", type=float, nargs=2, default=(0.0, 0.0), metavar=("X", "Y"),
                        help="the seal grid's corner in the simulator's coordinates, m (default 0 0)")
    args = parser.parse_args(argv)
    try:
        print(convert(args.case, args.output, args.brine_density, tuple(args.origin)))
    except (ValueError, OSError) as e:
        print(f"eclipse_states.py: error: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
