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

from . import cells, checks, layout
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

# Each per-cell argument of seal_flow and the plug-in's cell array it fills.
_CELL_ARRAYS = {
    "active": "cellActivity", "seal_permeability": "sealPermeability", "seal_thickness": "sealThickness",
    "seal_temperature": "sealTemperature", "cell_area": "cellArea", "top_pressure": "topPressure",
    "top_co2_saturation": "topCo2Saturation", "base_pressure": "basePressure",
    "base_co2_saturation": "baseCo2Saturation",
}
# The plug-in's output arrays SealFlow returns, in its fields' order.
_RESULTS = ("brineFlow", "co2Flow", "topBrinePressure")


class SealFlow(NamedTuple):
    """The flows through the seal of each cell, in the shape of its per-cell
    arguments."""

    #: Brine flow (t/yr, positive upward).
    brine_flow: np.ndarray
    #: CO2 flow (t/yr, positive upward), the free phase and the CO2 dissolved
    #: in upward-flowing brine.
    co2_flow: np.ndarray
    #: Brine pressure at the top of the seal after the clamps (MPa).
    top_brine_pressure: np.ndarray


def nacl_molality(salinity_ppm):
    """NaCl molality of brine of a given salinity.

    m = w / (M_NaCl (1 - w)) with the mass fraction w = 1e-6 ppm.

    Parameters
    ----------
    salinity_ppm : float or array_like
        NaCl by mass, parts per million.

    Returns
    -------
    float or numpy.ndarray
        mol NaCl per kg water, in the shape of `salinity_ppm`.
    """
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

    The per-cell arguments are numbers or arrays that broadcast to one
    shape, of any number of cells; the others are single numbers.  Every
    argument is checked, and the first one out of range raises ValueError,
    before the plug-in is called.

    Parameters
    ----------
    seal_permeability : float or array_like
        Per cell: the seal's permeability (mD, 0 or more).
    seal_thickness : float or array_like
        Per cell: the seal's thickness, the flow path (m, above 0).
    seal_temperature : float or array_like
        Per cell: the seal's temperature (degC, 10 to 180).
    cell_area : float or array_like
        Per cell: the cell's area (m2, above 0).
    top_pressure : float or array_like
        Per cell: the pressure at the top of the seal (MPa), or its ratio to
        the base brine pressure with `top_pressure_is_ratio`.
    base_pressure : float or array_like
        Per cell: the CO2-phase pressure at the base of the seal (MPa, above
        0 and at most 60).
    base_co2_saturation : float or array_like
        Per cell: the CO2 saturation at the base (fraction, 0 to 1).
    top_co2_saturation : float or array_like, default 0
        Per cell: the CO2 saturation at the top (fraction, 0 to 1).
    active : bool or array_like of bool, default True
        Per cell: False skips the cell, which gets zeros.
    top_pressure_is_ratio : bool, default False
        `top_pressure` is a ratio to the base brine pressure, not MPa.
    salinity_ppm : float
        The brine's NaCl content (ppm by mass, 0 to 80000).
    salinity_molality : float, optional
        The brine's NaCl molality (mol/kg, 0 to 6); by default
        ``nacl_molality(salinity_ppm)``.
    residual_brine_saturation : float
        Residual brine saturation (fraction, 0 to below 1).
    residual_co2_saturation : float
        Residual CO2 saturation (fraction, 0 to below 1); the two residual
        saturations sum to below 1.
    entry_pressure : float
        The seal's entry pressure (MPa): free CO2 flows where the capillary
        pressure at the base exceeds it.
    min_pressure : float, default 0.2
        The lower clamp of the brine pressures (MPa, 0.10133 to 60).
    max_pressure : float, default 60
        The upper clamp (MPa, 0.10133 to 60, at least min_pressure).
    model : {"purcell", "brooks-corey", "van-genuchten", "let"}, default "brooks-corey"
        The capillary-pressure and relative-permeability model; each needs
        its own parameters below (ValueError names those missing).
    purcell_lambda : float, optional
        Purcell: the pore-size index lambda (above 0).
    purcell_exponent : float, optional
        Purcell: the exponent of both relative permeabilities; by default
        (2 + lambda) / lambda.
    bc_lambda : float, optional
        Brooks-Corey: the pore-size index lambda (above 0).
    bubbling_pressure : float, optional
        Brooks-Corey: the bubbling pressure (MPa, 0 or more).
    bc_wetting_exponent : float, optional
        Brooks-Corey: the brine exponent; by default Burdine's
        (2 + 3 lambda) / lambda.
    bc_nonwetting_exponent : float, optional
        Brooks-Corey: the exponent inside the CO2 curve; by default
        Burdine's (2 + lambda) / lambda.
    vg_m : float, optional
        van Genuchten: m (between 0 and 1, both open).
    vg_alpha : float, optional
        van Genuchten: alpha (1/Pa, above 0).
    vg_beta, vg_gamma : float, optional
        van Genuchten: the exponents of S_e in the brine and of 1 - S_e in
        the CO2 relative permeability (0 or more).
    let_wetting_l, let_wetting_e, let_wetting_t : float, optional
        LET: the brine curve's L, E and T (0 or more).
    let_nonwetting_l, let_nonwetting_e, let_nonwetting_t : float, optional
        LET: the CO2 curve's L, E and T (0 or more).
    let_ratio : float, optional
        LET: the factor r of the CO2 relative permeability (0 or more).
    let_pc_exponent : float, optional
        LET: the capillary-pressure exponent e_p (0 or more).

    Returns
    -------
    SealFlow
        (brine_flow, co2_flow, top_brine_pressure), each in the broadcast
        shape of the per-cell arguments (a float when every one of them is
        a number).
    """
    number = checks.choice("model", model, MODELS)
    parameters = _model_parameters(model, dict(
        purcell_lambda=purcell_lambda, bc_lambda=bc_lambda, bubbling_pressure=bubbling_pressure, vg_m=vg_m,
        vg_alpha=vg_alpha, vg_beta=vg_beta, vg_gamma=vg_gamma, let_wetting_l=let_wetting_l,
        let_wetting_e=let_wetting_e, let_wetting_t=let_wetting_t, let_nonwetting_l=let_nonwetting_l,
        let_nonwetting_e=let_nonwetting_e, let_nonwetting_t=let_nonwetting_t, let_ratio=let_ratio,
        let_pc_exponent=let_pc_exponent))
    exponents = _exponents(model, parameters, purcell=purcell_exponent, bc_wetting=bc_wetting_exponent,
                           bc_nonwetting=bc_nonwetting_exponent)
    fluid = _fluid_and_clamps(salinity_ppm, salinity_molality, residual_brine_saturation, residual_co2_saturation,
                              entry_pressure, min_pressure, max_pressure)
    arrays = _broadcast(_cell_arguments(
        active=active, seal_permeability=seal_permeability, seal_thickness=seal_thickness,
        seal_temperature=seal_temperature, cell_area=cell_area, top_pressure=top_pressure,
        top_pressure_is_ratio=top_pressure_is_ratio, top_co2_saturation=top_co2_saturation,
        base_pressure=base_pressure, base_co2_saturation=base_co2_saturation))
    scalars = _scalar_inputs(fluid, number, parameters, exponents, top_pressure_is_ratio)
    return _run_cells(arrays, scalars)


def _model_parameters(model, given):
    """Every model parameter, checked: those of `model` as given (ValueError
    when one is missing or out of range), the others 0."""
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
    return p


def _exponents(model, p, *, purcell, bc_wetting, bc_nonwetting):
    """The relative-permeability exponents of Purcell and Brooks-Corey as
    given, else from lambda: (2 + lambda) / lambda, and Burdine's
    (2 + 3 lambda) / lambda for the brine (0 for the other models)."""
    exponents = {"purcell": 0.0, "bc_wetting": 0.0, "bc_nonwetting": 0.0}
    if model == "purcell":
        lam = p["purcell_lambda"]
        exponents["purcell"] = (2 + lam) / lam if purcell is None else purcell
    if model == "brooks-corey":
        lam = p["bc_lambda"]
        exponents["bc_wetting"] = (2 + 3 * lam) / lam if bc_wetting is None else bc_wetting
        exponents["bc_nonwetting"] = (2 + lam) / lam if bc_nonwetting is None else bc_nonwetting
    return {k: checks.number(f"{k}_exponent", v, 0, np.inf, high_open=True) for k, v in exponents.items()}


def _fluid_and_clamps(salinity_ppm, salinity_molality, residual_brine_saturation, residual_co2_saturation,
                      entry_pressure, min_pressure, max_pressure):
    """The brine's salinity and molality, the residual saturations, the entry
    pressure and the brine-pressure clamps, checked."""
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
    return dict(salinity=salinity, molality=molality, swr=swr, snr=snr, entry=entry, low=low, high=high)


def _cell_arguments(*, active, seal_permeability, seal_thickness, seal_temperature, cell_area, top_pressure,
                    top_pressure_is_ratio, top_co2_saturation, base_pressure, base_co2_saturation):
    """The nine per-cell arrays, checked, by their argument names."""
    return {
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


def _scalar_inputs(fluid, number, p, exponents, top_pressure_is_ratio):
    """The plug-in's scalar inputs, by name."""
    return layout.BARRIERFLUX.scalar_block({
        "salinityPpm": fluid["salinity"], "salinityMolality": fluid["molality"],
        "residualBrineSaturation": fluid["swr"], "residualCo2Saturation": fluid["snr"],
        "entryPressure": fluid["entry"], "maxPressure": fluid["high"], "minPressure": fluid["low"],
        "relPermModel": number, "bcLambda": p["bc_lambda"], "bubblingPressure": p["bubbling_pressure"],
        "bcWettingExponent": exponents["bc_wetting"], "bcNonwettingExponent": exponents["bc_nonwetting"],
        "vgM": p["vg_m"], "vgAlpha": p["vg_alpha"], "vgBeta": p["vg_beta"], "vgGamma": p["vg_gamma"],
        "topPressureMode": 2.0 if top_pressure_is_ratio else 0.0, "reserved": 0.0,
        "purcellLambda": p["purcell_lambda"], "purcellExponent": exponents["purcell"],
        "letWettingL": p["let_wetting_l"], "letWettingE": p["let_wetting_e"], "letWettingT": p["let_wetting_t"],
        "letNonwettingL": p["let_nonwetting_l"], "letNonwettingE": p["let_nonwetting_e"],
        "letNonwettingT": p["let_nonwetting_t"], "letRatio": p["let_ratio"], "letPcExponent": p["let_pc_exponent"],
    })


def _broadcast(arrays):
    """The per-cell arguments of {name: array}, broadcast to one shape."""
    return dict(zip(arrays, checks.broadcast(**arrays)))


def _run_cells(arrays, scalars):
    """Calls barrierflux on the cells in runs of its grid size; the flows and
    the top brine pressure in the arrays' broadcast shape."""
    shape = next(iter(arrays.values())).shape
    flat = {_CELL_ARRAYS[name]: np.ravel(values) for name, values in arrays.items()}
    count = flat["cellActivity"].size
    library = plugin("barrierflux")
    inputs = np.zeros(library.inputs)
    outputs = np.zeros(library.outputs)
    inputs[layout.BARRIERFLUX.scalar_start:] = scalars
    result = np.empty((len(_RESULTS), count))
    for start, stop in cells.runs(count):
        layout.BARRIERFLUX.put_cells(inputs, flat, start, stop)
        library.calculate(inputs, outputs)
        for k, name in enumerate(_RESULTS):
            result[k, start:stop] = layout.BARRIERFLUX.take_cells(outputs, name, stop - start)
    return SealFlow(*(cells.shaped(result[k], shape) for k in range(len(_RESULTS))))
