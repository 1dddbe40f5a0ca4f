"""Brine and CO2 flow through the seal, cell by cell (barrierflux).

Two-phase Darcy flow of brine and CO2 from the base of the seal to its top,
with the capillary pressure and relative permeabilities of one of four
models: Purcell (1949), Brooks & Corey (1964) with Burdine's exponents, van
Genuchten (1980) with Mualem's, or LET (Lomeland, Ebeltoft & Thomas 2005).
Flows are tonnes per year, positive upward; CO2 counts the free phase and
the CO2 dissolved in upward-flowing brine.
"""
from typing import NamedTuple

import numpy as np

from . import cells, checks
from .plugins import plugin

MODELS = {"purcell": 1, "brooks-corey": 2, "van-genuchten": 3, "let": 4}

# The parameters each model needs (keyword names of seal_flow).
_MODEL_PARAMETERS = {
    "purcell": ("purcell_lambda",),
    "brooks-corey": ("bc_lambda", "bubbling_pressure"),
    "van-genuchten": ("vg_m", "vg_alpha", "vg_beta", "vg_gamma"),
    "let": ("let_wetting_l", "let_wetting_e", "let_wetting_t", "let_nonwetting_l", "let_nonwetting_e",
            "let_nonwetting_t", "let_ratio", "let_pc_exponent"),
}

NACL_MOLAR_MASS = 0.05844277  # kg/mol

# The brine look-ups' axes: the clamps of the brine pressures and the seal's
# temperature must stay inside them.
BRINE_PRESSURE = (0.10133, 60.0)  # MPa
SEAL_TEMPERATURE = (10.0, 180.0)  # degC
BASE_PRESSURE_MAX = 60.0          # MPa, the CO2 tables' last pressure


class SealFlow(NamedTuple):
    brine_flow: np.ndarray          # t/yr, positive upward
    co2_flow: np.ndarray            # t/yr, free phase plus dissolved
    top_brine_pressure: np.ndarray  # MPa, the brine pressure at the top after clamping


def nacl_molality(salinity_ppm):
    """NaCl molality (mol per kg water) of brine with `salinity_ppm` parts
    per million NaCl by mass: w / (M_NaCl (1 - w)), w = ppm 1e-6."""
    w = np.asarray(salinity_ppm, dtype=np.float64) * 1e-6
    return w / (NACL_MOLAR_MASS * (1 - w))


def seal_flow(*, seal_permeability, seal_thickness, seal_temperature, cell_area, top_pressure, base_pressure,
              base_co2_saturation, top_co2_saturation=0.0, active=True, top_pressure_is_ratio=False,
              salinity_ppm, salinity_molality=None, residual_brine_saturation, residual_co2_saturation,
              entry_pressure, min_pressure=0.2, max_pressure=60.0, model="brooks-corey",
              purcell_lambda=None, purcell_exponent=None, bc_lambda=None, bubbling_pressure=None,
              bc_wetting_exponent=None, bc_nonwetting_exponent=None, vg_m=None, vg_alpha=None, vg_beta=None,
              vg_gamma=None, let_wetting_l=None, let_wetting_e=None, let_wetting_t=None, let_nonwetting_l=None,
              let_nonwetting_e=None, let_nonwetting_t=None, let_ratio=None, let_pc_exponent=None):
    """Brine and CO2 flow through the seal of each cell.

    Per-cell arguments (numbers or arrays that broadcast to one shape, any
    number of cells): seal_permeability (mD), seal_thickness (m, the flow
    path), seal_temperature (degC, 10 to 180), cell_area (m2), top_pressure
    (MPa at the top of the seal, or its ratio to the base brine pressure
    with top_pressure_is_ratio), base_pressure (MPa, CO2-phase pressure at
    the base, above 0 and at most 60), base_co2_saturation and
    top_co2_saturation (fractions), active (False: the cell is skipped and
    gets zeros).

    Scalars: salinity_ppm (0 to 80000; the molality follows from it unless
    given), the residual brine and CO2 saturations, entry_pressure (MPa; free
    CO2 flows where the capillary pressure at the base exceeds it), the
    brine-pressure clamps min_pressure and max_pressure (MPa, 0.10133 to
    60), and model ("purcell", "brooks-corey", "van-genuchten" or "let")
    with its parameters.  The Brooks-Corey exponents default to Burdine's,
    (2 + 3 lambda) / lambda for brine and (2 + lambda) / lambda inside the
    CO2 curve; the Purcell exponent to (2 + lambda) / lambda.

    Returns SealFlow(brine_flow, co2_flow, top_brine_pressure), each in the
    broadcast shape (a float when every per-cell argument is a number).
    """
    number = checks.choice("model", model, MODELS)
    given = dict(purcell_lambda=purcell_lambda, bc_lambda=bc_lambda, bubbling_pressure=bubbling_pressure,
                 vg_m=vg_m, vg_alpha=vg_alpha, vg_beta=vg_beta, vg_gamma=vg_gamma, let_wetting_l=let_wetting_l,
                 let_wetting_e=let_wetting_e, let_wetting_t=let_wetting_t, let_nonwetting_l=let_nonwetting_l,
                 let_nonwetting_e=let_nonwetting_e, let_nonwetting_t=let_nonwetting_t, let_ratio=let_ratio,
                 let_pc_exponent=let_pc_exponent)
    missing = [k for k in _MODEL_PARAMETERS[model] if given[k] is None]
    if missing:
        raise ValueError(f"model {model!r} needs {', '.join(missing)}")
    p = {k: 0.0 for k in given}
    positive = {"purcell_lambda", "bc_lambda", "vg_alpha"}
    for k in _MODEL_PARAMETERS[model]:
        if k == "vg_m":
            p[k] = checks.number(k, given[k], 0, 1, low_open=True, high_open=True)
        else:
            p[k] = checks.number(k, given[k], 0, np.inf, low_open=k in positive, high_open=True)

    exponents = {"purcell": 0.0, "bc_wetting": 0.0, "bc_nonwetting": 0.0}
    if model == "purcell":
        lam = p["purcell_lambda"]
        exponents["purcell"] = (2 + lam) / lam if purcell_exponent is None else purcell_exponent
    if model == "brooks-corey":
        lam = p["bc_lambda"]
        exponents["bc_wetting"] = (2 + 3 * lam) / lam if bc_wetting_exponent is None else bc_wetting_exponent
        exponents["bc_nonwetting"] = (2 + lam) / lam if bc_nonwetting_exponent is None else bc_nonwetting_exponent
    for k, v in exponents.items():
        exponents[k] = checks.number(f"{k}_exponent", v, 0, np.inf, high_open=True)

    salinity = checks.number("salinity_ppm", salinity_ppm, 0, 80000, unit="ppm")
    molality = checks.number("salinity_molality",
                             nacl_molality(salinity) if salinity_molality is None else salinity_molality, 0, 6,
                             unit="mol/kg")
    swr = checks.number("residual_brine_saturation", residual_brine_saturation, 0, 1, high_open=True)
    snr = checks.number("residual_co2_saturation", residual_co2_saturation, 0, 1, high_open=True)
    if swr + snr >= 1:
        raise ValueError(f"residual_brine_saturation + residual_co2_saturation = {swr + snr:g} leaves no mobile "
                         "saturation (must be below 1)")
    entry = checks.number("entry_pressure", entry_pressure, 0, np.inf, high_open=True, unit="MPa")
    low = checks.number("min_pressure", min_pressure, *BRINE_PRESSURE, unit="MPa")
    high = checks.number("max_pressure", max_pressure, *BRINE_PRESSURE, unit="MPa")
    if low > high:
        raise ValueError(f"min_pressure {low:g} MPa is above max_pressure {high:g} MPa")

    per_cell = {
        "active": np.asarray(active, dtype=bool),
        "seal_permeability": checks.in_range("seal_permeability", seal_permeability, 0, np.inf, high_open=True,
                                             unit="mD"),
        "seal_thickness": checks.in_range("seal_thickness", seal_thickness, 0, np.inf, low_open=True,
                                          high_open=True, unit="m"),
        "seal_temperature": checks.in_range("seal_temperature", seal_temperature, *SEAL_TEMPERATURE, unit="degC"),
        "cell_area": checks.in_range("cell_area", cell_area, 0, np.inf, low_open=True, high_open=True, unit="m2"),
        "top_pressure": checks.in_range("top_pressure", top_pressure, 0, np.inf, high_open=True,
                                        unit="" if top_pressure_is_ratio else "MPa"),
        "top_co2_saturation": checks.in_range("top_co2_saturation", top_co2_saturation, 0, 1),
        "base_pressure": checks.in_range("base_pressure", base_pressure, 0, BASE_PRESSURE_MAX, low_open=True,
                                         unit="MPa"),
        "base_co2_saturation": checks.in_range("base_co2_saturation", base_co2_saturation, 0, 1),
    }
    arrays = checks.broadcast(**per_cell)
    shape = arrays[0].shape
    flat = [a.ravel() for a in arrays]
    count = flat[0].size

    scalars = np.array([
        salinity, molality, swr, snr, entry, high, low, float(number), p["bc_lambda"], p["bubbling_pressure"],
        exponents["bc_wetting"], exponents["bc_nonwetting"], p["vg_m"], p["vg_alpha"], p["vg_beta"], p["vg_gamma"],
        2.0 if top_pressure_is_ratio else 0.0, 0.0, p["purcell_lambda"], exponents["purcell"],
        p["let_wetting_l"], p["let_wetting_e"], p["let_wetting_t"], p["let_nonwetting_l"], p["let_nonwetting_e"],
        p["let_nonwetting_t"], p["let_ratio"], p["let_pc_exponent"]])

    library = plugin("barrierflux")
    inputs = np.zeros(library.inputs)
    outputs = np.zeros(library.outputs)
    inputs[9 * cells.CELLS:] = scalars
    result = np.empty((3, count))
    for start, stop in cells.runs(count):
        n = stop - start
        inputs[:9 * cells.CELLS] = 0.0
        for k, values in enumerate(flat):  # the nine arrays in the plug-in's order
            inputs[k * cells.CELLS:k * cells.CELLS + n] = values[start:stop]
        inputs[:n] = np.where(flat[0][start:stop], 1.0, 0.0)
        library.calculate(inputs, outputs)
        for k in range(3):
            result[k, start:stop] = outputs[k * cells.CELLS:k * cells.CELLS + n]
    return SealFlow(*(cells.shaped(result[k], shape) for k in range(3)))
