"""A random fracture population over the seal grid (crackgrid).

Each cell draws a fracture density from a triangular distribution, and each
fracture a log-normal length and aperture (and, with stress, a normal
strike that sets the aperture's closure under the horizontal stresses and
its shear dilation).  The cell's parallel-plate (cubic-law) permeability is

    k = sum(L b^3) / (12 A)

and its fracture porosity sum(L b) / A, for fractures of length L and
aperture b in a cell of area A.

The plug-in seeds its random engines from the system clock on every call,
so two calls with the same arguments give two different populations,
unless the environment variable SEALFLOW_CRACKGRID_SEEDS holds two seeds
"S1,S2" (S1 for the lengths, apertures and strikes, S2 for the counts):
then every call draws the population of those seeds.  `seeds=(s1, s2)`
sets the variable for the one call and puts back what was there after it.
"""
import os
import threading
from typing import NamedTuple

import numpy as np

from . import cells, checks, layout
from .plugins import plugin

DILATION_MODELS = {"none": 0.0, "shear": 1.0, "exponential": 3.0}
SEED_VARIABLE = "SEALFLOW_CRACKGRID_SEEDS"
SEED_LIMIT = 2 ** 32  # each seed is an unsigned 32-bit integer

# Held by every call of this module into crackgrid, so that no call of one
# thread sees the seeds another thread has set for its own.
_environment_lock = threading.Lock()


def _seed_text(seeds):
    """"S1,S2" for seeds (s1, s2), two whole numbers in [0, 2^32)."""
    try:
        s1, s2 = seeds
    except (TypeError, ValueError):
        raise ValueError(f"seeds must be two whole numbers (s1, s2), not {seeds!r}") from None
    for name, value in (("s1", s1), ("s2", s2)):
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, (int, np.integer)) \
                or not 0 <= value < SEED_LIMIT:
            raise ValueError(f"seeds: {name} = {value!r} must be a whole number from 0 to {SEED_LIMIT - 1}")
    return f"{int(s1)},{int(s2)}"


def _calculate(library, inputs, outputs, seeds):
    """One calculate call, with SEALFLOW_CRACKGRID_SEEDS set to `seeds` for
    it when given and restored after (unset when it was not set)."""
    with _environment_lock:
        if seeds is None:
            library.calculate(inputs, outputs)
            return
        previous = os.environ.get(SEED_VARIABLE)
        os.environ[SEED_VARIABLE] = seeds
        try:
            library.calculate(inputs, outputs)
        finally:
            if previous is None:
                del os.environ[SEED_VARIABLE]
            else:
                os.environ[SEED_VARIABLE] = previous


class FractureField(NamedTuple):
    """The fractures of each cell, shaped like cell_area."""

    #: Parallel-plate permeability of the cell's fractures (mD).
    permeability: np.ndarray
    #: Fracture porosity (fraction).
    porosity: np.ndarray
    #: Fractures in the cell (integers).
    count: np.ndarray


def fracture_field(*, cell_area, density_min, density_mode, density_max, density_percent=100.0,
                   length_median, length_log_sd, aperture_median, aperture_log_sd, mean_strike=45.0,
                   strike_sd=20.0, fixed_length=False, fixed_aperture=False, use_stress=False,
                   pore_pressure=None, max_horizontal_stress=24.0, min_horizontal_stress=18.0,
                   max_stress_strike=60.0, closure_limit_stress=40.0, closure_stiffness=0.01,
                   residual_aperture_fraction=0.25, dilation_model="none", joint_roughness=10.0,
                   joint_wall_strength=60.0, residual_friction_angle=30.0, dilation_shape=0.5,
                   dilation_stress_factor=4.0, dilation_offset=0.2, dilation_exponent=2.0,
                   exp_dilation_scale=2.0, exp_dilation_rate=-3.0, exp_dilation_offset=0.5, seeds=None):
    """One random fracture field over the 100 x 100 cells.

    Every argument but cell_area is a single number; the defaults are those
    of the built-in scenario.

    Parameters
    ----------
    cell_area : float or array_like
        The cells' area (m2, above 0): a number, 10,000 values in cell
        order, or a (100, 100) array [row, column].
    density_min, density_mode, density_max : float
        The triangular distribution of the fracture density (fractures per
        m2, min <= mode <= max).
    density_percent : float, default 100
        The share of that density that becomes fractures (%).
    length_median, length_log_sd : float
        The median length (m, above 0) and the standard deviation of its
        natural logarithm.
    aperture_median, aperture_log_sd : float
        The median aperture (m, above 0) and the standard deviation of its
        natural logarithm.
    mean_strike, strike_sd : float, default 45 and 20
        The normal distribution of the strikes (degrees).
    fixed_length, fixed_aperture : bool, default False
        Every fracture of the median length, or of the median aperture (no
        draws).
    use_stress : bool, default False
        The apertures close under the horizontal stresses less
        pore_pressure.
    pore_pressure : float, optional
        Pore pressure (MPa); required with use_stress.
    max_horizontal_stress, min_horizontal_stress : float, default 24 and 18
        The horizontal stresses (MPa, min at most max).
    max_stress_strike : float, default 60
        The strike of the larger horizontal stress (degrees).
    closure_limit_stress : float, default 40
        The effective stress of full closure (MPa, above 0).
    closure_stiffness : float, default 0.01
        The hyperbolic closure constant (GPa, above 0).
    residual_aperture_fraction : float, default 0.25
        The share of the aperture left at full closure (0 to 1).
    dilation_model : {"none", "shear", "exponential"}, default "none"
        How shear opens the closed apertures again.
    joint_roughness : float, default 10
        Shear dilation: the joint roughness coefficient (0 to 20).
    joint_wall_strength : float, default 60
        Shear dilation: the joint wall compressive strength (MPa, above 0).
    residual_friction_angle : float, default 30
        Shear dilation: the residual friction angle (degrees, 0 to 60).
    dilation_shape, dilation_stress_factor, dilation_offset, dilation_exponent : float
        Shear dilation: its shape (0 to below 1), stress factor (0 or
        more), offset and exponent.
    exp_dilation_scale, exp_dilation_rate, exp_dilation_offset : float
        Exponential dilation: its scale, rate and offset.
    seeds : tuple of two int, optional
        None for a new draw at every call (the plug-in seeds itself from
        the clock, or from SEALFLOW_CRACKGRID_SEEDS when the environment
        holds it), or (s1, s2), whole numbers from 0 to 2^32 - 1, for the
        population of those seeds, the same at every call with the same
        arguments.  The seeds travel in the process environment, set around
        the call and put back after it: calls from several threads of this
        package take turns, but the call is not safe against other code
        that sets or reads the environment at the same time (os.environ,
        setenv, getenv in another thread).

    Returns
    -------
    FractureField
        (permeability, porosity, count) shaped like cell_area, (100, 100)
        for a number.
    """
    seed_text = None if seeds is None else _seed_text(seeds)
    area, shape = cells.grid_array("cell_area", cell_area)
    checks.in_range("cell_area", area, 0, np.inf, low_open=True, high_open=True, unit="m2")
    selector = checks.choice("dilation_model", dilation_model, DILATION_MODELS)
    scalars = {
        **_density_law(density_min, density_mode, density_max, density_percent),
        **_stress_state(use_stress, pore_pressure, max_horizontal_stress, min_horizontal_stress, max_stress_strike),
        **_size_and_strike_laws(length_median, length_log_sd, aperture_median, aperture_log_sd, mean_strike,
                                strike_sd, fixed_length, fixed_aperture),
        **_closure(closure_limit_stress, closure_stiffness, residual_aperture_fraction),
        **_dilation(selector, joint_roughness, joint_wall_strength, residual_friction_angle, dilation_shape,
                    dilation_stress_factor, dilation_offset, dilation_exponent, exp_dilation_scale,
                    exp_dilation_rate, exp_dilation_offset),
        "criticalStressBlend": 0.0,  # read by the plug-in, no effect
    }
    return _run_grid(area, shape, layout.CRACKGRID.scalar_block(scalars), seed_text)


_POSITIVE = dict(low_open=True, high_open=True)
_FINITE = dict(high_open=True)
_ANY = dict(low_open=True, high_open=True)


def _number(name, value, low=0.0, high=np.inf, **ends):
    return checks.number(name, value, low, high, **ends)


def _density_law(density_min, density_mode, density_max, density_percent):
    """The triangular density law and the share of it drawn, checked
    (min <= mode <= max)."""
    d_min = _number("density_min", density_min, unit="1/m2", **_FINITE)
    d_mode = _number("density_mode", density_mode, unit="1/m2", **_FINITE)
    d_max = _number("density_max", density_max, unit="1/m2", **_FINITE)
    if not d_min <= d_mode <= d_max:
        raise ValueError(f"fracture densities must satisfy density_min <= density_mode <= density_max, "
                         f"not {d_min:g}, {d_mode:g}, {d_max:g}")
    return {"densityMin": d_min, "densityMode": d_mode, "densityMax": d_max,
            "densityPercent": _number("density_percent", density_percent, 0, 100, unit="%")}


def _stress_state(use_stress, pore_pressure, max_horizontal_stress, min_horizontal_stress, max_stress_strike):
    """The stress switch, the horizontal stresses (min at most max), their
    strike and the pore pressure (required with the switch on)."""
    if use_stress and pore_pressure is None:
        raise ValueError("use_stress needs pore_pressure (MPa)")
    s_max = _number("max_horizontal_stress", max_horizontal_stress, unit="MPa", **_FINITE)
    s_min = _number("min_horizontal_stress", min_horizontal_stress, unit="MPa", **_FINITE)
    if s_min > s_max:
        raise ValueError(f"min_horizontal_stress {s_min:g} MPa is above max_horizontal_stress {s_max:g} MPa")
    return {"useStress": 1.0 if use_stress else 0.0, "maxHorizontalStress": s_max, "minHorizontalStress": s_min,
            "maxStressStrike": _number("max_stress_strike", max_stress_strike, 0, 360, unit="deg"),
            "porePressure": _number("pore_pressure", 0.0 if pore_pressure is None else pore_pressure, unit="MPa",
                                    **_FINITE)}


def _size_and_strike_laws(length_median, length_log_sd, aperture_median, aperture_log_sd, mean_strike, strike_sd,
                          fixed_length, fixed_aperture):
    """The log-normal length and aperture laws (as the mean and standard
    deviation of the logarithm), the normal strike law and the switches that
    fix the length or the aperture at its median."""
    return {
        "lengthLogMean": np.log(_number("length_median", length_median, unit="m", **_POSITIVE)),
        "lengthLogStdDev": _number("length_log_sd", length_log_sd, **_FINITE),
        "apertureLogMean": np.log(_number("aperture_median", aperture_median, unit="m", **_POSITIVE)),
        "apertureLogStdDev": _number("aperture_log_sd", aperture_log_sd, **_FINITE),
        "apertureScale": 1.0,  # apertures in m, unscaled
        "meanStrike": _number("mean_strike", mean_strike, 0, 360, unit="deg"),
        "strikeStdDev": _number("strike_sd", strike_sd, 0, 180, unit="deg"),
        "fixedLength": 1.0 if fixed_length else 0.0,
        "fixedAperture": 1.0 if fixed_aperture else 0.0,
    }


def _closure(closure_limit_stress, closure_stiffness, residual_aperture_fraction):
    """The hyperbolic closure of the apertures under effective stress."""
    return {
        "closureLimitStress": _number("closure_limit_stress", closure_limit_stress, unit="MPa", **_POSITIVE),
        "closureStiffness": _number("closure_stiffness", closure_stiffness, unit="GPa", **_POSITIVE),
        "residualApertureFraction": _number("residual_aperture_fraction", residual_aperture_fraction, 0, 1),
    }


def _dilation(selector, joint_roughness, joint_wall_strength, residual_friction_angle, dilation_shape,
              dilation_stress_factor, dilation_offset, dilation_exponent, exp_dilation_scale, exp_dilation_rate,
              exp_dilation_offset):
    """The dilation model's number and the numbers of the shear and the
    exponential dilation."""
    return {
        "dilationModel": selector,
        "jointRoughness": _number("joint_roughness", joint_roughness, 0, 20),
        "jointWallStrength": _number("joint_wall_strength", joint_wall_strength, unit="MPa", **_POSITIVE),
        "residualFrictionAngle": _number("residual_friction_angle", residual_friction_angle, 0, 60, unit="deg"),
        "dilationShape": _number("dilation_shape", dilation_shape, 0, 1, high_open=True),
        "dilationStressFactor": _number("dilation_stress_factor", dilation_stress_factor, **_FINITE),
        "dilationOffset": _number("dilation_offset", dilation_offset, -np.inf, np.inf, **_ANY),
        "dilationExponent": _number("dilation_exponent", dilation_exponent, -np.inf, np.inf, **_ANY),
        "expDilationScale": _number("exp_dilation_scale", exp_dilation_scale, -np.inf, np.inf, **_ANY),
        "expDilationRate": _number("exp_dilation_rate", exp_dilation_rate, -np.inf, np.inf, **_ANY),
        "expDilationOffset": _number("exp_dilation_offset", exp_dilation_offset, -np.inf, np.inf, **_ANY),
    }


def _run_grid(area, shape, scalars, seed_text):
    """One crackgrid call over the grid; its fields in the caller's shape."""
    library = plugin("crackgrid")
    inputs = np.zeros(library.inputs)
    outputs = np.zeros(library.outputs)
    grid = layout.CRACKGRID
    grid.put_cells(inputs, {"cellArea": area}, 0, cells.CELLS)
    inputs[grid.scalar_start:] = scalars
    _calculate(library, inputs, outputs, seed_text)
    permeability, porosity, count = (grid.take_cells(outputs, name, cells.CELLS)
                                     for name in ("fracturePermeability", "fracturePorosity", "fractureCount"))
    return FractureField(permeability.reshape(shape).copy(), porosity.reshape(shape).copy(),
                         count.astype(np.int64).reshape(shape))
