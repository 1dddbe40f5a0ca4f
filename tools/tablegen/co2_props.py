"""Thermophysical properties of pure carbon dioxide.

Density from the Span & Wagner reference equation of state (a Helmholtz
free-energy formulation) and viscosity from the Fenghour, Wakeham & Vesovic
correlation evaluated at that density.  Units at the interface of this module:
temperature in K, pressure in Pa, density in kg/m3, viscosity in Pa s.
"""

import math

import numpy as np
from scipy.optimize import brentq

# ---------------------------------------------------------------------------
# Span, R. and Wagner, W. (1996), "A new equation of state for carbon dioxide
# covering the fluid region from the triple-point temperature to 1100 K at
# pressures up to 800 MPa", J. Phys. Chem. Ref. Data 25(6), 1509-1596.
# Stated uncertainty of density: 0.03-0.05 % up to 30 MPa and 523 K (larger
# only very close to the critical point), 0.1 % up to 100 MPa.
# ---------------------------------------------------------------------------

T_CRIT = 304.1282          # K
P_CRIT = 7.3773e6          # Pa
RHO_CRIT = 467.6           # kg/m3
# Specific gas constant: the paper's molar gas constant 8.314510 J/(mol K) over
# its molar mass 44.0098 g/mol.  The paper prints it rounded to 188.9241 J/(kg K);
# near the critical point, where the isotherms are flat, that rounding alone
# moves the density by a few parts in a million, so the quotient is kept.
MOLAR_GAS_CONSTANT = 8.314510   # J/(mol K)
MOLAR_MASS = 44.0098e-3         # kg/mol
R_SPECIFIC = MOLAR_GAS_CONSTANT / MOLAR_MASS

# Ideal-gas part: phi0 = ln(delta) + a1 + a2 tau + a3 ln(tau)
#                        + sum_{i=4..8} a_i ln(1 - exp(-theta_i tau))
_IDEAL_A = (8.37304456, -3.70454304, 2.5)
_IDEAL_EXP_A = np.array([1.99427042, 0.62105248, 0.41195293, 1.04028922, 0.08327678])
_IDEAL_EXP_THETA = np.array([3.15163, 6.11190, 6.77708, 11.32384, 27.08792])

# Residual part, terms 1-7: n delta^d tau^t
_POLY_N = np.array([0.38856823203161, 0.29385475942740e1, -0.55867188534934e1,
                    -0.76753199592477, 0.31729005580416, 0.54803315897767,
                    0.12279411220335])
_POLY_D = np.array([1, 1, 1, 1, 2, 2, 3], dtype=float)
_POLY_T = np.array([0.0, 0.75, 1.0, 2.0, 0.75, 2.0, 0.75])

# Terms 8-34: n delta^d tau^t exp(-delta^c)
_EXP_N = np.array([0.21658961543220e1, 0.15841735109724e1, -0.23132705405503,
                   0.58116916431436e-1, -0.55369137205382, 0.48946615909422,
                   -0.24275739843501e-1, 0.62494790501678e-1, -0.12175860225246,
                   -0.37055685270086, -0.16775879700426e-1, -0.11960736637987,
                   -0.45619362508778e-1, 0.35612789270346e-1, -0.74427727132052e-2,
                   -0.17395704902432e-2, -0.21810121289527e-1, 0.24332166559236e-1,
                   -0.37440133423463e-1, 0.14338715756878, -0.13491969083286,
                   -0.23151225053480e-1, 0.12363125492901e-1, 0.21058321972940e-2,
                   -0.33958519026368e-3, 0.55993651771592e-2, -0.30335118055646e-3])
_EXP_D = np.array([1, 2, 4, 5, 5, 5, 6, 6, 6, 1, 1, 4, 4, 4, 7, 8, 2, 3, 3, 5, 5,
                   6, 7, 8, 10, 4, 8], dtype=float)
_EXP_T = np.array([1.5, 1.5, 2.5, 0.0, 1.5, 2.0, 0.0, 1.0, 2.0, 3.0, 6.0, 3.0, 6.0,
                   8.0, 6.0, 0.0, 7.0, 12.0, 16.0, 22.0, 24.0, 16.0, 24.0, 8.0, 2.0,
                   28.0, 14.0])
_EXP_C = np.array([1] * 9 + [2] * 7 + [3] * 3 + [4] * 6 + [5, 6], dtype=float)

# Terms 35-39: n delta^d tau^t exp(-alpha (delta - eps)^2 - beta (tau - gamma)^2)
_GAUSS_N = np.array([-0.21365488688320e3, 0.26641569149272e5, -0.24027212204557e5,
                     -0.28341603423999e3, 0.21247284400179e3])
_GAUSS_D = np.array([2, 2, 2, 3, 3], dtype=float)
_GAUSS_T = np.array([1.0, 0.0, 1.0, 3.0, 3.0])
_GAUSS_ALPHA = np.array([25.0, 25.0, 25.0, 15.0, 20.0])
_GAUSS_BETA = np.array([325.0, 300.0, 300.0, 275.0, 275.0])
_GAUSS_GAMMA = np.array([1.16, 1.19, 1.19, 1.25, 1.22])
_GAUSS_EPS = np.array([1.0, 1.0, 1.0, 1.0, 1.0])

# Terms 40-42, non-analytic near the critical point:
#   n Delta^b delta psi,  psi = exp(-C (delta-1)^2 - D (tau-1)^2),
#   Delta = theta^2 + B ((delta-1)^2)^a,  theta = (1-tau) + A ((delta-1)^2)^(1/(2 beta))
_NA_N = np.array([-0.66642276540751, 0.72608632349897, 0.55068668612842e-1])
_NA_A_EXP = np.array([3.5, 3.5, 3.0])      # a
_NA_B_EXP = np.array([0.875, 0.925, 0.875])  # b
_NA_BETA = np.array([0.3, 0.3, 0.3])
_NA_A = np.array([0.7, 0.7, 0.7])
_NA_B = np.array([0.3, 0.3, 1.0])
_NA_C = np.array([10.0, 10.0, 12.5])
_NA_D = np.array([275.0, 275.0, 275.0])

# Ancillary vapour-pressure equation of the same paper (eq. 3.13).
_PSAT_A = (-7.0602087, 1.9391218, -1.6463597, -3.2995634)
_PSAT_T = (1.0, 1.5, 2.0, 4.0)


def ideal_helmholtz(delta, tau):
    """Dimensionless ideal-gas Helmholtz energy phi0(delta, tau) of Span & Wagner (1996)."""
    a1, a2, a3 = _IDEAL_A
    return (math.log(delta) + a1 + a2 * tau + a3 * math.log(tau)
            + float(np.sum(_IDEAL_EXP_A * np.log(1.0 - np.exp(-_IDEAL_EXP_THETA * tau)))))


def _nonanalytic_parts(delta, tau):
    """Delta, psi and their delta derivatives of the three non-analytic terms."""
    dm1 = delta[..., None] - 1.0
    sq = dm1 * dm1
    theta = (1.0 - tau) + _NA_A * sq ** (1.0 / (2.0 * _NA_BETA))
    big_delta = theta * theta + _NA_B * sq ** _NA_A_EXP
    psi = np.exp(-_NA_C * sq - _NA_D * (tau - 1.0) ** 2)
    # d(Delta)/d(delta); the powers of sq stay finite at delta = 1.
    d_big_delta = dm1 * (_NA_A * theta * (2.0 / _NA_BETA) * sq ** (1.0 / (2.0 * _NA_BETA) - 1.0)
                         + 2.0 * _NA_B * _NA_A_EXP * sq ** (_NA_A_EXP - 1.0))
    d_psi = -2.0 * _NA_C * dm1 * psi
    return big_delta, d_big_delta, psi, d_psi


def residual_helmholtz(delta, tau):
    """Dimensionless residual Helmholtz energy phi_r(delta, tau) of Span & Wagner (1996).
    delta may be an array; tau is a scalar."""
    delta = np.asarray(delta, dtype=float)
    big_delta, _, psi, _ = _nonanalytic_parts(delta, tau)
    d = delta[..., None]
    s = np.sum(_POLY_N * d ** _POLY_D * tau ** _POLY_T, axis=-1)
    s += np.sum(_EXP_N * d ** _EXP_D * tau ** _EXP_T * np.exp(-d ** _EXP_C), axis=-1)
    s += np.sum(_GAUSS_N * d ** _GAUSS_D * tau ** _GAUSS_T
                * np.exp(-_GAUSS_ALPHA * (d - _GAUSS_EPS) ** 2
                         - _GAUSS_BETA * (tau - _GAUSS_GAMMA) ** 2), axis=-1)
    s += np.sum(_NA_N * big_delta ** _NA_B_EXP * d * psi, axis=-1)
    return s


def residual_helmholtz_delta(delta, tau):
    """d(phi_r)/d(delta) at fixed tau, term by term from the four kinds of terms.
    delta may be an array; tau is a scalar."""
    delta = np.asarray(delta, dtype=float)
    big_delta, d_big_delta, psi, d_psi = _nonanalytic_parts(delta, tau)
    d = delta[..., None]
    s = np.sum(_POLY_N * _POLY_D * d ** (_POLY_D - 1.0) * tau ** _POLY_T, axis=-1)
    dc = d ** _EXP_C
    s += np.sum(_EXP_N * np.exp(-dc) * d ** (_EXP_D - 1.0) * tau ** _EXP_T
                * (_EXP_D - _EXP_C * dc), axis=-1)
    s += np.sum(_GAUSS_N * d ** _GAUSS_D * tau ** _GAUSS_T
                * np.exp(-_GAUSS_ALPHA * (d - _GAUSS_EPS) ** 2
                         - _GAUSS_BETA * (tau - _GAUSS_GAMMA) ** 2)
                * (_GAUSS_D / d - 2.0 * _GAUSS_ALPHA * (d - _GAUSS_EPS)), axis=-1)
    pow_b = big_delta ** _NA_B_EXP
    d_pow_b = _NA_B_EXP * big_delta ** (_NA_B_EXP - 1.0) * d_big_delta
    s += np.sum(_NA_N * (pow_b * (psi + d * d_psi) + d_pow_b * d * psi), axis=-1)
    return s


def pressure(rho, temperature):
    """Pressure (Pa) of CO2 at density rho (kg/m3, scalar or array) and
    temperature (K): p = rho R T (1 + delta d(phi_r)/d(delta))."""
    rho = np.asarray(rho, dtype=float)
    delta = rho / RHO_CRIT
    tau = T_CRIT / temperature
    return rho * R_SPECIFIC * temperature * (1.0 + delta * residual_helmholtz_delta(delta, tau))


def saturation_pressure_ancillary(temperature):
    """Vapour pressure (Pa) from Span & Wagner's ancillary equation (1996, eq. 3.13):
    ln(ps/pc) = (Tc/T) sum a_i (1 - T/Tc)^t_i; it agrees with the vapour pressure of
    the full equation (phase equilibrium) to about 0.01 %."""
    if temperature >= T_CRIT:
        raise ValueError("no vapour pressure above the critical temperature")
    x = 1.0 - temperature / T_CRIT
    s = sum(a * x ** t for a, t in zip(_PSAT_A, _PSAT_T))
    return P_CRIT * math.exp(T_CRIT / temperature * s)


# Density grid on which the isotherm is scanned for its roots: dense enough
# that two roots of one isotherm never share an interval.
_SCAN_RHO = np.concatenate([np.geomspace(1e-4, 50.0, 400, endpoint=False),
                            np.linspace(50.0, 1400.0, 2700)])


def _pressure_residuals(temperature, p):
    return pressure(_SCAN_RHO, temperature) - p


def density(temperature, p):
    """Density (kg/m3) of CO2 in the stable phase at temperature (K) and pressure (Pa).

    Below the critical temperature the phase is vapour where p is below the
    ancillary vapour pressure and liquid at or above it; the vapour root is then
    the smallest density on the isotherm with that pressure and the liquid root
    the largest.  Above the critical temperature the isotherm has a single root.
    """
    f = _pressure_residuals(temperature, p)
    crossings = np.nonzero(np.sign(f[:-1]) != np.sign(f[1:]))[0]
    if crossings.size == 0:
        raise ValueError("no density on the isotherm T=%g K at p=%g Pa" % (temperature, p))
    if temperature < T_CRIT:
        vapour = p < saturation_pressure_ancillary(temperature)
        k = crossings[0] if vapour else crossings[-1]
    else:
        if crossings.size != 1:
            raise ValueError("several roots above the critical temperature")
        k = crossings[0]
    return brentq(lambda r: float(pressure(r, temperature)) - p, _SCAN_RHO[k], _SCAN_RHO[k + 1],
                  xtol=1e-13, rtol=4 * np.finfo(float).eps, maxiter=200)


# ---------------------------------------------------------------------------
# Viscosity.
# Zero-density limit: Vesovic, V., Wakeham, W. A., Olchowy, G. A., Sengers,
# J. V., Watson, J. T. R. and Millat, J. (1990), "The transport properties of
# carbon dioxide", J. Phys. Chem. Ref. Data 19(3), 763-808; uncertainty of
# the dilute-gas viscosity about 0.5 % below 1000 K.
# Excess part: Fenghour, A., Wakeham, W. A. and Vesovic, V. (1998), "The
# viscosity of carbon dioxide", J. Phys. Chem. Ref. Data 27(1), 31-44;
# uncertainty from 0.3 % in the dilute gas near room temperature up to 5 % at
# the highest pressures of its range (300 MPa).  The critical
# enhancement (significant only within about 1 % of the critical point) is
# left out.
# ---------------------------------------------------------------------------

_VISC_EPS_K = 251.196      # K, energy scaling parameter
_VISC_G_A = (0.235156, -0.491266, 5.211155e-2, 5.347906e-2, -1.537102e-2)
_VISC_D11 = 0.4071119e-2
_VISC_D21 = 0.7198037e-4
_VISC_D64 = 0.2411697e-16
_VISC_D81 = 0.2971072e-22
_VISC_D82 = -0.1627888e-22


def viscosity_zero_density(temperature):
    """Dilute-gas viscosity (Pa s), Vesovic et al. (1990):
    eta0 = 1.00697 sqrt(T) / G*(T*) micro-Pa s, ln G* = sum a_i (ln T*)^i, T* = T k/eps."""
    ln_t = math.log(temperature / _VISC_EPS_K)
    ln_g = sum(a * ln_t ** i for i, a in enumerate(_VISC_G_A))
    return 1.00697 * math.sqrt(temperature) / math.exp(ln_g) * 1e-6


def viscosity_excess(rho, temperature):
    """Excess viscosity (Pa s) of Fenghour et al. (1998), rho in kg/m3:
    d11 rho + d21 rho^2 + d64 rho^6 / T*^3 + d81 rho^8 + d82 rho^8 / T* micro-Pa s."""
    t_star = temperature / _VISC_EPS_K
    return (_VISC_D11 * rho + _VISC_D21 * rho ** 2 + _VISC_D64 * rho ** 6 / t_star ** 3
            + _VISC_D81 * rho ** 8 + _VISC_D82 * rho ** 8 / t_star) * 1e-6


def viscosity(rho, temperature):
    """CO2 viscosity (Pa s) at density rho (kg/m3) and temperature (K), without
    the critical enhancement."""
    return viscosity_zero_density(temperature) + viscosity_excess(rho, temperature)
