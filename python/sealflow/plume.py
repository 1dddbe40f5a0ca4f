"""Injection pressure and CO2 plume at the base of the seal (plumefield).

An analytic field around one injector: the pressure rises above the far
field by

    dp(r, t) = buildup exp(-r / L_p) exp(-t / T_p)

and, from the plume's start time on, the CO2 saturation inside the plume
radius R(t) = R0 + g t is

    S(r) = S_inj exp(-r / L_s) + S_offset   for r <= R(t), else 0,

with each exponential cut to 0 once its argument reaches 30.  Lengths in m,
times in years, pressures in MPa, as the driver uses it.
"""
from typing import NamedTuple

import numpy as np

from . import cells, checks
from .plugins import plugin

# The plug-in scales its time rates and start time by 1e6 against the clock.
_TIME_SCALE = 1e6


class PlumeField(NamedTuple):
    """The state at the base of the seal at the points, in their shape."""

    #: CO2-phase pressure at the base of the seal (MPa).
    pressure: np.ndarray
    #: CO2 saturation (fraction).
    co2_saturation: np.ndarray


def plume_field(*, x, y, time, injector_x, injector_y, far_field_pressure, pressure_buildup,
                pressure_decay_length, pressure_decay_time, plume_saturation, plume_saturation_offset=0.0,
                plume_saturation_decay_length, plume_initial_radius, plume_growth_rate, plume_start_time=0.0,
                active=True):
    """Pressure and CO2 saturation at the base of the seal around one injector.

    x, y and active are numbers or arrays that broadcast, of any number of
    points; every other argument is a single number.

    Parameters
    ----------
    x, y : float or array_like
        The points (m).
    time : float
        Time since injection began (years, 0 or more).
    injector_x, injector_y : float
        The injector (m).
    far_field_pressure : float
        Pressure far from the injector (MPa, above 0 and at most 60).
    pressure_buildup : float
        Pressure rise at the injector at time 0 (MPa, 0 or more); with
        far_field_pressure at most 60 MPa.
    pressure_decay_length : float
        L_p, the length over which the rise decays (m, above 0).
    pressure_decay_time : float
        T_p, the time over which the rise decays (years, above 0).
    plume_saturation : float
        S_inj, the CO2 saturation at the injector (fraction).
    plume_saturation_offset : float, default 0
        S_offset, added inside the plume (fraction; with plume_saturation at
        most 1).
    plume_saturation_decay_length : float
        L_s, the length over which the saturation decays (m, above 0).
    plume_initial_radius : float
        R0, the plume's radius at its start (m, 0 or more).
    plume_growth_rate : float
        g, the growth of its radius (m per year, 0 or more).
    plume_start_time : float, default 0
        When the plume appears (years, 0 or more).
    active : bool or array_like of bool, default True
        False: the point gets pressure 0.2 MPa and saturation 0, as in the
        plug-in.

    Returns
    -------
    PlumeField
        (pressure, co2_saturation) in the broadcast shape of x, y and
        active (floats when all three are numbers).
    """
    finite = dict(low_open=False, high_open=True)
    scalars = {
        "injector_x": checks.in_range("injector_x", injector_x, -np.inf, np.inf, low_open=True, high_open=True,
                                      unit="m"),
        "injector_y": checks.in_range("injector_y", injector_y, -np.inf, np.inf, low_open=True, high_open=True,
                                      unit="m"),
        "far_field_pressure": checks.in_range("far_field_pressure", far_field_pressure, 0, 60, low_open=True,
                                              unit="MPa"),
        "pressure_buildup": checks.in_range("pressure_buildup", pressure_buildup, 0, np.inf, unit="MPa", **finite),
        "pressure_decay_length": checks.in_range("pressure_decay_length", pressure_decay_length, 0, np.inf,
                                                 low_open=True, high_open=True, unit="m"),
        "pressure_decay_time": checks.in_range("pressure_decay_time", pressure_decay_time, 0, np.inf,
                                               low_open=True, high_open=True, unit="years"),
        "plume_saturation": checks.in_range("plume_saturation", plume_saturation, 0, 1),
        "plume_saturation_offset": checks.in_range("plume_saturation_offset", plume_saturation_offset, 0, 1),
        "plume_saturation_decay_length": checks.in_range("plume_saturation_decay_length",
                                                         plume_saturation_decay_length, 0, np.inf, low_open=True,
                                                         high_open=True, unit="m"),
        "plume_initial_radius": checks.in_range("plume_initial_radius", plume_initial_radius, 0, np.inf,
                                                unit="m", **finite),
        "plume_growth_rate": checks.in_range("plume_growth_rate", plume_growth_rate, 0, np.inf, unit="m/year",
                                             **finite),
        "plume_start_time": checks.in_range("plume_start_time", plume_start_time, 0, np.inf, unit="years",
                                            **finite),
        "time": checks.in_range("time", time, 0, np.inf, unit="years", **finite),
    }
    for name, value in scalars.items():
        if value.ndim != 0:
            raise ValueError(f"{name} must be a single number, not an array of shape {value.shape}")
    s = {k: float(v) for k, v in scalars.items()}
    if s["plume_saturation"] + s["plume_saturation_offset"] > 1:
        raise ValueError(f"plume_saturation + plume_saturation_offset = "
                         f"{s['plume_saturation'] + s['plume_saturation_offset']:g} is above 1")
    if s["far_field_pressure"] + s["pressure_buildup"] > 60:
        raise ValueError(f"far_field_pressure + pressure_buildup = {s['far_field_pressure'] + s['pressure_buildup']:g} "
                         "MPa is above 60 MPa, the fluid tables' last pressure")

    points = checks.broadcast(
        active=np.asarray(active, dtype=bool),
        x=checks.in_range("x", x, -np.inf, np.inf, low_open=True, high_open=True, unit="m"),
        y=checks.in_range("y", y, -np.inf, np.inf, low_open=True, high_open=True, unit="m"))
    shape = points[0].shape
    flat = [a.ravel() for a in points]
    count = flat[0].size

    library = plugin("plumefield")
    inputs = np.zeros(library.inputs)
    outputs = np.zeros(library.outputs)
    inputs[3 * cells.CELLS:] = [
        s["injector_x"], s["injector_y"], s["far_field_pressure"],
        -s["pressure_buildup"],  # a negative amplitude raises the pressure
        1.0 / s["pressure_decay_length"], _TIME_SCALE / s["pressure_decay_time"],
        s["plume_saturation_offset"], s["plume_saturation"], 1.0 / s["plume_saturation_decay_length"],
        s["plume_growth_rate"] * _TIME_SCALE, s["plume_initial_radius"], s["plume_start_time"] / _TIME_SCALE,
        s["time"]]
    result = np.empty((2, count))
    for start, stop in cells.runs(count):
        n = stop - start
        inputs[:3 * cells.CELLS] = 0.0
        inputs[:n] = np.where(flat[0][start:stop], 1.0, 0.0)
        inputs[cells.CELLS:cells.CELLS + n] = flat[1][start:stop]
        inputs[2 * cells.CELLS:2 * cells.CELLS + n] = flat[2][start:stop]
        library.calculate(inputs, outputs)
        result[0, start:stop] = outputs[:n]
        result[1, start:stop] = outputs[cells.CELLS:cells.CELLS + n]
    return PlumeField(*(cells.shaped(result[k], shape) for k in range(2)))
