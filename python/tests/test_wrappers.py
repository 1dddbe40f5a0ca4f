"""The typed wrappers of barrierflux, plumefield and crackgrid."""
import ctypes
import os

import numpy as np
import pytest

import sealflow
from sealflow import FractureField, plugins

# A seal cell below an injector: 12.2 MPa of CO2 under a 30 m seal.
CELL = dict(seal_permeability=1e-3, seal_thickness=30.0, seal_temperature=45.0, cell_area=1e4, top_pressure=11.8,
            base_pressure=12.9, base_co2_saturation=0.5, salinity_ppm=35000.0, residual_brine_saturation=0.3,
            residual_co2_saturation=0.1, entry_pressure=0.5, bc_lambda=2.0, bubbling_pressure=0.3)


def flows(**changes):
    return sealflow.seal_flow(**{**CELL, **changes})


@pytest.mark.parametrize("change, factor", [
    ({"cell_area": 2e4}, 2.0),             # flow scales with the area
    ({"seal_permeability": 2e-3}, 2.0),    # and with the permeability
    ({"active": False}, 0.0),
])
def test_seal_flow_scales_with_its_per_cell_inputs(change, factor):
    base, changed = flows(), flows(**change)
    assert base.brine_flow > 0 and base.co2_flow > 0
    assert changed.brine_flow == pytest.approx(factor * base.brine_flow, rel=1e-12)
    assert changed.co2_flow == pytest.approx(factor * base.co2_flow, rel=1e-12)


def test_seal_flow_takes_any_number_of_cells_in_runs_of_the_grid():
    saturation = np.linspace(0, 0.6, 10001)
    many = flows(base_co2_saturation=saturation)
    assert many.co2_flow.shape == (10001,)
    assert many.co2_flow[0] == 0  # no CO2 at the base, none through the seal
    for i in (0, 9999, 10000):   # the last cell lies in a second call
        assert many.brine_flow[i] == flows(base_co2_saturation=saturation[i]).brine_flow
        assert many.co2_flow[i] == flows(base_co2_saturation=saturation[i]).co2_flow


@pytest.mark.parametrize("change, message", [
    ({"seal_temperature": 5.0}, "seal_temperature"),
    ({"base_pressure": 0.0}, "base_pressure"),
    ({"base_pressure": 61.0}, "base_pressure"),
    ({"seal_thickness": np.array([30.0, 0.0])}, r"seal_thickness = 0 \(element \(1,\)\)"),
    ({"base_co2_saturation": np.ones(3), "cell_area": np.ones(4)}, "broadcast"),
    ({"model": "corey"}, "model must be one of"),
    ({"bc_lambda": None}, "needs bc_lambda"),
    ({"model": "let"}, "needs let_wetting_l"),
    ({"residual_brine_saturation": 0.6, "residual_co2_saturation": 0.4}, "no mobile saturation"),
    ({"min_pressure": 30.0, "max_pressure": 20.0}, "min_pressure"),
    ({"salinity_ppm": 90000.0}, "salinity_ppm"),
    ({"entry_pressure": [0.5, 0.6]}, "entry_pressure must be a single number"),
])
def test_seal_flow_rejects_what_the_plugin_cannot_take_before_calling_it(monkeypatch, change, message):
    monkeypatch.setattr(sealflow.barrier, "plugin", lambda name: pytest.fail("the plug-in was called"))
    with pytest.raises(ValueError, match=message):
        flows(**change)


def test_status_one_raises_an_error_naming_the_plugin(monkeypatch):
    library = plugins.plugin("barrierflux")

    @ctypes.CFUNCTYPE(None, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double),
                      ctypes.POINTER(ctypes.c_double))
    def failing(method, status, inputs, outputs):
        status[0] = 1

    monkeypatch.setattr(library, "_entry", failing)
    with pytest.raises(sealflow.PluginError, match="barrierflux returned status 1"):
        flows()


PLUME = dict(injector_x=5000.0, injector_y=5000.0, far_field_pressure=12.0, pressure_buildup=2.0,
             pressure_decay_length=2500.0, pressure_decay_time=40.0, plume_saturation=0.5,
             plume_saturation_offset=0.05, plume_saturation_decay_length=1500.0, plume_initial_radius=200.0,
             plume_growth_rate=60.0)


@pytest.mark.parametrize("x, time, pressure, saturation", [
    (5000.0, 0.0, 14.0, 0.55),                                # at the injector, at the start
    (5000.0, 40.0, 12.0 + 2.0 * np.exp(-1.0), 0.55),          # the build-up decays over 40 years
    (7500.0, 0.0, 12.0 + 2.0 * np.exp(-1.0), 0.0),            # and over 2500 m; outside the 200 m plume
    (7500.0, 40.0, 12.0 + 2.0 * np.exp(-2.0), 0.5 * np.exp(-2500 / 1500) + 0.05),  # plume radius 2600 m
])
def test_plume_field_in_the_drivers_units(x, time, pressure, saturation):
    field = sealflow.plume_field(x=x, y=5000.0, time=time, **PLUME)
    assert field.pressure == pytest.approx(pressure, rel=1e-12)
    assert field.co2_saturation == pytest.approx(saturation, rel=1e-12)


def test_fracture_field_of_fixed_fractures():
    # Three fractures of length e^2 m and aperture 1e-4 m in each 1 ha cell:
    # porosity 3 e^2 1e-4 / 1e4, permeability 3 e^2 1e-12 / (12 1e4) m2.
    field = sealflow.fracture_field(cell_area=1e4, density_min=3e-4, density_mode=3e-4, density_max=3e-4,
                                    length_median=np.exp(2.0), length_log_sd=0.5, aperture_median=1e-4,
                                    aperture_log_sd=0.5, fixed_length=True, fixed_aperture=True)
    assert field.count.shape == (100, 100) and (field.count == 3).all()
    np.testing.assert_allclose(field.porosity, 2.21672e-7, rtol=1e-5)
    np.testing.assert_allclose(field.permeability, 0.187174, rtol=1e-5)


FRACTURES = dict(cell_area=1e4, density_min=1e-4, density_mode=2e-4, density_max=5e-4, length_median=20.0,
                 length_log_sd=0.5, aperture_median=2e-5, aperture_log_sd=0.5)


@pytest.mark.parametrize("previous", [None, "7,8"])
def test_fracture_seeds_repeat_the_field_and_leave_the_environment_as_it_was(monkeypatch, previous):
    if previous is None:
        monkeypatch.delenv(sealflow.fractures.SEED_VARIABLE, raising=False)
    else:
        monkeypatch.setenv(sealflow.fractures.SEED_VARIABLE, previous)
    first, again = (sealflow.fracture_field(**FRACTURES, seeds=(12, 34)) for _ in range(2))
    other = sealflow.fracture_field(**FRACTURES, seeds=(12, np.uint32(35)))  # another count seed
    assert os.environ.get(sealflow.fractures.SEED_VARIABLE) == previous
    for name in FractureField._fields:
        np.testing.assert_array_equal(getattr(first, name), getattr(again, name))
    assert not np.array_equal(first.count, other.count)
    if previous is not None:  # without seeds, the environment's seeds are the plug-in's
        np.testing.assert_array_equal(sealflow.fracture_field(**FRACTURES).count,
                                      sealflow.fracture_field(**FRACTURES, seeds=(7, 8)).count)


@pytest.mark.parametrize("change, message", [
    ({"cell_area": np.ones(50)}, "cell_area has shape"),
    ({"density_mode": 1e-3}, "density_min <= density_mode <= density_max"),
    ({"use_stress": True}, "pore_pressure"),
    ({"dilation_model": "wedge"}, "dilation_model"),
    ({"seeds": 5}, "seeds must be two whole numbers"),
    ({"seeds": (1, 2, 3)}, "seeds must be two whole numbers"),
    ({"seeds": (-1, 2)}, "s1 = -1"),
    ({"seeds": (1, 2 ** 32)}, "s2 = 4294967296"),
    ({"seeds": (1.0, 2)}, "s1 = 1.0"),
    ({"seeds": ("1", "2")}, "s1 = '1'"),
    ({"seeds": (True, 2)}, "s1 = True"),
])
def test_fracture_field_errors(monkeypatch, change, message):
    monkeypatch.setattr(sealflow.fractures, "plugin", lambda name: pytest.fail("the plug-in was called"))
    with pytest.raises(ValueError, match=message):
        sealflow.fracture_field(**{**FRACTURES, **change})
