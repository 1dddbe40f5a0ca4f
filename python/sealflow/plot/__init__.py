"""Figures of a study's results.

    python3 -m sealflow.plot [RESULTS] [--output DIR]

writes into DIR (default: RESULTS, itself by default Results):
  leakage.png     cumulative CO2 and brine leaked against time from t = 0 on a
                  log axis (a symmetric log axis around 0 for a phase whose
                  net flow is downward, or that leaks nothing): P10-P90 band, P50, mean with its 95% interval
                  (from its standard error), the 95% intervals of P10, P50
                  and P90 as error bars at eight times (where the driver
                  gives them: none where too few realizations bound a
                  percentile), a sample of realizations
  exceedance.png  probability that the cumulative leakage exceeds a threshold,
                  at the end and at earlier times, on log axes (a linear
                  probability axis for a single realization; a phase that
                  leaks nothing upward says so), with the thresholds of
                  exceedance.csv and their final probabilities
  sensitivity.png what drives the final cumulative CO2 (only when keys are
                  drawn): the measure the summary leads with first (delta,
                  with the level of an input without effect, or the raw
                  Sobol indices of a whole Saltelli design whose variance is
                  spread over the realizations), then delta, the Sobol
                  indices of log10 CO2 and of CO2 and the Spearman rank
                  correlations, each with its 95% interval, in the order of
                  the leading measure, a bar cut at the axis with its value
                  written there; below, the final CO2 of each realization
                  against the four strongest keys (log axes where the
                  values allow)
  exceedance_drivers.png  what makes each threshold's exceedance likely:
                  the distributions of the four keys that differ most
                  (Kolmogorov-Smirnov) between the realizations above the
                  threshold and the others
  convergence.png the running mean and P90 of the final cumulative CO2
                  against the number of realizations, in realization order,
                  each with its 95% interval: whether the study has settled
                  (a study with a target on the probability of a CO2
                  threshold shows that probability instead of the P90; the
                  target and what it reached in the title)
  maps.png        per-cell cumulative leakage at the end on a log colour scale,
                  with the injector (none for a run driven by reservoir
                  states): the mapped realization, the P50 and P90
                  over the realizations and the probability that a cell
                  leaks CO2 (cell_statistics.csv; an older driver's folder
                  has only the realization, a merged one no maps and gets
                  no maps.png).  A study placed in a CRS (maps.nc) has
                  its maps at the end in easting and northing (km): the
                  mean, P50 and P90 of each phase and the CO2-leak
                  probability, blank where the seal is inactive, with the
                  outlines of the seal grid, of its active area and of the
                  input maps (those run.json lists and rasterio reads)
                  and the injector placed in the CRS
  maps_over_time.png  of a placed study: the P90 of the cumulative CO2 and
                  brine per cell at up to five report times, the last among
                  them, each phase on one colour scale: how the leaking
                  area grows
  rare_event.png   of a subset-simulation study (run.sampling = "subset"), in
                  place of the figures above, which take the levels'
                  realizations together: the exceedance curve of the
                  quantity on log axes, level 0 (plain Monte Carlo) and each
                  further level told apart, each intermediate threshold's
                  probability with its 95% interval, the target threshold
                  and its probability marked; beside it the drawn keys
                  ranked by how far the event's realizations move from the
                  key's prior (Kolmogorov-Smirnov distance, median shift)
Each title names the scenario, its seed, the realizations and the time.
The command exits with 2 when the folder holds no whole results and with 1
when the figures cannot be written.

The functions return matplotlib Figures (no pyplot state), so they also show
in a notebook.

The package holds one module per figure family (base: what they share;
command: write_figures and the command line).
"""
from .base import PHASE_LABEL, describe
from .command import main, write_figures
from .convergence import (order_statistic_interval, running_exceedance, running_statistics, target_threshold,
                          wilson_interval, convergence_figure)
from .exceedance import exceedance_curve, exceedance_figure, exceedance_times
from .exceedance_drivers import exceedance_drivers_figure
from .leakage import leakage_figure
from .maps import maps_figure
from .rare_event import rare_event_figure
from .sensitivity import leading_measure, sensitivity_figure, top_percent_share
from .site_maps import crs_name, input_map_extents, site_maps_figure, site_maps_over_time_figure, site_times

# Helpers the report draws its comparison of two studies with.
from .exceedance import _thresholds  # noqa: F401

__all__ = [
    "write_figures", "main", "describe", "PHASE_LABEL",
    "leakage_figure", "exceedance_figure", "exceedance_curve", "exceedance_times", "exceedance_drivers_figure",
    "sensitivity_figure", "leading_measure", "top_percent_share",
    "convergence_figure", "running_statistics", "running_exceedance", "order_statistic_interval",
    "target_threshold", "wilson_interval",
    "maps_figure", "site_maps_figure", "site_maps_over_time_figure", "site_times", "input_map_extents", "crs_name",
    "rare_event_figure",
]
