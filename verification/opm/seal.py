"""The seal model's side of the comparison: its two-phase curves as
saturation tables, its fluid properties as the plug-in sees them, and its
flows through the plug-in.

Everything here comes from barrierflux itself or from the formulas it
evaluates; nothing is fitted to OPM.
"""
from dataclasses import dataclass, field

import numpy as np
import sealflow

GRAVITY = 9.80665                 # m/s2, the same in barrierflux and in flow
DARCY = 9.869233e-16 * 31556.952  # m2 per mD times (s per year / kg per tonne)
CO2_MOLAR_MASS = 0.04400964       # kg/mol


@dataclass(frozen=True)
class Seal:
    """One seal and its two-phase model: the keyword arguments of
    sealflow.seal_flow that do not vary from case to case."""
    model: str = "brooks-corey"
    permeability: float = 0.1         # mD
    thickness: float = 30.0           # m
    porosity: float = 0.1
    temperature: float = 48.0         # degC
    salinity_ppm: float = 35000.0
    area: float = 1.0e4               # m2, the 100 m x 100 m column
    residual_brine: float = 0.3
    residual_co2: float = 0.1
    entry_pressure: float = 0.5       # MPa
    parameters: dict = field(default_factory=dict)

    def keywords(self):
        return dict(seal_permeability=self.permeability, seal_thickness=self.thickness,
                    seal_temperature=self.temperature, cell_area=self.area, salinity_ppm=self.salinity_ppm,
                    residual_brine_saturation=self.residual_brine, residual_co2_saturation=self.residual_co2,
                    entry_pressure=self.entry_pressure, model=self.model, **self.parameters)


# The four models with the parameters of examples/scenario.toml (bc_lambda
# and bubbling_pressure at values inside the scenario's ranges).
MODEL_PARAMETERS = {
    "purcell": dict(purcell_lambda=2.0),
    "brooks-corey": dict(bc_lambda=2.0, bubbling_pressure=0.5),
    "van-genuchten": dict(vg_m=0.5, vg_alpha=2e-6, vg_beta=0.5, vg_gamma=1 / 3),
    "let": dict(let_wetting_l=2.5, let_wetting_e=2.0, let_wetting_t=1.5, let_nonwetting_l=2.0,
                let_nonwetting_e=4.0, let_nonwetting_t=1.5, let_ratio=0.5, let_pc_exponent=0.4),
}


def seal_for(model, **changes):
    return Seal(model=model, parameters=MODEL_PARAMETERS[model], **changes)


# --- the two-phase curves --------------------------------------------------

def effective_saturation(seal, co2_saturation):
    """Normalised brine saturation Se of barrierflux (residuals Swr, Snr)."""
    sw = 1.0 - np.asarray(co2_saturation, dtype=np.float64)
    swr, snr = seal.residual_brine, seal.residual_co2
    se = (sw - swr) / ((1.0 - swr) - snr)
    return np.where(swr >= sw, 0.0, np.where(sw > 1.0 - snr, 1.0, se))


def capillary_pressure(seal, se):
    """Pc(Se), MPa, floored at Se = 0.001 (the cap at the base pressure
    never binds at these pressures)."""
    p = seal.parameters
    sf = np.maximum(se, 0.001)
    with np.errstate(divide="ignore"):
        if seal.model == "van-genuchten":
            m = p["vg_m"]
            return (1.0 / p["vg_alpha"]) * (sf ** (-1.0 / m) - 1.0) ** (1.0 - m) * 1e-6
        scale, power = {
            "purcell": (seal.entry_pressure, 1.0 / p.get("purcell_lambda", 1.0)),
            "brooks-corey": (p.get("bubbling_pressure"), 1.0 / p.get("bc_lambda", 1.0)),
            "let": (seal.entry_pressure, p.get("let_pc_exponent")),
        }[seal.model]
        return np.where(se == 1.0, 0.0, scale / sf ** power)


def relative_permeabilities(seal, se):
    """(brine, CO2) relative permeabilities at Se."""
    p = seal.parameters
    if seal.model == "purcell":
        n = (2 + p["purcell_lambda"]) / p["purcell_lambda"]
        return se ** n, (1 - se) ** n
    if seal.model == "brooks-corey":
        lam = p["bc_lambda"]
        return se ** ((2 + 3 * lam) / lam), (1 - se) ** 2 * (1 - se ** ((2 + lam) / lam))
    if seal.model == "van-genuchten":
        m = p["vg_m"]
        return ((1 - (1 - se ** (1 / m)) ** m) ** 2 * se ** p["vg_beta"],
                (1 - se ** (1 / m)) ** (2 * m) * (1 - se) ** p["vg_gamma"])
    lw, ew, tw = p["let_wetting_l"], p["let_wetting_e"], p["let_wetting_t"]
    ln, en, tn = p["let_nonwetting_l"], p["let_nonwetting_e"], p["let_nonwetting_t"]
    return (se ** lw / (se ** lw + ew * (1 - se) ** tw),
            p["let_ratio"] * (1 - se) ** ln / ((1 - se) ** ln + en * se ** tn))


def saturation_table(seal, exact=(), rows=120):
    """Rows (CO2 saturation, krg, krog, Pc in MPa) of the seal's curves:
    `rows` saturations from 0 to 1 (denser near the residuals, where the
    curves bend), plus the saturations in `exact`, where a flow must read
    the curves without interpolation.  Pc jumps at the residual CO2
    saturation for the models with an entry value; the table takes the jump
    over 1e-3 of saturation."""
    swr, snr = seal.residual_brine, seal.residual_co2
    sg = np.concatenate([np.linspace(0, 1, rows + 1), np.linspace(snr, snr + 0.05, 26),
                         np.linspace(1 - swr - 0.05, 1 - swr, 26), [snr + 1e-3], list(exact)])
    sg = np.unique(np.round(sg, 12))
    # At Sg = Snr the normalised saturation can round to just above 1.
    se = np.clip(effective_saturation(seal, sg), 0.0, 1.0)
    krw, krn = relative_permeabilities(seal, se)
    return np.column_stack([sg, krn, krw, capillary_pressure(seal, se)])


# --- fluid properties as barrierflux uses them -----------------------------

@dataclass(frozen=True)
class Fluids:
    brine_density: float    # kg/m3
    brine_viscosity: float  # Pa s
    co2_density: float
    co2_viscosity: float


def _probe(seal, pressure, base_co2_saturation, delta=0.2):
    """Flows at a pressure difference of 0 and -2 delta about `pressure`,
    the mean pressure either way: Q(d) = (K rho / mu) (2 d 1e6 / L - rho g)
    for the phase that flows, with K = k A 9.869233e-16 31556.952."""
    kw = seal.keywords()
    kw.update(top_co2_saturation=0.0, base_co2_saturation=base_co2_saturation)
    flows = sealflow.seal_flow(top_pressure=np.array([pressure, pressure - delta]),
                               base_pressure=np.array([pressure, pressure + delta]), **kw)
    return flows


def _density_viscosity(seal, q0, q1, delta):
    slope = q1 - q0
    k = seal.permeability * seal.area * DARCY
    rho = -q0 / slope * 2 * delta * 1e6 / (seal.thickness * GRAVITY)
    return rho, k * rho * 2 * delta * 1e6 / (seal.thickness * slope)


def fluids(seal, brine_pressure, co2_pressure, delta=0.2):
    """Brine density and viscosity at `brine_pressure` and CO2 density and
    viscosity at `co2_pressure` (MPa), read back from barrierflux's own
    Darcy flows: brine alone (no CO2, Se = 1, krw = 1), and CO2 at the
    residual brine saturation (Se = 0: krw = 0, krn = 1, the base brine
    pressure clamped, the CO2 mean pressure (top + base) / 2).  Both probes
    use Brooks-Corey, whose krw(1) = 1 and krn(0) = 1 exactly."""
    probe = seal_for("brooks-corey", **{f: getattr(seal, f) for f in (
        "permeability", "thickness", "temperature", "salinity_ppm", "area", "residual_brine", "residual_co2",
        "entry_pressure")})
    brine = _probe(probe, brine_pressure, 0.0, delta).brine_flow
    co2 = _probe(probe, co2_pressure, 1.0 - probe.residual_brine, delta).co2_flow
    rho_b, mu_b = _density_viscosity(probe, *brine, delta)
    rho_c, mu_c = _density_viscosity(probe, *co2, delta)
    return Fluids(rho_b, mu_b, rho_c, mu_c)


def mean_pressures(seal, top_pressure, base_brine_pressure, base_co2_saturation):
    """The mean brine and CO2 pressures barrierflux evaluates properties at
    (top CO2 saturation 0, so the CO2 pressure at the top is the brine's)."""
    se = effective_saturation(seal, base_co2_saturation)
    pc = float(capillary_pressure(seal, se))
    return 0.5 * (top_pressure + base_brine_pressure), 0.5 * (top_pressure + base_brine_pressure + pc)


def flows(seal, top_pressure, base_brine_pressure, base_co2_saturation):
    """barrierflux's brine flow, CO2 flow and its dissolved part (t/yr) for
    a base brine pressure: the CO2 pressure at the base is the brine's plus
    the capillary pressure at the base saturation."""
    se = effective_saturation(seal, base_co2_saturation)
    pc = float(capillary_pressure(seal, se))
    result = sealflow.seal_flow(top_pressure=top_pressure, base_pressure=base_brine_pressure + pc,
                                base_co2_saturation=base_co2_saturation, top_co2_saturation=0.0,
                                **seal.keywords())
    dissolved = 0.0
    if result.brine_flow > 0 and base_co2_saturation > 1e-6:
        p_mid = 0.5 * (top_pressure + base_brine_pressure)
        dissolved = (sealflow.co2_solubility(p_mid, seal.temperature, sealflow.nacl_molality(seal.salinity_ppm))
                     * CO2_MOLAR_MASS * result.brine_flow)
    return result.brine_flow, result.co2_flow, dissolved


def two_point_flux(seal, kr, up_density, up_viscosity, mean_density, base_pressure, top_pressure):
    """Mass flow (t/yr) of one phase across the seal as a two-point flux
    weights it: mobility rho / mu of the upstream cell (the reservoir's),
    gravity with the mean of the two cells' densities.  barrierflux takes
    all three at the seal's mean pressure instead."""
    gradient = (base_pressure - top_pressure) * 1e6 / seal.thickness - mean_density * GRAVITY
    return seal.permeability * seal.area * DARCY * kr * up_density / up_viscosity * gradient


def upstream_flows(seal, top_pressure, base_brine_pressure, base_co2_saturation, properties):
    """(brine, free CO2) flows of the two-point flux with the properties of
    the reservoir and aquifer cells: properties(phase, cell, pressure) gives
    the (density, viscosity) of phase "brine" or "co2" in cell "reservoir"
    or "aquifer", whose phase pressure is `pressure` (MPa)."""
    se = effective_saturation(seal, base_co2_saturation)
    pc = float(capillary_pressure(seal, se))
    krw, krn = relative_permeabilities(seal, se)
    out = []
    for phase, kr, base in (("brine", krw, base_brine_pressure), ("co2", krn, base_brine_pressure + pc)):
        up_rho, up_mu = properties(phase, "reservoir", base)
        top_rho, _ = properties(phase, "aquifer", top_pressure)
        out.append(two_point_flux(seal, float(kr), up_rho, up_mu, 0.5 * (up_rho + top_rho), base, top_pressure))
    return tuple(out)
