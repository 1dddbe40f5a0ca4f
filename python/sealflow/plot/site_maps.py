"""The maps of a study placed in a CRS (maps.nc): at the end (maps.png) and
over time (maps_over_time.png), in easting and northing, with the
outlines of the seal grid, its active area and the input maps.
"""
import re
from pathlib import Path

import numpy as np
from matplotlib import colormaps
from matplotlib.colors import ListedColormap, Normalize
from matplotlib.lines import Line2D
from matplotlib.patches import Patch, Rectangle
from matplotlib.ticker import MaxNLocator
from matplotlib.figure import Figure

from .base import BELOW_SCALE, describe, PHASE_LABEL, _phase_norm


SITE_STATISTICS = ("mean", "p50", "p90")  # the maps of each phase a placed study's figure draws
GRID_EDGE = dict(color="k", linewidth=1.1)
ACTIVE_EDGE = dict(colors="tab:blue", linewidths=1.0)
INPUT_EDGE = dict(edgecolor="0.35", linestyle="--", linewidth=0.9, facecolor="none")


def crs_name(wkt):
    """The name of a CRS to show.

    Parameters
    ----------
    wkt : str or None
        The CRS's WKT.

    Returns
    -------
    str
        Its name and EPSG code where the WKT gives them ("WGS 84 / UTM zone
        31N (EPSG:32631)"), else its first name, else "the study's CRS".
    """
    if not wkt:
        return "the study's CRS"
    name = re.match(r'\s*[A-Z_]+\[\s*"([^"]*)"', wkt)
    code = re.findall(r'(?:AUTHORITY|ID)\[\s*"EPSG"\s*,\s*"?(\d+)"?\s*\]\s*\]\s*$', wkt.strip())
    label = name.group(1) if name else "the study's CRS"
    return f"{label} (EPSG:{code[-1]})" if code else label


def _scenario_map_names(scenario):
    """The file names of the scenario's map values ({ map = "..." }), at any
    depth of its tables."""
    names = set()

    def walk(table):
        for key, value in table.items():
            if isinstance(value, dict):
                if key != "scale" and isinstance(value.get("map"), str):
                    names.add(Path(value["map"]).name)
                walk(value)
    walk(scenario or {})
    return names


def input_map_extents(study):
    """[(bounds, [file names])] of the input maps run.json lists (those the
    scenario gives as map values; every input file when it names none)
    that rasterio reads: (left, bottom, right, top) in the CRS, m, one entry
    per extent.  A file in another CRS than the study's or unreadable
    (moved, rasterio not installed, a CRS rasterio cannot read) is left
    out; returns (extents, the names left out).

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    extents : list of tuple
        [(bounds, [file names])], bounds (left, bottom, right, top) in the
        CRS (m).
    left_out : list of str
        The names of the files left out.
    """
    listed = [Path(f["file"]) for f in (study.manifest or {}).get("input_files") or []
              if isinstance(f, dict) and isinstance(f.get("file"), str)]
    wanted = _scenario_map_names(study.scenario)
    if wanted:
        listed = [f for f in listed if f.name in wanted]
    base = Path(((study.manifest or {}).get("scenario") or {}).get("file") or study.path).parent
    try:
        import rasterio
        from rasterio.crs import CRS
        from rasterio.errors import CRSError, RasterioError
    except ImportError:
        return [], [f.name for f in listed]
    try:
        study_crs = CRS.from_wkt(study.crs) if study.crs else None
    except CRSError:
        return [], [f.name for f in listed]
    extents, skipped = {}, []
    for file in listed:
        path = file if file.is_absolute() else base / file
        try:
            with rasterio.open(path) as src:
                same = study_crs is None or (src.crs is not None and src.crs == study_crs)
                bounds = tuple(float(b) for b in src.bounds)
        except (RasterioError, OSError):
            same = False
        if same:
            extents.setdefault(bounds, []).append(file.name)
        else:
            skipped.append(file.name)
    return list(extents.items()), skipped


def _outline_cells(ax, x, y, mask, **style):
    """The edge of the cells where `mask` holds against those where it does
    not, along the cell edges (the grid's own edge left to its outline);
    cells centred on the km coordinates x and y (rows north to south)."""
    dx, dy = x[1] - x[0], y[1] - y[0]
    padded = np.pad(mask.astype(float), 1, constant_values=1.0)
    xs = np.concatenate([[x[0] - dx], x, [x[-1] + dx]])
    ys = np.concatenate([[y[0] - dy], y, [y[-1] + dy]])
    # Upsampled three times per cell (nearest), the 0.5 level follows the
    # cell edges rather than cutting the corners between centres.
    fine = np.repeat(np.repeat(padded, 3, axis=0), 3, axis=1)
    fx = np.repeat(xs, 3) + np.tile([-dx / 3, 0.0, dx / 3], xs.size)
    fy = np.repeat(ys, 3) + np.tile([-dy / 3, 0.0, dy / 3], ys.size)
    return ax.contour(fx, fy, fine, levels=[0.5], **style)


def _site_panel(ax, grid, cmap, norm, frame, title):
    """One map of a placed study: inactive cells left blank, cells without
    leakage (0 t or less, or a probability of 0) grey, the others on the
    colour scale; the outlines of the grid, of its active area and of the
    input maps, and the injector."""
    x, y, extent, limits, inputs, well = frame
    active = np.isfinite(grid)
    ax.set_facecolor("white")
    ax.imshow(np.where(active, 1.0, np.nan), extent=extent, origin="upper", interpolation="nearest",
              cmap=ListedColormap([BELOW_SCALE]))
    cmap = colormaps[cmap].copy()
    cmap.set_bad((0, 0, 0, 0))
    image = ax.imshow(np.ma.masked_where(~(grid > 0), grid), extent=extent, origin="upper", norm=norm, cmap=cmap,
                      interpolation="nearest")
    for (left, bottom, right, top), _ in inputs:
        ax.add_patch(Rectangle((left / 1000, bottom / 1000), (right - left) / 1000, (top - bottom) / 1000,
                               **INPUT_EDGE))
    ax.add_patch(Rectangle((extent[0], extent[2]), extent[1] - extent[0], extent[3] - extent[2], fill=False,
                           **GRID_EDGE))
    if not active.all():
        _outline_cells(ax, x, y, active, **ACTIVE_EDGE)
    if well is not None:
        ax.plot(well[0] / 1000, well[1] / 1000, marker="^", markersize=11, markerfacecolor="none",
                markeredgecolor="cyan", markeredgewidth=1.6, linestyle="none")
    ax.set_xlim(limits[0], limits[1])
    ax.set_ylim(limits[2], limits[3])
    ax.set_aspect("equal")
    ax.set_title(title, fontsize=10)
    ax.set_xlabel("easting (km)")
    ax.set_ylabel("northing (km)")
    ax.ticklabel_format(useOffset=False, style="plain")
    for axis in (ax.xaxis, ax.yaxis):
        axis.set_major_locator(MaxNLocator(nbins=5, steps=[1, 2, 5, 10]))
    return image


def site_maps_figure(study, time=None):
    """The maps of a placed study (maps.nc) at `time` (years; default the
    end), in easting and northing of its CRS (km): per phase the mean, P50
    and P90 of the cumulative leakage on one log colour scale, the CO2-leak
    probability, and a key to the outlines (the seal grid, its active area,
    the extent of each input map rasterio reads) and the injector.  None
    for a study that is not placed.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).
    time : float, optional
        Years, one of the times of maps.nc (default: the end).

    Returns
    -------
    matplotlib.figure.Figure or None
        None for a study that is not placed.

    Raises
    ------
    ValueError
        When maps.nc has no maps at `time`.
    """
    maps = study.maps
    if maps is None:
        return None
    times = maps["time"].to_numpy()
    time = float(times[-1]) if time is None else float(time)
    if not np.isclose(times, time, rtol=0, atol=1e-9).any():
        raise ValueError(f"no maps at {time:g} years; maps.nc has them at {', '.join(f'{t:g}' for t in times)}")
    at = maps.sel(time=times[np.argmin(np.abs(times - time))])
    frame, skipped = _site_frame(study)
    x, y, _, _, inputs, well = frame
    dx = x[1] - x[0]
    n = study.held_realizations

    fig = Figure(figsize=(4.0 * (len(SITE_STATISTICS) + 1) + 1.6, 8.9), layout="constrained")
    axes = fig.subplots(2, len(SITE_STATISTICS) + 1, squeeze=False)
    for line, phase in zip(axes, ("brine", "co2")):
        variables = [f"{phase}_{s}" for s in SITE_STATISTICS]
        norm = _phase_norm(at, variables)
        for ax, variable, statistic in zip(line, variables, SITE_STATISTICS):
            name = "mean" if statistic == "mean" else f"{statistic.upper()} over {n} realizations"
            image = _site_panel(ax, at[variable].to_numpy(), "magma_r", norm, frame,
                                f"{PHASE_LABEL[phase]}, {name}")
        fig.colorbar(image, ax=list(line[:len(variables)]), shrink=0.85,
                     label=f"cumulative {PHASE_LABEL[phase]} leaked per cell by {time:g} years (t)")
    image = _site_panel(axes[1, -1], at["co2_leak_probability"].to_numpy(), "viridis", Normalize(0, 1), frame,
                        f"probability that the cell leaks free CO$_2$\n({n} realizations)")
    fig.colorbar(image, ax=axes[1, -1], shrink=0.85, label="fraction of realizations (1)")
    # The area-of-review outlines, of the last report time: on the
    # probability map and on the CO2 P90 map.
    outline_handles = []
    if np.isclose(time, float(times[-1]), rtol=0, atol=1e-9):
        features = study.outlines
        probability = [f for f in features if f["properties"]["quantity"] == "co2_leak_probability"]
        p90 = [f for f in features if f["properties"]["quantity"] == "co2_p90"]
        outline_handles = _draw_outlines(axes[1, -1], probability, "red")
        outline_handles += _draw_outlines(axes[1, SITE_STATISTICS.index("p90")], p90, "deepskyblue")

    key = axes[0, -1]
    key.set_axis_off()
    handles = [Patch(facecolor="none", edgecolor=GRID_EDGE["color"], linewidth=GRID_EDGE["linewidth"],
                     label=f"seal grid ({y.size} x {x.size} cells of {dx * 1000:g} m)"),
               Line2D([], [], color=ACTIVE_EDGE["colors"], linewidth=ACTIVE_EDGE["linewidths"],
                      label="edge of the active area (blank: inactive)"),
               Patch(facecolor=BELOW_SCALE, label="no upward leakage (0 t or less)\nor a probability of 0")]
    for _, names in inputs:
        handles.append(Patch(label="extent of " + _wrap_names(names), **INPUT_EDGE))
    if well is not None:
        handles.append(Line2D([], [], marker="^", markersize=11, markerfacecolor="none", markeredgecolor="cyan",
                              markeredgewidth=1.6, linestyle="none", label="injector"))
    handles += outline_handles
    key.legend(handles=handles, loc="center", fontsize=9, frameon=False, title="key", title_fontsize=10)
    notes = []
    if skipped:
        notes.append(f"not drawn (missing, not readable with rasterio or in another CRS): {', '.join(skipped)}")
    if study.states_driven:
        notes.append("no injector marked: the base of the seal from reservoir states")
    if notes:
        key.text(0.5, 0.02, "\n".join(notes), transform=key.transAxes, ha="center", va="bottom", fontsize=8,
                 color="0.3", wrap=True)
    fig.suptitle(f"Cumulative leakage per seal cell at {time:g} years, in {crs_name(study.crs)}\n"
                 f"{describe(study)}", fontsize=12)
    return fig


TIME_COLUMNS = 5  # report times the maps over time show at most
OUTLINE_STYLES = (":", "--", "-", "-.")  # the outlines' levels, lowest first


def _draw_outlines(ax, features, colour):
    """The outlines (GeoJSON features in the study's CRS, m) on `ax` (km)
    in `colour`, one line style per feature; their legend handles."""
    handles = []
    for feature, style in zip(features, OUTLINE_STYLES * 3):
        for polygon in feature["geometry"]["coordinates"]:
            for ring in polygon:
                ring = np.asarray(ring, dtype=np.float64) / 1000
                ax.plot(ring[:, 0], ring[:, 1], color=colour, linestyle=style, linewidth=1.6)
        properties = feature["properties"]
        what = ("P(leak) > " if properties["quantity"] == "co2_leak_probability" else "CO$_2$ P90 > ")
        unit = "" if properties["quantity"] == "co2_leak_probability" else " t"
        handles.append(Line2D([], [], color=colour, linestyle=style, linewidth=1.6,
                              label=f"outline: {what}{properties['level']:g}{unit}"))
    return handles


def _site_frame(study):
    """(x, y, extent, limits, input extents, injector, left-out names) of a
    placed study's maps: cell centres and the grid's extent in km, the axis
    limits that take in the input maps."""
    maps = study.maps
    x, y = maps["x"].to_numpy() / 1000, maps["y"].to_numpy() / 1000
    dx, dy = x[1] - x[0], y[0] - y[1]
    extent = (x[0] - dx / 2, x[-1] + dx / 2, y[-1] - dy / 2, y[0] + dy / 2)
    inputs, skipped = input_map_extents(study)
    edges = [extent] + [(l / 1000, r / 1000, b / 1000, t / 1000) for (l, b, r, t), _ in inputs]
    pad = 0.03 * (extent[1] - extent[0])
    limits = (min(e[0] for e in edges) - pad, max(e[1] for e in edges) + pad,
              min(e[2] for e in edges) - pad, max(e[3] for e in edges) + pad)
    return (x, y, extent, limits, inputs, study.injector), skipped


def site_times(times, count=TIME_COLUMNS):
    """The report times the maps over time show.

    Parameters
    ----------
    times : array_like
        The report times (years), ascending.
    count : int, default 5
        At most how many.

    Returns
    -------
    list of float
        At most `count` of the times, spread evenly, the last among them.
    """
    times = np.asarray(times, dtype=np.float64)
    if times.size <= count:
        return times.tolist()
    return times[np.unique(np.round(np.linspace(0, times.size - 1, count)).astype(int))].tolist()


def site_maps_over_time_figure(study):
    """The P90 of the cumulative CO2 and brine of a placed study at up to
    five of its report times (the last among them), each phase on one log
    colour scale over the times, in easting and northing of its CRS (km),
    with the outlines of site_maps_figure: how the leaking area grows.
    None for a study that is not placed or with a single report time.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure or None
        None for a study that is not placed or with a single report time.
    """
    maps = study.maps
    if maps is None or maps.sizes["time"] < 2:
        return None
    times = site_times(maps["time"].to_numpy())
    frame, _ = _site_frame(study)
    fig = Figure(figsize=(3.2 * len(times) + 1.5, 7.8), layout="constrained")
    axes = fig.subplots(2, len(times), squeeze=False)
    for line, phase in zip(axes, ("co2", "brine")):
        variable = f"{phase}_p90"
        norm = _phase_norm(maps.sel(time=times), [variable])
        for ax, t in zip(line, times):
            image = _site_panel(ax, maps[variable].sel(time=t).to_numpy(), "magma_r", norm, frame,
                                f"{PHASE_LABEL[phase]} P90, {t:g} years")
        fig.colorbar(image, ax=list(line), shrink=0.85,
                     label=f"cumulative {PHASE_LABEL[phase]} leaked per cell (t)")
    fig.suptitle(f"P90 over {study.held_realizations} realizations of the leakage per seal cell, in "
                 f"{crs_name(study.crs)}\n{describe(study)}\ngrey: no upward leakage; blank: inactive; "
                 f"black: the seal grid; dashed: the input maps"
                 + ("; cyan triangle: injector" if study.injector is not None else ""), fontsize=11)
    return fig


def _wrap_names(names, width=34):
    """File names joined by commas, a new line before the text passes `width`."""
    lines, line = [], ""
    for name in names:
        piece = name if not line else f"{line}, {name}"
        if len(piece) > width and line:
            lines.append(line + ",")
            line = name
        else:
            line = piece
    return "\n".join(lines + [line])
