"""The OPM example end to end: flow runs SITE.DATA, the converter writes
states.nc, the file holds what the run says, and the driver's leakage is
where the simulated plume is."""

import os
import pathlib
import subprocess

import netCDF4
import numpy as np
import pytest

HERE = pathlib.Path(__file__).resolve().parent
# The driver's hydrostatic pressure at the base of the seal (1200 m), MPa.
HYDROSTATIC = 0.101325 + 1019.6 * 9.80665 * 1200e-6
INJECTOR = (4750.0, 4750.0)  # m, centre of the injector's column


@pytest.fixture(scope="module")
def out(tmp_path_factory):
    folder = pathlib.Path(os.environ.get("SEALFLOW_OPM_OUT") or tmp_path_factory.mktemp("opm"))
    # The whole example when the driver is given, else up to the states file.
    only = [] if os.environ.get("SEALHOST") else ["--states-only"]
    subprocess.run([str(HERE / "run.sh"), *only, str(folder)], check=True)
    return folder


@pytest.fixture(scope="module")
def states(out):
    with netCDF4.Dataset(out / "states.nc") as nc:
        nc.set_auto_mask(False)
        yield {name: np.asarray(nc[name][:]) for name in ("time", "x", "y", "pressure", "co2_saturation")}


def test_records_are_step_0_and_ten_years(states):
    np.testing.assert_array_equal(states["time"], 365.25 * np.arange(11))
    np.testing.assert_array_equal(states["x"], 250.0 + 500.0 * np.arange(20))
    np.testing.assert_array_equal(states["y"], 250.0 + 500.0 * np.arange(20))


def test_step_0_is_hydrostatic_at_the_top_of_the_reservoir(states):
    # The run's brine (about 1026 kg/m3) and the 1019.6 kg/m3 of the shift
    # from the cell centres differ by 0.6 kPa over half a cell.
    np.testing.assert_allclose(states["pressure"][0], HYDROSTATIC, atol=0.002)
    assert np.all(states["co2_saturation"][0] == 0)


def test_co2_footprint_grows_around_the_injector(states):
    saturation = states["co2_saturation"]
    footprint = (saturation > 0.01).sum(axis=(1, 2))
    assert footprint[0] == 0
    assert np.all(np.diff(footprint) >= 0), footprint
    assert footprint[-1] >= 10, footprint
    j, i = np.unravel_index(np.argmax(saturation[-1]), saturation[-1].shape)
    assert np.hypot(states["x"][i] - INJECTOR[0], states["y"][j] - INJECTOR[1]) <= 500
    # Injection raises the pressure, most at the injector.
    assert states["pressure"][-1, j, i] > HYDROSTATIC + 0.1


@pytest.mark.skipif(not os.environ.get("SEALHOST"), reason="SEALHOST names no driver")
def test_co2_leaks_only_where_the_plume_is(out, states):
    import json
    import pandas as pd

    manifest = json.loads((out / "Results" / "run.json").read_text())
    assert manifest["complete"] and manifest["input_files"][0]["digest"].startswith("sha256:")
    cells = pd.read_csv(out / "Results" / "cell_statistics.csv")
    leaking = cells[cells["co2_leak_probability"] > 0]
    assert len(leaking) > 0
    # Every leaking seal cell lies over states cells the plume reached.
    plume = states["co2_saturation"][-1] > 0
    column = np.clip(((leaking["x_m"] - 0) // 500).astype(int), 0, 19)
    row = np.clip(((leaking["y_m"] - 0) // 500).astype(int), 0, 19)
    near = [plume[max(r - 1, 0):r + 2, max(c - 1, 0):c + 2].any() for r, c in zip(row, column)]
    assert all(near)
    # Those cells are around the injector, not spread over the site.
    distance = np.hypot(leaking["x_m"] - INJECTOR[0], leaking["y_m"] - INJECTOR[1])
    assert distance.max() < 2500
