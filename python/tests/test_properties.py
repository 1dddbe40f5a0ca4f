"""The vectorised look-ups against the look-up plug-ins called point by point."""
import ctypes

import numpy as np
import pytest

import sealflow
from sealflow import locations


def direct(library, entry, *point):
    """out[0] of one calculate call, made here without the package."""
    f = getattr(ctypes.CDLL(str(locations.plugin_path(library))), entry)
    f.argtypes = (ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double),
                  ctypes.POINTER(ctypes.c_double))
    status, out = ctypes.c_int(0), (ctypes.c_double * 1)()
    f(1, ctypes.byref(status), (ctypes.c_double * len(point))(*point), out)
    assert status.value == 0
    return out[0]


LOOKUPS = {
    "density": (sealflow.co2_density, "rhotab", "CO2Density", [(0.1, 60), (1, 180)]),
    "solubility": (sealflow.co2_solubility, "dissolvtab", "Solubility", [(0.1, 64.8), (10, 180), (0, 6)]),
}


@pytest.mark.parametrize("name", LOOKUPS)
def test_lookups_equal_the_plugins_on_a_random_sample(name):
    function, library, entry, ranges = LOOKUPS[name]
    rng = np.random.default_rng(7)
    points = [rng.uniform(lo, hi, 300) for lo, hi in ranges]
    got = function(*points)
    expected = [direct(library, entry, *p) for p in zip(*points)]
    np.testing.assert_array_equal(got, expected)
    # Broadcasting: a column of pressures against a row of temperatures.
    grid = function(points[0][:4, None], points[1][None, :5], *[p[0] for p in points[2:]])
    assert grid.shape == (4, 5)
    assert grid[3, 2] == direct(library, entry, points[0][3], points[1][2], *[p[0] for p in points[2:]])


@pytest.mark.parametrize("call, expected", [
    (lambda: sealflow.co2_density(4, 1), 925.4078),            # a node: pressure first, then temperature
    (lambda: sealflow.co2_solubility(10, 10, 0), 1.707632),
])
def test_a_node_gives_its_table_entry(call, expected):
    assert call() == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("call, argument", [
    (lambda: sealflow.co2_density(60.5, 30), "pressure_mpa"),
    (lambda: sealflow.co2_density([10, 20], [30, 0.5]), "temperature_c"),
    (lambda: sealflow.co2_density(np.inf, 30), "pressure_mpa"),
    (lambda: sealflow.co2_solubility(10, 5, 1), "temperature_c"),
    (lambda: sealflow.co2_solubility(10, 50, 6.5), "molality"),
    (lambda: sealflow.co2_solubility(65, 50, 1), "pressure_mpa"),
    (lambda: sealflow.co2_density([1, 2, 3], [30, 40]), "broadcast"),
    (lambda: sealflow.co2_density("deep", 30), "pressure_mpa"),
])
def test_points_outside_the_tables_are_rejected(call, argument):
    with pytest.raises(ValueError, match=argument):
        call()


def test_nan_gives_nan():
    assert np.isnan(sealflow.co2_density([np.nan, 10], 40)).tolist() == [True, False]
