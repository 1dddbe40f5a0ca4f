"""CO2 density and solubility at any number of state points.

Each value is the answer of the look-up plug-in (rhotab, dissolvtab) for that
point, called once per element: the same tables and the same interpolation as
the flow calculation uses.  Arguments broadcast like numpy ufuncs; a scalar
call returns a float.  NaN gives NaN; a point outside the tables raises
ValueError (the plug-ins would answer with the value at the table's edge).
"""
import numpy as np

from . import checks, layout
from .plugins import plugin

# The closed ranges of the tables' axes.
DENSITY_PRESSURE = (0.1, 60.0)        # MPa
DENSITY_TEMPERATURE = (1.0, 180.0)    # degC
SOLUBILITY_PRESSURE = (0.1, 64.8)     # MPa
SOLUBILITY_TEMPERATURE = (10.0, 180.0)
SOLUBILITY_MOLALITY = (0.0, 6.0)      # mol NaCl per kg water


# Each argument of the look-ups and the value of the state point it is.
_STATE_POINT = {"pressure_mpa": "pressure", "temperature_c": "temperature", "molality": "molality"}


def _evaluate(name, arguments):
    """The look-up `name` at each point of the broadcast {argument: array}."""
    arrays = dict(zip(arguments, checks.broadcast(**arguments)))
    call = plugin(name).scalar_caller()
    columns = layout.LAYOUTS[name].ordered({_STATE_POINT[k]: a.ravel() for k, a in arrays.items()})
    result = np.fromiter((call(*point) for point in zip(*columns)), dtype=np.float64, count=columns[0].size)
    result = result.reshape(next(iter(arrays.values())).shape)
    return float(result) if result.ndim == 0 else result


def co2_density(pressure_mpa, temperature_c):
    """CO2 density at given pressures and temperatures.

    Parameters
    ----------
    pressure_mpa : float or array_like
        Pressure (MPa, 0.1 to 60; NaN gives NaN).
    temperature_c : float or array_like
        Temperature (degC, 1 to 180; NaN gives NaN).

    Returns
    -------
    float or numpy.ndarray
        Density (kg/m3) in the broadcast shape of the arguments, a float
        when both are numbers.

    Raises
    ------
    ValueError
        For a point outside the tables, naming the argument and the value.
    """
    return _evaluate("rhotab", {
        "pressure_mpa": checks.in_range("pressure_mpa", pressure_mpa, *DENSITY_PRESSURE, unit="MPa", allow_nan=True),
        "temperature_c": checks.in_range("temperature_c", temperature_c, *DENSITY_TEMPERATURE, unit="degC",
                                         allow_nan=True),
    })


def co2_solubility(pressure_mpa, temperature_c, molality):
    """CO2 dissolved in NaCl brine saturated with CO2.

    Parameters
    ----------
    pressure_mpa : float or array_like
        Pressure (MPa, 0.1 to 64.8; NaN gives NaN).
    temperature_c : float or array_like
        Temperature (degC, 10 to 180; NaN gives NaN).
    molality : float or array_like
        NaCl molality (mol/kg water, 0 to 6; NaN gives NaN); see
        nacl_molality for a salinity in ppm.

    Returns
    -------
    float or numpy.ndarray
        mol CO2 per kg water in the broadcast shape of the arguments, a
        float when all are numbers.

    Raises
    ------
    ValueError
        For a point outside the tables, naming the argument and the value.
    """
    return _evaluate("dissolvtab", {
        "pressure_mpa": checks.in_range("pressure_mpa", pressure_mpa, *SOLUBILITY_PRESSURE, unit="MPa",
                                        allow_nan=True),
        "temperature_c": checks.in_range("temperature_c", temperature_c, *SOLUBILITY_TEMPERATURE, unit="degC",
                                         allow_nan=True),
        "molality": checks.in_range("molality", molality, *SOLUBILITY_MOLALITY, unit="mol/kg", allow_nan=True),
    })
