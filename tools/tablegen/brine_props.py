"""NaCl brine: density and viscosity from published correlations.

Temperatures in degrees C, pressures in MPa, salinity in ppm (mass of salt per
mass of brine, times 1e6) or NaCl molality in mol/kg, densities in kg/m3,
viscosities in Pa s.
"""

import functools
import math

from iapws import SeaWater

from water_props import ATMOSPHERE, KELVIN, water_density, water_saturation_pressure, water_viscosity

# The salinity axis is read as a practical salinity; the seawater correlations
# take the reference-composition (absolute) salinity S_A = S_P x 35.16504 / 35.
REFERENCE_SALINITY_RATIO = 35.16504 / 35.0

# Below this temperature the brine density comes from the IAPWS-08 seawater
# Gibbs function (its full-pressure range ends at 40 C); above it from water
# plus a salt increment.  Between JOIN_T and BLEND_END_T the offset the two
# models show at JOIN_T is faded out smoothly, so the join shows no kink.
JOIN_T = 40.0
BLEND_END_T = 100.0


def absolute_salinity_g_per_kg(ppm):
    return ppm / 1000.0 * REFERENCE_SALINITY_RATIO


@functools.lru_cache(maxsize=None)
def seawater_density_iapws08(ppm, t_c, p_mpa):
    """Seawater density from the IAPWS-08 Gibbs function, kg/m3.

    IAPWS-08 (IAPWS R13-08): Feistel (2008), Deep-Sea Res. I 55, 1639-1671,
    with IAPWS-95 for the water part.  Stated density uncertainty about 4 ppm
    (0.0004%) in the oceanographic range (0-42 g/kg, -2-40 C, up to 100 MPa);
    beyond 42 g/kg the Gibbs function is an extrapolation of the data it was
    fitted to (supported to 120 g/kg at 0.1 MPa).
    """
    s_kg = absolute_salinity_g_per_kg(ppm) / 1000.0
    return SeaWater(T=t_c + KELVIN, P=p_mpa, S=s_kg).rho


def sharqawy_salt_increment(t_c, s_g_kg):
    """Salt part of the seawater density at the reference pressure, kg/m3.

    Sharqawy, Lienhard & Zubair (2010), Desalination and Water Treatment 16,
    354-380, eq. (8): rho_sw = rho_w(t) + D(t, S); this returns D, with S in
    kg/kg.  Range 0-180 C, 0-160 g/kg; stated accuracy 0.1%.
    """
    s = s_g_kg / 1000.0
    b1, b2, b3, b4, b5 = 8.0200240891e2, -2.0005183488, 1.6771024982e-2, -3.0600536746e-5, -1.6132224742e-5
    return s * (b1 + b2 * t_c + b3 * t_c ** 2 + b4 * t_c ** 3) + b5 * s * s * t_c ** 2


def sharqawy_pure_water_density(t_c):
    """Pure-water part rho_w(t) of Sharqawy et al. (2010) eq. (8), kg/m3 (0.01%)."""
    a1, a2, a3, a4, a5 = 9.9992293295e2, 2.0341179217e-2, -6.1624591598e-3, 2.2614664708e-5, -4.6570659168e-8
    return a1 + a2 * t_c + a3 * t_c ** 2 + a4 * t_c ** 3 + a5 * t_c ** 4


def nayar_reference_pressure(t_c, s_g_kg):
    """Reference pressure P0 of the Nayar et al. pressure factor, MPa.

    One atmosphere, or the seawater vapour pressure where that is higher
    (above about 100 C); the vapour pressure is that of water lowered by the
    salt, Nayar, Sharqawy, Banchik & Lienhard (2016), Desalination 390, 1-24:
    p_sw = p_w / (1 + 0.57357 S / (1000 - S)), S in g/kg (stated 0.1%).
    Taking the larger of the two keeps P0 continuous in temperature.
    """
    p_sw = water_saturation_pressure(t_c) / (1.0 + 0.57357 * s_g_kg / (1000.0 - s_g_kg))
    return max(ATMOSPHERE, p_sw)


def nayar_pressure_factor(t_c, s_g_kg, p_mpa):
    """Pressure factor F_P with rho_sw(t, S, P) = rho_sw(t, S, P0) F_P, dimensionless.

    Nayar, Sharqawy, Banchik & Lienhard (2016), Desalination 390, 1-24:
    F_P = exp[(P - P0)(c1 + c2 t + ... + c6 t^5 + S (d1 + d2 t + d3 t^2))
              + (P^2 - P0^2)/2 (c7 + c8 t + c9 t^3 + d4 S)], S in g/kg, P in MPa.
    Fitted to 0-180 C, 0-150 g/kg, up to 12 MPa with a stated accuracy of 0.1%;
    above 12 MPa it is used as an extrapolation (at 40 C its compression to
    60 MPa is within 3e-4 of IAPWS-08 at 40000 ppm and 6e-4 at 80000 ppm).
    """
    c = (5.0792e-4, -3.4168e-6, 5.6931e-8, -3.7263e-10, 1.4465e-12, -1.7058e-15,
         -1.3389e-6, 4.8603e-9, -6.8039e-13)
    d = (-1.1077e-6, 5.5584e-9, -4.2539e-11, 8.3702e-9)
    t = t_c
    s = s_g_kg
    p0 = nayar_reference_pressure(t_c, s_g_kg)
    linear = (c[0] + c[1] * t + c[2] * t ** 2 + c[3] * t ** 3 + c[4] * t ** 4 + c[5] * t ** 5
              + s * (d[0] + d[1] * t + d[2] * t ** 2))
    quadratic = c[6] + c[7] * t + c[8] * t ** 3 + d[3] * s
    return math.exp((p_mpa - p0) * linear + 0.5 * (p_mpa ** 2 - p0 ** 2) * quadratic)


def seawater_salt_increment(ppm, t_c, p_mpa):
    """Density the salt adds to water at (t, P), kg/m3.

    The Sharqawy et al. (2010) seawater density carried to pressure with the
    Nayar et al. (2016) factor, minus the same expression for pure water:
    (rho_w + D) F_P(S) - rho_w F_P(0).
    """
    s = absolute_salinity_g_per_kg(ppm)
    rho_w = sharqawy_pure_water_density(t_c)
    rho_sw = rho_w + sharqawy_salt_increment(t_c, s)
    return rho_sw * nayar_pressure_factor(t_c, s, p_mpa) - rho_w * nayar_pressure_factor(t_c, 0.0, p_mpa)


def brine_density_increment_model(ppm, t_c, p_mpa):
    """IAPWS-95 water in its stable phase plus the seawater salt increment, kg/m3.

    Where water is vapour (the lowest pressures above 100 C) this is the steam
    density plus the liquid salt increment: a vapour-like value that keeps the
    density rising with salinity, not the density of a real phase.
    """
    return water_density(t_c, p_mpa) + seawater_salt_increment(ppm, t_c, p_mpa)


def density_model_offset(ppm, t_c, p_mpa):
    """IAPWS-08 seawater minus the increment model, kg/m3 (a few tenths of a kg/m3 near 40 C)."""
    return seawater_density_iapws08(ppm, t_c, p_mpa) - brine_density_increment_model(ppm, t_c, p_mpa)


def join_offset(ppm, t_c, p_mpa):
    """Offset added to the increment model above JOIN_T, kg/m3.

    A cubic Hermite fade from the offset and its temperature slope at JOIN_T
    (the slope by a central difference over JOIN_T -/+ 0.5 K) down to zero
    offset and zero slope at BLEND_END_T: the density and its first
    temperature derivative stay continuous across the join, so the table
    shows no kink there.
    """
    if t_c <= JOIN_T or t_c >= BLEND_END_T:
        return 0.0
    length = BLEND_END_T - JOIN_T
    x = (t_c - JOIN_T) / length
    offset = density_model_offset(ppm, JOIN_T, p_mpa)
    slope = density_model_offset(ppm, JOIN_T + 0.5, p_mpa) - density_model_offset(ppm, JOIN_T - 0.5, p_mpa)
    h00 = 2 * x ** 3 - 3 * x ** 2 + 1
    h10 = x ** 3 - 2 * x ** 2 + x
    return offset * h00 + slope * length * h10


def brine_density(ppm, t_c, p_mpa):
    """Brine density on the whole table range, kg/m3.

    Up to JOIN_T: IAPWS-08 seawater.  Above: the increment model plus
    join_offset, which fades the difference between the two models out
    between JOIN_T and BLEND_END_T.  At 0 ppm both branches are IAPWS-95 water.
    """
    if ppm == 0:
        return water_density(t_c, p_mpa)
    if t_c <= JOIN_T:
        return seawater_density_iapws08(ppm, t_c, p_mpa)
    return brine_density_increment_model(ppm, t_c, p_mpa) + join_offset(ppm, t_c, p_mpa)


def mao_duan_log_relative_viscosity(molality, t_c):
    """ln of the viscosity of NaCl brine relative to water at the same T and P.

    Mao & Duan (2009), Int. J. Thermophys. 30, 1510-1523, eqs. (3)-(5):
    ln(mu_r) = A m + B m^2 + C m^3 with A = a0 + a1 T + a2 T^2,
    B = b0 + b1 T + b2 T^2, C = c0 + c1 T, T in K.  Range 273-623 K, up to
    100 MPa and 6 mol/kg; stated average deviation from the data below 1%.
    """
    t = t_c + KELVIN
    a = -0.21319213 + 0.13651589e-2 * t - 0.12191756e-5 * t * t
    b = 0.69161945e-1 - 0.27292263e-3 * t + 0.20852448e-6 * t * t
    c = -0.25988855e-2 + 0.77989227e-5 * t
    m = molality
    return a * m + b * m * m + c * m ** 3


def brine_viscosity(molality, t_c, p_mpa, salt_effect_scale=1.0):
    """NaCl brine viscosity, Pa s: IAPWS 2008 water times the Mao & Duan (2009) ratio.

    salt_effect_scale multiplies ln(mu_r); 1 is the published correlation.
    """
    return water_viscosity(t_c, p_mpa) * math.exp(salt_effect_scale * mao_duan_log_relative_viscosity(molality, t_c))
