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

from . import cells, checks, layout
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
    s = _checked_numbers(
        injector_x=injector_x, injector_y=injector_y, far_field_pressure=far_field_pressure,
        pressure_buildup=pressure_buildup, pressure_decay_length=pressure_decay_length,
        pressure_decay_time=pressure_decay_time, plume_saturation=plume_saturation,
        plume_saturation_offset=plume_saturation_offset, plume_saturation_decay_length=plume_saturation_decay_length,
        plume_initial_radius=plume_initial_radius, plume_growth_rate=plume_growth_rate,
        plume_start_time=plume_start_time, time=time)
    points = checks.broadcast(
        active=np.asarray(active, dtype=bool),
        x=checks.in_range("x", x, -np.inf, np.inf, low_open=True, high_open=True, unit="m"),
        y=checks.in_range("y", y, -np.inf, np.inf, low_open=True, high_open=True, unit="m"))
    return _run_points(points, _plugin_scalars(s))


def _checked_numbers(**given):
    """The single-number arguments of plume_field as floats, each in its
    range, with the saturations summing to at most 1 and the pressure at the
    injector at most 60 MPa (ValueError naming the first that is not)."""
    finite = dict(low_open=False, high_open=True)
    positive = dict(low_open=True, high_open=True)
    anywhere = dict(low_open=True, high_open=True)
    ranges = {
        "injector_x": (-np.inf, np.inf, "m", anywhere),
        "injector_y": (-np.inf, np.inf, "m", anywhere),
        "far_field_pressure": (0, 60, "MPa", dict(low_open=True)),
        "pressure_buildup": (0, np.inf, "MPa", finite),
        "pressure_decay_length": (0, np.inf, "m", positive),
        "pressure_decay_time": (0, np.inf, "years", positive),
        "plume_saturation": (0, 1, "", {}),
        "plume_saturation_offset": (0, 1, "", {}),
        "plume_saturation_decay_length": (0, np.inf, "m", positive),
        "plume_initial_radius": (0, np.inf, "m", finite),
        "plume_growth_rate": (0, np.inf, "m/year", finite),
        "plume_start_time": (0, np.inf, "years", finite),
        "time": (0, np.inf, "years", finite),
    }
    s = {name: checks.number(name, given[name], low, high, unit=unit, **ends)
         for name, (low, high, unit, ends) in ranges.items()}
    if s["plume_saturation"] + s["plume_saturation_offset"] > 1:
        raise ValueError(f"plume_saturation + plume_saturation_offset = "
                         f"{s['plume_saturation'] + s['plume_saturation_offset']:g} is above 1")
    if s["far_field_pressure"] + s["pressure_buildup"] > 60:
        raise ValueError(f"far_field_pressure + pressure_buildup = {s['far_field_pressure'] + s['pressure_buildup']:g} "
                         "MPa is above 60 MPa, the fluid tables' last pressure")
    return s


def _plugin_scalars(s):
    """The plug-in's scalar inputs, by name, from plume_field's numbers: the
    lengths as rates per m, the times scaled against the clock."""
    return layout.PLUMEFIELD.scalar_block({
        "injectionX": s["injector_x"], "injectionY": s["injector_y"], "farFieldPressure": s["far_field_pressure"],
        "pressureAmplitude": -s["pressure_buildup"],  # a negative amplitude raises the pressure
        "pressureDecayRate": 1.0 / s["pressure_decay_length"],
        "pressureTimeRate": _TIME_SCALE / s["pressure_decay_time"],
        "saturationOffset": s["plume_saturation_offset"], "saturationAmplitude": s["plume_saturation"],
        "saturationDecayRate": 1.0 / s["plume_saturation_decay_length"],
        "plumeGrowthRate": s["plume_growth_rate"] * _TIME_SCALE, "plumeInitialRadius": s["plume_initial_radius"],
        "plumeStartTime": s["plume_start_time"] / _TIME_SCALE, "elapsedTime": s["time"],
    })


def _run_points(points, scalars):
    """Calls plumefield on the points (active, x, y) in runs of its grid
    size; pressure and saturation in the points' broadcast shape."""
    shape = points[0].shape
    flat = dict(zip(("cellActivity", "cellX", "cellY"), (a.ravel() for a in points)))
    count = flat["cellActivity"].size
    library = plugin("plumefield")
    inputs = np.zeros(library.inputs)
    outputs = np.zeros(library.outputs)
    inputs[layout.PLUMEFIELD.scalar_start:] = scalars
    result = np.empty((2, count))
    for start, stop in cells.runs(count):
        layout.PLUMEFIELD.put_cells(inputs, flat, start, stop)
        library.calculate(inputs, outputs)
        for k, name in enumerate(("plumePressure", "plumeSaturation")):
            result[k, start:stop] = layout.PLUMEFIELD.take_cells(outputs, name, stop - start)
    return PlumeField(*(cells.shaped(result[k], shape) for k in range(2)))
