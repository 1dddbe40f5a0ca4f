"""maps.png of a study on the model's own grid: the cumulative leakage per
seal cell and the probability that a cell leaks CO2.
"""
import numpy as np
from matplotlib import colormaps
from matplotlib.colors import Normalize
from matplotlib.figure import Figure

from .base import BELOW_SCALE, describe, PHASE_LABEL, _phase_norm
from .site_maps import site_maps_figure


def _map_panel(ax, grid, extent, norm, cmap, title, well):
    cmap = colormaps[cmap].copy()
    cmap.set_bad(BELOW_SCALE)
    # Cells with nothing (no upward leakage, or a probability of 0) in grey,
    # off the colour scale.
    shown = np.ma.masked_where(~(grid > 0), grid)
    image = ax.imshow(shown, origin="lower", extent=extent, norm=norm, cmap=cmap, interpolation="nearest")
    if well is not None:
        # An open marker: the cells under the injector, where leakage is
        # highest, stay visible through it.
        ax.plot(well[0] / 1000, well[1] / 1000, marker="^", markersize=11, markerfacecolor="none",
                markeredgecolor="cyan", markeredgewidth=1.6, linestyle="none")
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("x (km)")
    ax.set_ylabel("y (km)")
    ax.set_aspect("equal")
    return image


def maps_figure(study):
    """The per-cell maps, or None when the folder holds none.  One row per
    phase (the mapped realization, then P50 and P90 where present, sharing a
    colour scale), the CO2-leak probability at the end of the CO2 row; a
    single row when there is one map per phase.  A placed study's maps are
    site_maps_figure's, in its CRS.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure or None
        None when the folder holds no maps.
    """
    if study.placed:
        return site_maps_figure(study)
    maps = study.cell_maps
    if maps is None:
        return None
    x, y = maps["x"].to_numpy() / 1000, maps["y"].to_numpy() / 1000
    dx, dy = (x[1] - x[0] if x.size > 1 else 1.0), (y[1] - y[0] if y.size > 1 else 1.0)
    extent = (x[0] - dx / 2, x[-1] + dx / 2, y[0] - dy / 2, y[-1] + dy / 2)
    well = study.injector
    realization = maps.attrs.get("realization")
    rows = []  # per phase: [(variable, title)]
    for phase in ("brine", "co2"):
        panels = []
        if f"cumulative_{phase}_tonnes" in maps:
            panels.append((f"cumulative_{phase}_tonnes", f"{PHASE_LABEL[phase]}, realization {realization}"))
        for p in ("p50", "p90"):
            if f"{phase}_{p}_tonnes" in maps:
                panels.append((f"{phase}_{p}_tonnes",
                               f"{PHASE_LABEL[phase]}, {p.upper()} over {study.held_realizations} realizations"))
        if panels:
            rows.append((phase, panels))
    probability = "co2_leak_probability" in maps
    if not probability and all(len(panels) == 1 for _, panels in rows):
        rows = [(None, [(v, t, phase) for phase, panels in rows for v, t in panels])]
    else:
        rows = [(phase, [(v, t, phase) for v, t in panels]) for phase, panels in rows]
    columns = max(len(panels) for _, panels in rows) + (1 if probability else 0)
    fig = Figure(figsize=(4.4 * columns + 1.0, 4.1 * len(rows) + 1.2), layout="constrained")
    axes = fig.subplots(len(rows), columns, squeeze=False)
    for (phase, panels), line in zip(rows, axes):
        norms = {p: _phase_norm(maps, [v for v, _, q in panels if q == p]) for _, _, p in panels}
        for ax, (variable, title, p) in zip(line, panels):
            image = _map_panel(ax, maps[variable].to_numpy(), extent, norms[p], "magma_r", title, well)
            if phase is None:
                fig.colorbar(image, ax=ax, shrink=0.85, label=f"cumulative {PHASE_LABEL[p]} leaked per cell (t)")
        if phase is not None:
            fig.colorbar(image, ax=list(line[:len(panels)]), shrink=0.85,
                         label=f"cumulative {PHASE_LABEL[phase]} leaked per cell (t)")
        for ax in line[len(panels):]:
            ax.set_axis_off()
    if probability:
        ax = axes[-1, -1]
        ax.set_axis_on()
        image = _map_panel(ax, maps["co2_leak_probability"].to_numpy(), extent, Normalize(0, 1), "viridis",
                           f"probability that the cell leaks free CO$_2$\n({study.held_realizations} realizations)",
                           well)
        fig.colorbar(image, ax=ax, shrink=0.85, label="fraction of realizations")
    key = ("grey: no upward leakage (0 t or less)" + (" or a probability of 0" if probability else "")
           + ("; cyan triangle: injector" if well is not None else "")
           + ("; no injector marked: the base of the seal from reservoir states" if study.states_driven else ""))
    fig.suptitle(f"Cumulative leakage per seal cell at {study.end_time:g} years\n{describe(study)}\n{key}",
                 fontsize=12)
    return fig
