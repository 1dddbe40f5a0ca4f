"""sealflow: CO2 and brine leakage through a cap rock, from Python.

The computing plug-ins through ctypes (no compiler needed) and the sealhost
driver's Monte Carlo studies as pandas and xarray objects:

    import sealflow
    sealflow.co2_density(pressure_mpa, temperature_c)        # kg/m3, broadcasts
    study = sealflow.run(overrides={"run": {"realizations": 20}})
    study.statistics                                          # statistics.csv as a DataFrame
    study = sealflow.read_results("Results")

Figures: `python3 -m sealflow.plot RESULTS`.
"""
from .driver import DriverError, run
from .barrier import MODELS, SealFlow, nacl_molality, seal_flow
from .fractures import FractureField, fracture_field
from .plugins import PluginError
from .plume import PlumeField, plume_field
from .properties import co2_density, co2_solubility
from .study import Study, read_results

__version__ = "1.0.0"

__all__ = [
    "co2_density", "co2_solubility", "seal_flow", "SealFlow", "MODELS", "nacl_molality", "plume_field",
    "PlumeField", "fracture_field", "FractureField", "PluginError", "run", "read_results", "Study",
    "DriverError", "__version__",
]
