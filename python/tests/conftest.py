"""Fixtures: results folders written by the driver in each form a folder
takes (a small run, a merge of two shards, a partial merge, a run stopped
by SIGTERM), an older driver's folder made from the small run by taking
away what older drivers did not write, and the studies whose figures are
out of the ordinary (one realization, a net downward brine flow, a run
driven by reservoir states), and the designs (a Latin hypercube with
thresholds, a small Saltelli design)."""
import json
import shutil
import signal
import subprocess
import sys
import time
import tomllib
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
import tomli_w

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import sealflow  # noqa: E402
from sealflow import locations  # noqa: E402

# xarray imports the sparse package, where installed, at its first
# to_numpy(); sparse's import chain (numba, llvmlite) warns, which fails
# that import inside the tests that turn warnings into errors whenever
# they run first.  Imported here once, outside them.
try:
    import sparse  # noqa: F401, E402
except Exception:  # not installed, or its dependencies broken: xarray then does without
    pass

SMALL = {"run": {"realizations": 6, "duration": 10.0, "time_step": 2.5}}
# Long enough (1000 realizations on one thread, some 20 s) to be stopped
# well before its end.
LONG = {"run": {"realizations": 1000, "duration": 10.0, "time_step": 0.5}}


def sealhost(*arguments, cwd):
    """Runs the driver with the test's plug-ins; returns CompletedProcess."""
    command = [str(locations.driver_path()), "--plugins", str(locations.plugin_dir()), *map(str, arguments)]
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=120)


def scenario_file(folder, table, name="study.toml"):
    path = Path(folder) / name
    path.write_text(tomli_w.dumps(table))
    return path


@pytest.fixture(scope="session")
def small_study(tmp_path_factory):
    """Six realizations of four steps, the driver choosing the threads."""
    return sealflow.run(overrides=SMALL, directory=tmp_path_factory.mktemp("small"), timeout=120)


@pytest.fixture(scope="session")
def netcdf_study(tmp_path_factory):
    """The small study with its time series written as timeseries.nc only."""
    overrides = {"run": {**SMALL["run"], "timeseries": "netcdf"}}
    return sealflow.run(overrides=overrides, directory=tmp_path_factory.mktemp("netcdf"), timeout=120)


@pytest.fixture(scope="session")
def older_results(small_study, tmp_path_factory):
    """The small run's folder as an older driver left one: no run.json, no
    cell_statistics.csv, samples.csv or sensitivity.csv, no standard errors
    or intervals."""
    folder = tmp_path_factory.mktemp("older") / "Results"
    shutil.copytree(small_study.path, folder)
    for name in ("run.json", "cell_statistics.csv", "samples.csv", "sensitivity.csv"):
        (folder / name).unlink()
    statistics = pd.read_csv(folder / "statistics.csv", float_precision="round_trip", dtype=str)
    statistics[[c for c in statistics.columns if "stderr" not in c and "ci95" not in c]].to_csv(
        folder / "statistics.csv", index=False)
    return folder


@pytest.fixture(scope="session")
def shards(tmp_path_factory):
    """The small study in two shards of three realizations, each in its own
    working directory: [shard 1's Results, shard 2's Results]."""
    root = tmp_path_factory.mktemp("shards")
    study = scenario_file(root, SMALL)
    folders = []
    for first in (1, 4):
        work = root / f"shard-{first}"
        work.mkdir()
        done = sealhost("run", study, "--realizations", f"{first}:3", "--jobs", 2, cwd=work)
        assert done.returncode == 0, done.stderr
        folders.append(work / "Results")
    return folders


@pytest.fixture(scope="session")
def merged_results(shards, tmp_path_factory):
    """`sealhost merge` of the two shards: the whole study, no maps."""
    work = tmp_path_factory.mktemp("merged")
    done = sealhost("merge", *shards, "-o", "Results", cwd=work)
    assert done.returncode == 0, done.stderr
    return work / "Results"


@pytest.fixture(scope="session")
def partial_results(shards, tmp_path_factory):
    """`sealhost merge --partial` of the first shard alone: 3 of 6."""
    work = tmp_path_factory.mktemp("partial")
    done = sealhost("merge", shards[0], "--partial", "-o", "Results", cwd=work)
    assert done.returncode == 0, done.stderr
    return work / "Results"


@pytest.fixture(scope="session")
def stopped_run(tmp_path_factory):
    """A working directory whose run was stopped by SIGTERM after its first
    realizations: Results.partial/ holds its journal and a manifest that
    says it is not complete; there is no Results/.  Returns (working
    directory, scenario file)."""
    work = tmp_path_factory.mktemp("stopped")
    study = scenario_file(work, LONG)
    command = [str(locations.driver_path()), "--plugins", str(locations.plugin_dir()), "run", str(study),
               "--jobs", "1"]
    process = subprocess.Popen(command, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    journal = work / "Results.partial" / "journal"
    deadline = time.monotonic() + 30
    # The signal handlers are in place once a realization is in the journal.
    while not (journal.is_file() and journal.stat().st_size > 4096) and time.monotonic() < deadline:
        time.sleep(0.02)
    process.send_signal(signal.SIGTERM)
    try:
        _, stderr = process.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    assert process.returncode == 143, stderr
    return work, study


def run_study(folder, table, *arguments):
    """The Results folder of `sealhost run` of scenario `table` in `folder`."""
    study = scenario_file(folder, table)
    done = sealhost("run", study, *arguments, cwd=folder)
    assert done.returncode == 0, done.stderr
    return Path(folder) / "Results"


@pytest.fixture(scope="session")
def one_realization(tmp_path_factory):
    return run_study(tmp_path_factory.mktemp("one"), {"run": {**SMALL["run"], "realizations": 1}})


@pytest.fixture(scope="session")
def downward_brine(tmp_path_factory):
    """A site whose hydrostatic brine is lighter than the seal's and no
    build-up or plume below the seal: brine flows down, no CO2 leaks."""
    return run_study(tmp_path_factory.mktemp("downward"), {
        **SMALL, "site": {"brine_density": 1000.0},
        "injector": {"pressure_buildup": 0.0, "plume_saturation": 0.0, "plume_saturation_offset": 0.0}})


@pytest.fixture(scope="session")
def states_driven(tmp_path_factory):
    """A run whose base of the seal comes from a states file (a plume and
    build-up at 3 km, 7 km, off the [injector] keys' 5 km, 5 km)."""
    netCDF4 = pytest.importorskip("netCDF4")
    folder = tmp_path_factory.mktemp("states")
    x = y = 250.0 + 500.0 * np.arange(20)
    days = 365.25 * np.arange(11)
    distance = np.hypot(*np.meshgrid(x - 3000.0, y - 7000.0))
    years = days[:, None, None] / 365.25
    pressure = 12.1 + 2.0 * np.exp(-distance / 2500.0) * np.minimum(years, 1.0)
    saturation = np.where(distance < 300.0 + 60.0 * years, 0.5, 0.0)
    with netCDF4.Dataset(folder / "states.nc", "w", format="NETCDF4") as nc:
        for name, values in (("time", days), ("y", y), ("x", x)):
            nc.createDimension(name, values.size)
            nc.createVariable(name, "f8", (name,)).units = "days" if name == "time" else "m"
            nc[name][:] = values
        for name, values, units in (("pressure", pressure, "MPa"), ("co2_saturation", saturation, "1")):
            variable = nc.createVariable(name, "f8", ("time", "y", "x"))
            variable.units = units
            variable[:] = values
    return run_study(folder, {**SMALL, "reservoir": {"states": "states.nc"}})


@pytest.fixture(scope="session")
def design_with_thresholds(tmp_path_factory):
    """A Latin hypercube of 12 realizations with [thresholds] of CO2, brine
    and 1 % of the injected CO2."""
    return run_study(tmp_path_factory.mktemp("thresholds"), {
        "run": {**SMALL["run"], "realizations": 12, "sampling": "latin-hypercube"},
        "thresholds": {"co2_tonnes": [1.0, 100.0], "brine_tonnes": 1000.0, "injected_co2_tonnes": 1e5,
                       "co2_fraction": [0.01]}})


@pytest.fixture(scope="session")
def subset_study(tmp_path_factory):
    """A subset simulation of up to three levels of 20 realizations."""
    return run_study(tmp_path_factory.mktemp("subset"), {
        "run": {**SMALL["run"], "sampling": "subset"},
        "rare_event": {"threshold": 2e4, "realizations_per_level": 20, "max_levels": 3}}, "--jobs", "2")


@pytest.fixture(scope="session")
def saltelli_design(tmp_path_factory):
    """A Saltelli design of base 32: 32 (k + 3) realizations, Sobol indices,
    and 64 A and B rows, enough for the intervals of P10 and P90."""
    return run_study(tmp_path_factory.mktemp("saltelli"), {
        "run": {**SMALL["run"], "realizations": 32, "sampling": "saltelli"}})


@pytest.fixture(scope="session")
def exceedance_target(tmp_path_factory):
    """A study in blocks of 4 that stops once the probability of more than
    1e-6 t of CO2 is known to a relative standard error of 0.5 (at its
    first block: nearly every realization leaks that much)."""
    return run_study(tmp_path_factory.mktemp("target"), {
        "run": {**SMALL["run"], "realizations": 4, "target_relative_error": 0.5, "max_realizations": 40,
                "target": "exceedance"},
        "thresholds": {"co2_tonnes": [1e-6]}})


@pytest.fixture(scope="session")
def states_ensemble(states_driven, tmp_path_factory):
    """A run that draws one of two states files per realization."""
    folder = tmp_path_factory.mktemp("ensemble")
    for name in ("run-a.nc", "run-b.nc"):
        shutil.copy(states_driven.parent / "states.nc", folder / name)
    return run_study(folder, {**SMALL, "reservoir": {"states": ["run-a.nc", "run-b.nc"]}})


SITE = Path(__file__).resolve().parents[2] / "examples" / "site"
SITE_CRS, SITE_ORIGIN = "EPSG:32631", (430000.0, 5800000.0)


@pytest.fixture(scope="session")
def placed_results(small_study, tmp_path_factory):
    """The small run's folder as a run placed at the example site leaves
    it: scenario.toml with [site] crs, origin and the example's maps, the
    injector in the CRS, run.json naming the maps among its input files,
    and maps.nc (CF-1.8, (time, y, x), rows north to south, a `crs` grid
    mapping) and maps/<variable>.tif made from its cell statistics, every
    file with its digest in run.json.  Inactive: the cells that
    examples/site/maps/active.tif leaves out and those without a depth."""
    netCDF4 = pytest.importorskip("netCDF4")
    rasterio = pytest.importorskip("rasterio")
    from rasterio.transform import from_origin
    folder = tmp_path_factory.mktemp("placed") / "Results"
    shutil.copytree(small_study.path, folder)
    x0, y0 = SITE_ORIGIN
    scenario = tomllib.loads((folder / "scenario.toml").read_text())
    cell = scenario["site"]["cell_size"]
    maps = {name: str(SITE / "maps" / name) for name in ("seal_base_depth.tif", "thickness.nc", "permeability.tif",
                                                       "porosity.asc", "active.tif")}
    scenario["site"].update(crs=SITE_CRS, origin=[x0, y0], seal_base_depth={"map": maps["seal_base_depth.tif"]},
                            active={"map": maps["active.tif"]})
    scenario["thickness"]["mean"] = {"map": maps["thickness.nc"], "scale": {"uniform": [0.8, 1.2]}}
    scenario["permeability"].update(mean={"map": maps["permeability.tif"]}, porosity={"map": maps["porosity.asc"]})
    scenario["injector"].update(x=x0 + scenario["injector"]["x"], y=y0 + scenario["injector"]["y"])
    (folder / "scenario.toml").write_text(tomli_w.dumps(scenario))

    inner = np.s_[10:110, 10:110]  # the maps reach 10 cells beyond the grid on each side
    with rasterio.open(maps["active.tif"]) as src, rasterio.open(maps["seal_base_depth.tif"]) as depth:
        active = (src.read(1)[inner] == 1) & ~depth.read(1, masked=True).mask[inner]
    cells = pd.read_csv(folder / "cell_statistics.csv").sort_values("cell")
    times = pd.read_csv(folder / "statistics.csv")["time_years"].to_numpy()
    north_first = lambda column: cells[column].to_numpy().reshape(100, 100)[::-1]  # noqa: E731
    fields = {}
    for phase in ("brine", "co2"):
        p50, p90 = north_first(f"{phase}_p50_tonnes"), north_first(f"{phase}_p90_tonnes")
        for name, end in (("mean", 0.6 * (p50 + p90)), ("p10", 0.5 * p50), ("p50", p50), ("p90", p90)):
            fields[f"{phase}_{name}"] = ("t", np.stack([end * t / times[-1] for t in times]))
    fields["co2_leak_probability"] = ("1", np.stack([north_first("co2_leak_probability")] * times.size))
    crs = rasterio.crs.CRS.from_string(SITE_CRS)
    top = y0 + 100 * cell
    with netCDF4.Dataset(folder / "maps.nc", "w", format="NETCDF4") as nc:
        nc.Conventions = "CF-1.8"
        for name, values, units in (("time", times, "years"), ("y", top - (np.arange(100) + 0.5) * cell, "m"),
                                    ("x", x0 + (np.arange(100) + 0.5) * cell, "m")):
            nc.createDimension(name, values.size)
            nc.createVariable(name, "f8", (name,)).units = units
            nc[name][:] = values
        nc["x"].standard_name, nc["y"].standard_name = "projection_x_coordinate", "projection_y_coordinate"
        grid_mapping = nc.createVariable("crs", "i4")
        grid_mapping.grid_mapping_name = "transverse_mercator"
        grid_mapping.crs_wkt, grid_mapping.spatial_ref = crs.to_wkt(version="WKT2_2019"), crs.to_wkt()
        grid_mapping.GeoTransform = f"{x0!r} {cell!r} 0 {top!r} 0 {-cell!r}"
        for name, (units, values) in fields.items():
            variable = nc.createVariable(name, "f8", ("time", "y", "x"), zlib=True, fill_value=np.nan)
            variable.units, variable.grid_mapping = units, "crs"
            variable[:] = np.where(active, values, np.nan)
    (folder / "maps").mkdir()
    for name, (_, values) in fields.items():
        with rasterio.open(folder / "maps" / f"{name}.tif", "w", driver="GTiff", width=100, height=100, count=1,
                           dtype="float64", crs=crs, transform=from_origin(x0, top, cell, cell), nodata=np.nan) as dst:
            dst.write(np.where(active, values[-1], np.nan), 1)

    manifest = json.loads((folder / "run.json").read_text())
    manifest["input_files"] = [{"file": f, "digest": sealflow.study.file_digest(f)} for f in maps.values()]
    manifest["scenario"]["digest"] = sealflow.study.file_digest(folder / "scenario.toml")
    listed = list(manifest["result_files"]) + ["maps.nc"] + [f"maps/{name}.tif" for name in fields]
    manifest["result_files"] = {name: sealflow.study.file_digest(folder / name) for name in listed}
    (folder / "run.json").write_text(json.dumps(manifest, indent=2))
    return folder
