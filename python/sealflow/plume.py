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
    pressure: np.ndarray        # MPa, CO2-phase pressure at the base of the seal
    co2_saturation: np.ndarray  # fraction


def plume_field(*, x, y, time, injector_x, injector_y, far_field_pressure, pressure_buildup,
                pressure_decay_length, pressure_decay_time, plume_saturation, plume_saturation_offset=0.0,
                plume_saturation_decay_length, plume_initial_radius, plume_growth_rate, plume_start_time=0.0,
                active=True):
    """Pressure and CO2 saturation at the points (x, y) (m; numbers or
    arrays that broadcast, any number of points) at `time` (years).

    far_field_pressure and pressure_buildup (the rise at the injector at
    time 0) in MPa; decay lengths and plume radius in m, pressure_decay_time
    and plume_start_time in years, plume_growth_rate in m per year;
    plume_saturation (at the injector) and plume_saturation_offset (added
    inside the plume) are fractions whose sum is at most 1.  Inactive points
    get pressure 0.2 and saturation 0, as in the plug-in.

    Returns PlumeField(pressure, co2_saturation) in the broadcast shape (a
    float when x, y and active are numbers).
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
