"""Pure water: density and viscosity in the stable phase.

Temperatures in degrees C, pressures in MPa, densities in kg/m3, viscosities
in Pa s.  Each state is solved once and cached, because the IAPWS-95 solver
costs tens of milliseconds per call.
"""

import functools

from iapws import IAPWS95
from iapws.iapws97 import _PSat_T

KELVIN = 273.15
ATMOSPHERE = 0.101325  # MPa


@functools.lru_cache(maxsize=None)
def _water_state(t_c, p_mpa):
    """IAPWS-95 state at (t_c, p_mpa), liquid above the saturation pressure, vapour below."""
    state = IAPWS95(T=t_c + KELVIN, P=p_mpa)
    if state.status != 1:
        raise RuntimeError("IAPWS-95 did not converge at %g C, %g MPa" % (t_c, p_mpa))
    # The solver picks the phase itself; make sure it is the stable one.
    liquid_expected = p_mpa > water_saturation_pressure(t_c)
    if (state.rho > 322.0) != liquid_expected:
        raise RuntimeError("IAPWS-95 returned the metastable phase at %g C, %g MPa" % (t_c, p_mpa))
    return state


def water_saturation_pressure(t_c):
    """Saturation pressure of water, MPa.

    IAPWS-IF97 region 4 (Wagner et al. 2000, J. Eng. Gas Turbines Power 122,
    150-182); it agrees with the IAPWS-95 saturation curve within 0.003% here,
    so it serves to check which phase is stable.
    """
    return _PSat_T(t_c + KELVIN)


def water_density(t_c, p_mpa):
    """Density of water in the stable phase (liquid or vapour), kg/m3.

    IAPWS-95: Wagner & Pruss (2002), J. Phys. Chem. Ref. Data 31, 387-535.
    Stated uncertainty in density: 0.0001% in the liquid at 0.1 MPa, at most
    0.003% in the liquid up to 100 MPa in this temperature range, 0.03-0.05%
    in the vapour.
    """
    return _water_state(float(t_c), float(p_mpa)).rho


def water_viscosity(t_c, p_mpa):
    """Dynamic viscosity of water in the stable phase, Pa s.

    IAPWS 2008 viscosity formulation: Huber, Perkins, Laesecke, Friend, Sengers,
    Assael, Metaxa, Vogel, Mares & Miyagawa (2009), J. Phys. Chem. Ref. Data 38,
    101-125, evaluated at the IAPWS-95 density.  Stated uncertainty: 1% in the
    liquid up to 100 MPa between 0 and 180 C (0.17% at 0.1 MPa below 100 C),
    2% in the low-pressure vapour.
    """
    return _water_state(float(t_c), float(p_mpa)).mu
