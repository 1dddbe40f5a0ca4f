"""The OPM example up to the states file: flow runs SITE.DATA, the converter
writes states.nc, and the file holds what the run says."""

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
def states(tmp_path_factory):
    out = pathlib.Path(os.environ.get("SEALFLOW_OPM_OUT") or tmp_path_factory.mktemp("opm"))
    subprocess.run([str(HERE / "run.sh"), "--states-only", str(out)], check=True)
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
