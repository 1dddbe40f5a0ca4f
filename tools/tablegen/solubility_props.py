"""CO2 solubility in water and NaCl brine.

Duan & Sun (2003), Chem. Geol. 193, 257-271, with the CO2 fugacity coefficient
of Duan, Sun, Zhu & Chou (2006), Mar. Chem. 98, 131-139.  Both are written in
bar and kelvin; the functions here take degrees C and MPa and convert.
"""

import math

KELVIN = 273.15
BAR_PER_MPA = 10.0


def duan_sun_water_vapour_pressure_bar(t_k):
    """Vapour pressure of pure water, bar.

    Duan & Sun (2003), appendix:
    P = (Pc T / Tc) [1 + c1 (-t)^1.9 + c2 t + c3 t^2 + c4 t^3 + c5 t^4],
    t = (T - Tc) / Tc, Tc = 647.29 K, Pc = 220.85 bar; an approximation of the
    saturation curve meant for the vapour mole fraction of the gas phase (it
    is within 0.8% of IAPWS-IF97 between 10 and 180 C).
    """
    tc, pc = 647.29, 220.85
    t = (t_k - tc) / tc
    return pc * t_k / tc * (1.0 - 38.640844 * (-t) ** 1.9 + 5.8948420 * t + 59.876516 * t * t
                            + 26.654627 * t ** 3 + 10.637097 * t ** 4)


def duan_sun_parameter(c, t_k, p_bar):
    """The parameter form of Duan & Sun (2003), eq. (7):
    Par(T, P) = c1 + c2 T + c3/T + c4 T^2 + c5/(630 - T) + c6 P + c7 P ln T
                + c8 P/T + c9 P/(630 - T) + c10 P^2/(630 - T)^2 + c11 T ln P.
    """
    return (c[0] + c[1] * t_k + c[2] / t_k + c[3] * t_k * t_k + c[4] / (630.0 - t_k)
            + c[5] * p_bar + c[6] * p_bar * math.log(t_k) + c[7] * p_bar / t_k
            + c[8] * p_bar / (630.0 - t_k) + c[9] * p_bar * p_bar / (630.0 - t_k) ** 2
            + c[10] * t_k * math.log(p_bar))


# Duan & Sun (2003), Table 2: mu_CO2^l(0)/RT, lambda_CO2-Na, zeta_CO2-Na-Cl.
MU_OVER_RT = (28.9447706, -0.0354581768, -4770.67077, 1.02782768e-5, 33.8126098, 9.04037140e-3,
              -1.14934031e-3, -0.307405726, -0.0907301486, 9.32713393e-4, 0.0)
LAMBDA_CO2_NA = (-0.411370585, 6.07632013e-4, 97.5347708, 0.0, 0.0, 0.0, 0.0, -0.0237622469,
                 0.0170656236, 0.0, 1.41335834e-5)
ZETA_CO2_NA_CL = (3.36389723e-4, -1.98298980e-5, 0.0, 0.0, 0.0, 0.0, 0.0, 2.12220830e-3,
                  -5.24873303e-3, 0.0, 0.0)


def co2_saturation_pressure_bar(t_k):
    """Vapour pressure of CO2 below its critical point, bar.

    Span & Wagner (1996), J. Phys. Chem. Ref. Data 25, 1509-1596, ancillary
    eq. (3.13): ln(p/pc) = (Tc/T) sum a_i (1 - T/Tc)^t_i; within 0.01% of the
    full equation of state.  Used only to choose the fugacity-coefficient
    region; at and above Tc it returns pc.
    """
    tc, pc_mpa = 304.1282, 7.3773
    if t_k >= tc:
        return pc_mpa * BAR_PER_MPA
    x = 1.0 - t_k / tc
    s = -7.0602087 * x + 1.9391218 * x ** 1.5 - 1.6463597 * x ** 2 - 3.2995634 * x ** 4
    return pc_mpa * BAR_PER_MPA * math.exp(tc / t_k * s)


# Duan et al. (2006), Table 1, one row per pressure-temperature region.
_PHI_LOW_PRESSURE = (1.0, 4.7586835e-3, -3.3569963e-6, 0.0, -1.3179396, -3.8389101e-6, 0.0,
                     2.2815104e-3, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0)
_PHI_COLD = (-7.1734882e-1, 1.5985379e-4, -4.9286471e-7, 0.0, 0.0, -2.7855285e-7, 1.1877015e-9,
             0.0, 0.0, 0.0, 0.0, -96.539512, 4.4774938e-1, 101.81078, 5.3783879e-6)
_PHI_COLD_HIGH = (-6.5129019e-2, -2.1429977e-4, -1.1444930e-6, 0.0, 0.0, -1.1558081e-7,
                  1.1952370e-9, 0.0, 0.0, 0.0, 0.0, -221.34306, 0.0, 71.820393, 6.6089246e-6)
_PHI_WARM = (5.0383896, -4.4257744e-3, 0.0, 1.9572733, 0.0, 2.4223436e-6, 0.0, -9.3796135e-4,
             -1.5026030, 3.0272240e-3, -31.377342, -12.847063, 0.0, 0.0, -1.5056648e-5)
_PHI_WARM_HIGH = (-16.063152, -2.7057990e-3, 0.0, 1.4119239e-1, 0.0, 8.1132965e-7, 0.0,
                  -1.1453082e-4, 2.3895671, 5.0527457e-4, -17.763460, 985.92232, 0.0, 0.0,
                  -5.4965256e-7)
_PHI_HOT = (-1.5693490e-1, 4.4621407e-4, -9.1080591e-7, 0.0, 0.0, 1.0647399e-7, 2.4273357e-10,
            0.0, 3.5874255e-1, 6.3319710e-5, -249.89661, 0.0, 0.0, 888.76800, -6.6348003e-7)


def co2_fugacity_coefficient(t_k, p_bar):
    """Fugacity coefficient of CO2 in the CO2-rich phase, dimensionless.

    Duan, Sun, Zhu & Chou (2006):
    phi = c1 + (c2 + c3 T + c4/T + c5/(T - 150)) P + (c6 + c7 T + c8/T) P^2
          + (c9 + c10 T + c11/T) ln P + (c12 + c13 T)/P + c14/T + c15 T^2,
    with the coefficient set chosen by region: below P1 (the CO2 vapour
    pressure under 305 K, 75 + 1.25 (T - 305) bar up to 405 K, 200 bar above),
    and above it split at 340 K, 435 K and 1000 bar.  Range 273-573 K,
    0-2000 bar; a non-iterative fit to the Duan, Moller & Weare (1992) CO2
    equation of state, which the authors state it reproduces closely (well
    inside the 7% uncertainty of the solubility model it feeds).
    """
    if t_k < 305.0:
        p1 = co2_saturation_pressure_bar(t_k)
    elif t_k < 405.0:
        p1 = 75.0 + (t_k - 305.0) * 1.25
    else:
        p1 = 200.0
    if p_bar < p1:
        c = _PHI_LOW_PRESSURE
    elif t_k > 435.0:
        c = _PHI_HOT
    elif t_k < 340.0:
        c = _PHI_COLD if p_bar < 1000.0 else _PHI_COLD_HIGH
    else:
        c = _PHI_WARM if p_bar < 1000.0 else _PHI_WARM_HIGH
    t, p = t_k, p_bar
    return (c[0] + (c[1] + c[2] * t + c[3] / t + c[4] / (t - 150.0)) * p
            + (c[5] + c[6] * t + c[7] / t) * p * p
            + (c[8] + c[9] * t + c[10] / t) * math.log(p)
            + (c[11] + c[12] * t) / p + c[13] / t + c[14] * t * t)


def co2_solubility(molality, t_c, p_mpa):
    """Dissolved CO2 in NaCl brine under a CO2-rich phase at total pressure p, mol/kg water.

    Duan & Sun (2003), eq. (9) for NaCl (m_Na = m_Cl = m):
    ln m_CO2 = ln(y phi P) - mu_CO2^l(0)/RT - 2 lambda_CO2-Na m - zeta_CO2-Na-Cl m^2,
    with y = (P - P_H2O)/P, P_H2O from duan_sun_water_vapour_pressure_bar.
    Range 273-533 K, 0-2000 bar, 0-4.3 mol/kg (used to 6 mol/kg here); stated
    accuracy close to the experimental scatter, about 7%.  Returns 0 where the
    pressure does not exceed the water vapour pressure (no CO2 phase).
    """
    t_k = t_c + KELVIN
    p_bar = p_mpa * BAR_PER_MPA
    p_water = duan_sun_water_vapour_pressure_bar(t_k)
    if p_bar <= p_water:
        return 0.0
    y = (p_bar - p_water) / p_bar
    ln_m = (math.log(y * co2_fugacity_coefficient(t_k, p_bar) * p_bar)
            - duan_sun_parameter(MU_OVER_RT, t_k, p_bar)
            - 2.0 * duan_sun_parameter(LAMBDA_CO2_NA, t_k, p_bar) * molality
            - duan_sun_parameter(ZETA_CO2_NA_CL, t_k, p_bar) * molality * molality)
    return math.exp(ln_m)
