"""The results folder of a study, read into pandas and xarray.

A folder written by `sealhost run` (or `sealhost merge`) holds:
  timeseries.csv       per realization and time: flows and cumulative leakage
  timeseries.nc        the same as CF NetCDF-4 over (realization, time),
                       chunked along the realizations: written instead of
                       (or beside) the CSV for large studies, opened lazily
  statistics.csv       per time: mean, P10, P50, P90 of the cumulative leakage,
                       the standard error of the mean and distribution-free
                       95% intervals of the percentiles (nan where too few
                       realizations bound them)
  brine_map.csv        per cell, cumulative leakage of one realization (runs only)
  cell_statistics.csv  per cell, P50 and P90 over the realizations and the
                       probability that the cell leaks CO2 (runs only)
  samples.csv          per realization: the values drawn for the scenario's
                       uncertain keys and summaries of its random fields
  sensitivity.csv      per output, report time and drawn key: rank measures
                       (Spearman with its 95% interval, SRRC, PRCC), the rank
                       regression's R^2 and, from a whole Saltelli design,
                       first-order and total Sobol indices
  exceedance.csv       per report time and [thresholds] criterion: the
                       probability of exceeding it, with its Wilson interval
  scenario.toml        the scenario as run, every key
  maps.nc              of a study placed in a CRS ([site] crs): per cell at
                       each report time, the mean, P10, P50 and P90 of the
                       cumulative CO2 and brine and the probability that the
                       cell leaks CO2, over (time, y, x) in the CRS (CF-1.8);
                       maps/<variable>.tif holds the last time as GeoTIFF
  run.json             the manifest: what was run, by which driver, whether
                       it finished, how many time steps and which
                       realizations the files hold and (from newer drivers)
                       the SHA-256 digest of each result file
The driver builds the folder as Results.partial/Results and puts it in place
only when it is complete, so a folder is read only when its manifest says
it is complete, and never from inside Results.partial.  Only whole
results are read: each file must have the digest the manifest gives it,
and the rows must be the ones the manifest describes (every held
realization at every time step, one statistics row per step, a number
wherever the driver writes one), so a file cut short or edited is refused
rather than read as a shorter study.  Folders of older drivers (no
manifest, no intervals, no cell statistics) still read, with None for what
they lack, after the same checks of their rows against each other.
"""
import hashlib
import json
import re
import tomllib
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import xarray as xr

from .cells import GRID_SIDE

SERIES_COLUMNS = ("realization", "time_years", "brine_flow_tonnes_per_year", "co2_flow_tonnes_per_year",
                  "cumulative_brine_tonnes", "cumulative_co2_tonnes")
STATISTICS_COLUMNS = ("time_years", "realizations") + tuple(f"{phase}_mean_tonnes" for phase in ("co2", "brine"))
MAP_COLUMNS = ("cell", "column", "row", "x_m", "y_m")
BRINE_MAP_COLUMNS = ("cumulative_brine_tonnes", "cumulative_co2_tonnes")
CELL_STATISTICS_COLUMNS = ("brine_p50_tonnes", "brine_p90_tonnes", "co2_p50_tonnes", "co2_p90_tonnes",
                           "co2_leak_probability")
PHASES = ("co2", "brine")
# The files read, each checked against its digest in run.json.
RESULT_FILES = ("timeseries.csv", "timeseries.nc", "statistics.csv", "brine_map.csv", "cell_statistics.csv", "samples.csv",
                "sensitivity.csv", "exceedance.csv", "scenario.toml", "maps.nc")
# The variables of maps.nc, each over (time, y, x), with their units.
SITE_MAP_VARIABLES = {**{f"{phase}_{s}": "t" for phase in ("brine", "co2") for s in ("mean", "p10", "p50", "p90")},
                      "co2_leak_probability": "1"}
SENSITIVITY_COLUMNS = ("output", "time_years", "input", "measure", "value", "low", "high")
EXCEEDANCE_COLUMNS = ("time_years", "quantity", "criterion", "threshold_tonnes", "exceeding", "realizations",
                      "probability", "low", "high")
# Columns of samples.csv that are not floating-point numbers.
SAMPLE_INTEGERS = ("realization", "states_index", "level", "chain")
SAMPLE_STRINGS = ("states_file",)
# Keys that take a name: drawn by a choice, their column holds the names,
# here in the order of the numbers the rank measures use for them.
SAMPLE_NAMED_KEYS = {"two_phase.model": ("purcell", "brooks-corey", "van-genuchten", "let"),
                     "permeability.fractured": ("false", "true"),
                     "stress.dilation_model": ("none", "shear", "exponential")}
# The percentiles a study reports unless its run.percentiles says otherwise.
DEFAULT_PERCENTILES = ("p10", "p50", "p90")
# The variables of timeseries.nc, each over (realization, time), with their
# units: the columns of timeseries.csv after time_years.
SERIES_VARIABLES = {"brine_flow_tonnes_per_year": "t/year", "co2_flow_tonnes_per_year": "t/year",
                    "cumulative_brine_tonnes": "t", "cumulative_co2_tonnes": "t"}
# A subset study's level and chain of each realization: the last columns
# of its timeseries.csv, variables over the realizations in timeseries.nc.
PLACE_VARIABLES = ("level", "chain")
# Realizations per dask chunk of timeseries.nc: each chunk of a variable
# about 64 MB at 100 steps.
SERIES_CHUNK = 1 << 16
DIGEST_PREFIX = "sha256:"
DIGEST_CHUNK = 1 << 20


def _read_csv(path, required, dtype=None):
    # round_trip: the driver writes the shortest text that reads back as the
    # same double, and this parser gives that double back.
    table = pd.read_csv(path, float_precision="round_trip", dtype=dtype)
    missing = [c for c in required if c not in table.columns]
    if missing:
        raise ValueError(f"{path}: no column {', '.join(missing)} (not a results file of sealhost?)")
    return table


class Study:
    """One study's results, as `read_results` and `run` return them.

    The properties below the attributes are read or built when first asked
    for.  From timeseries.nc the series is lazy (dask arrays, one chunk of
    realizations at a time): `final`, `percentile` and
    `exceedance_probability` read one time of every realization, never the
    whole series; `timeseries` is then built from it when first asked for
    (all of it in memory).

    Attributes
    ----------
    path : pathlib.Path
        The results folder.
    statistics : pandas.DataFrame
        statistics.csv, with its columns.
    brine_map : pandas.DataFrame or None
        brine_map.csv, None where the folder has none.
    cell_statistics : pandas.DataFrame or None
        cell_statistics.csv, None where the folder has none.
    sensitivity : pandas.DataFrame or None
        sensitivity.csv: the columns output, time_years, input (str, "" on
        the r_squared rows), measure, value, low, high (float64, nan where
        the driver leaves the cell empty); None where the folder has none.
    exceedance : pandas.DataFrame or None
        exceedance.csv: time_years, quantity, criterion, threshold_tonnes,
        exceeding and realizations (int64), probability, low, high; None
        where the folder has none.
    scenario : dict or None
        scenario.toml, None where the folder has none.
    manifest : dict or None
        run.json; None in an older driver's folder.
    log : str or None
        The driver's summary when run from Python.
    maps : xarray.Dataset or None
        maps.nc of a study placed in a CRS, over (time, y, x): brine_mean,
        brine_p10, brine_p50, brine_p90, co2_mean, co2_p10, co2_p50,
        co2_p90 (t, cumulative by each report time) and
        co2_leak_probability, x and y the cell centres in the CRS (m, rows
        from north to south), `crs` its grid mapping (and, with rioxarray
        installed, ``maps.rio.crs`` set); None for a study that is not
        placed.
    """

    def __init__(self, path, timeseries, statistics, brine_map=None, cell_statistics=None, scenario=None,
                 manifest=None, label=None, log=None, samples=None, sensitivity=None, exceedance=None, maps=None,
                 series=None):
        self.path = Path(path)
        self.maps = maps
        self._timeseries = timeseries
        self._series = series
        self.statistics = statistics
        self.brine_map = brine_map
        self.cell_statistics = cell_statistics
        self._samples = samples
        self.sensitivity = sensitivity
        self.exceedance = exceedance
        self.scenario = scenario
        self.manifest = manifest
        self.log = log
        self._label = label
        self._cumulative = {}

    @property
    def samples(self):
        """samples.csv as a DataFrame indexed by realization, or None (read,
        and checked against its digest, when first asked for in a study of
        timeseries.nc).

        One column per drawn scenario key (dotted names such as
        ``permeability.mean``, in the scenario's units) and per field
        summary (``mean_thickness``, ``mean_log10_permeability``,
        ``fracture_density``), all float64; ``states_index`` int64 and
        ``states_file`` str with an ensemble of states files."""
        if callable(self._samples):
            self._samples = self._samples()
        return self._samples

    @property
    def timeseries(self):
        """timeseries.csv as a DataFrame (built from timeseries.nc, whole in
        memory, where the folder has no CSV)."""
        if self._timeseries is None and self._series is not None:
            self._timeseries = _series_table(self._series)
        return self._timeseries

    @timeseries.setter
    def timeseries(self, table):
        self._timeseries = table

    @property
    def series(self):
        """The time series over (realization, time) as an xarray Dataset:
        the variables of timeseries.nc (the CSV's columns after
        time_years), and, of a subset study, its int variables level and
        chain over the realizations (the CSV's last columns)."""
        if self._series is None:
            self._series = _series_dataset(self._timeseries)
        return self._series

    def final(self, phase, time=None):
        """The cumulative leakage of every realization at one time, read
        from the series at that time only.

        Parameters
        ----------
        phase : {"co2", "brine"}
        time : float, optional
            Years, one of the study's times (default: the end).

        Returns
        -------
        numpy.ndarray
            Tonnes, float64, in realization order.
        """
        if phase not in PHASES:
            raise ValueError(f"phase must be 'co2' or 'brine', not {phase!r}")
        variable = self.series[f"cumulative_{phase}_tonnes"]
        step = variable.sizes["time"] - 1 if time is None else self._step(time)
        return np.asarray(variable.isel(time=step).values, dtype=np.float64)

    def percentile(self, phase, p, time=None):
        """A percentile of the cumulative leakage over the realizations, as
        statistics.csv computes it (linear between order statistics).

        Parameters
        ----------
        phase : {"co2", "brine"}
        p : float
            The percentile, 0 to 100.
        time : float, optional
            Years, one of the study's times (default: the end).

        Returns
        -------
        float
            Tonnes.
        """
        return float(np.percentile(self.final(phase, time), p))

    def exceedance_probability(self, phase, threshold, time=None):
        """The fraction of realizations whose cumulative leakage exceeds a
        threshold.

        Parameters
        ----------
        phase : {"co2", "brine"}
        threshold : float
            Tonnes.
        time : float, optional
            Years, one of the study's times (default: the end).

        Returns
        -------
        float
        """
        values = self.final(phase, time)
        return float(np.count_nonzero(values > threshold)) / values.size

    def _step(self, time):
        times = self.series["time"].values
        found = np.flatnonzero(np.isclose(times, time, rtol=0, atol=1e-9))
        if found.size == 0:
            raise ValueError(f"no time step at {time:g} years; the study has times {times[0]:g} to {times[-1]:g}")
        return int(found[0])

    def __repr__(self):
        return (f"<sealflow.Study {self.name!r}: {self.held_realizations} realizations, seed {self.seed}, "
                f"{self.end_time:g} years, in {self.path}>")

    @property
    def name(self):
        """The scenario's name: the one the run was asked with from Python,
        else the manifest's, else the results folder's."""
        if self._label:
            return self._label
        if self.manifest and (self.manifest.get("scenario") or {}).get("name"):
            name = self.manifest["scenario"]["name"]
            return Path(name).stem if name.endswith(".toml") else name
        folder = self.path.resolve()
        return f"the one in {folder.parent.name}/{folder.name}"

    @property
    def seed(self):
        if self.manifest and "seed" in self.manifest:
            return self.manifest["seed"]
        return ((self.scenario or {}).get("run") or {}).get("seed")

    @property
    def sampling(self):
        """The design of the draws: "random", "latin-hypercube", "sobol" or
        "saltelli" (run.json's sampling, else scenario.toml's
        run.sampling), or None for a folder that says neither (an older
        driver's, whose draws are random)."""
        sampling = (self.manifest or {}).get("sampling")
        if sampling is None:
            sampling = ((self.scenario or {}).get("run") or {}).get("sampling")
        return sampling

    @property
    def drawn_keys(self):
        """The scenario keys drawn per realization, in the scenario's order
        (the columns of `samples` before the field summaries); empty when
        the folder has no samples."""
        if self.samples is None:
            return []
        return [c for c in self.samples.columns if "." in c]

    def sample_unit(self, name):
        """The unit of a column of `samples`.

        Parameters
        ----------
        name : str
            The column, e.g. "permeability.mean".

        Returns
        -------
        str or None
            The unit run.json gives ("" for a number without one), or None where
            run.json does not say.
        """
        for column in (((self.manifest or {}).get("samples") or {}).get("columns") or []):
            if isinstance(column, dict) and column.get("name") == name:
                return column.get("unit")
        return None

    @property
    def realizations(self):
        """How many realizations the statistics are over: all those held,
        but of a Saltelli design its A and B rows (see `independent`)."""
        return int(self.statistics["realizations"].iloc[-1])

    @property
    def held_realizations(self):
        """How many realizations the folder holds (timeseries.csv)."""
        return int(self.timeseries["realization"].nunique())

    def independent(self, numbers):
        """Which realizations are independent draws, those the statistics and
        exceedance are over: all of them, but of a Saltelli design (run.json's
        "saltelli") the A and B rows, the first two of each base point's rows.

        Parameters
        ----------
        numbers : array_like of int
            Realization numbers.

        Returns
        -------
        numpy.ndarray of bool
            A mask in the shape of `numbers`.
        """
        return _independent(np.asarray(numbers), self.manifest)

    @property
    def stopped_at_target(self):
        """True for a study that stopped once its target error was met."""
        return bool(((self.manifest or {}).get("realizations") or {}).get("stopped_at_target", False))

    @property
    def target(self):
        """run.json's "target" of a study with run.target_relative_error
        (relative_error, of, reached, met), else None."""
        return (self.manifest or {}).get("target")

    @property
    def times(self):
        return self.statistics["time_years"].to_numpy()

    @property
    def end_time(self):
        return float(self.statistics["time_years"].iloc[-1])

    @property
    def total_realizations(self):
        """How many realizations the study has (run.realizations): more
        than `realizations` for a shard or a partial merge."""
        total = ((self.manifest or {}).get("realizations") or {}).get("total")
        if total is None:
            total = ((self.scenario or {}).get("run") or {}).get("realizations")
        return int(total) if total is not None else self.realizations

    @property
    def partial(self):
        """True for a merge that lacks some of the study's realizations."""
        return bool((self.manifest or {}).get("partial", False))

    def cumulative(self, phase):
        """Cumulative leakage of every realization at every time.

        Parameters
        ----------
        phase : {"co2", "brine"}

        Returns
        -------
        pandas.DataFrame
            Tonnes, indexed by time (years), one column per realization.
        """
        if phase not in PHASES:
            raise ValueError(f"phase must be 'co2' or 'brine', not {phase!r}")
        # The pivot of a large study takes a while, and every figure needs
        # it: kept once per phase, each caller given its own copy.
        source = self._timeseries if self._timeseries is not None else self._series
        cached = self._cumulative.get(phase)
        if cached is None or cached[0] is not source:
            if self._timeseries is None:
                # From timeseries.nc: one variable, transposed, without the
                # rows of the CSV.
                variable = self.series[f"cumulative_{phase}_tonnes"]
                table = pd.DataFrame(np.asarray(variable.values, dtype=np.float64).T,
                                     index=pd.Index(self.series["time"].values, name="time_years"),
                                     columns=pd.Index(self.series["realization"].values, name="realization"))
            else:
                table = self._timeseries.pivot(index="time_years", columns="realization",
                                               values=f"cumulative_{phase}_tonnes")
            cached = (source, table)
            self._cumulative[phase] = cached
        return cached[1].copy()

    def at(self, time):
        """The statistics row at one of the study's times.

        Parameters
        ----------
        time : float
            Years.

        Returns
        -------
        pandas.Series
            The row of statistics.csv.

        Raises
        ------
        ValueError
            When `time` is not one of the study's times.
        """
        rows = self.statistics[np.isclose(self.statistics["time_years"], time, rtol=0, atol=1e-9)]
        if rows.empty:
            raise ValueError(f"no statistics at {time:g} years; the study has times {self.times[0]:g} to "
                             f"{self.end_time:g} in {self.times.size} steps")
        return rows.iloc[0]

    def interval(self, phase, statistic, time):
        """A statistic of the cumulative leakage with its 95% interval.

        Parameters
        ----------
        phase : {"co2", "brine"}
        statistic : str
            "mean" or one of `percentiles`.
        time : float
            Years, one of the study's times.

        Returns
        -------
        tuple
            (value, low, high) in tonnes: the mean's normal interval from its
            standard error, a percentile's from the statistics' columns, or
            (value, None, None) where the statistics have none.
        """
        if phase not in PHASES:
            raise ValueError(f"no phase {phase!r} in the statistics; they have {', '.join(map(repr, PHASES))}")
        statistics = ("mean",) + self.percentiles
        if statistic not in statistics:
            raise ValueError(f"no statistic {statistic!r} in the statistics; they have "
                             f"{', '.join(map(repr, statistics))}")
        row = self.at(time)
        value = float(row[f"{phase}_{statistic}_tonnes"])
        if statistic == "mean":
            stderr = row.get(f"{phase}_mean_stderr_tonnes")
            if stderr is None or pd.isna(stderr):
                return value, None, None
            return value, value - 1.959963984540054 * stderr, value + 1.959963984540054 * stderr
        low, high = row.get(f"{phase}_{statistic}_ci95_low_tonnes"), row.get(f"{phase}_{statistic}_ci95_high_tonnes")
        if low is None or high is None or pd.isna(low) or pd.isna(high):
            return value, None, None
        return value, float(low), float(high)

    @property
    def percentiles(self):
        """The percentiles the statistics report, ascending: ("p10", "p50",
        "p90") unless the scenario's run.percentiles chose others."""
        found = [m.group(1) for c in self.statistics.columns
                 if (m := re.fullmatch(r"co2_(p[0-9.]+)_tonnes", c))]
        return tuple(sorted(found, key=lambda name: float(name[1:])))

    @property
    def band(self):
        """(lowest, middle, highest) of the percentiles: the band and the
        line the figures draw (the middle is "p50" where it is reported)."""
        names = self.percentiles
        if not names:
            raise ValueError("the statistics report no percentiles")
        middle = "p50" if "p50" in names else names[len(names) // 2]
        return names[0], middle, names[-1]

    @property
    def states_driven(self):
        """True when reservoir states (scenario.toml's reservoir.states)
        gave the base of the seal, and the [injector] keys were not used."""
        return bool(((self.scenario or {}).get("reservoir") or {}).get("states"))

    @property
    def injector(self):
        """(x, y) of the injector in m, from scenario.toml (in the CRS for a
        placed study, else from the grid's corner), or None (also for
        a run driven by reservoir states, which name no well, where the
        [injector] keys scenario.toml still lists were not used)."""
        if self.states_driven:
            return None
        injector = (self.scenario or {}).get("injector") or {}
        if isinstance(injector.get("x"), (int, float)) and isinstance(injector.get("y"), (int, float)):
            return float(injector["x"]), float(injector["y"])
        return None

    @property
    def placed(self):
        """True for a study placed in a CRS (a folder with maps.nc)."""
        return self.maps is not None

    @property
    def outlines(self):
        """The area-of-review outlines of a placed study (outlines.geojson,
        in its CRS) as a list of GeoJSON features (dicts), each with its
        properties (quantity, level, time_years, date, cells, area_m2) and a
        MultiPolygon; [] when the folder has none."""
        path = self.path / "outlines.geojson"
        if not path.is_file():
            return []
        with open(path, encoding="utf-8") as f:
            return json.load(f).get("features", [])

    @property
    def crs(self):
        """The WKT of the study's CRS (maps.nc's crs variable's crs_wkt,
        else its spatial_ref), or None for a study that is not placed."""
        if self.maps is None or "crs" not in self.maps.variables:
            return None
        attrs = self.maps["crs"].attrs
        return attrs.get("crs_wkt") or attrs.get("spatial_ref")

    @property
    def cell_maps(self):
        """The per-cell results as an xarray Dataset over (y, x), the cell
        centres in m: cumulative_brine_tonnes and cumulative_co2_tonnes of
        the mapped realization (attribute `realization`) and, where the
        driver wrote them, the percentile and CO2-leak-probability maps.
        None when the folder holds no per-cell results."""
        tables = [t for t in (self.brine_map, self.cell_statistics) if t is not None]
        if not tables:
            return None
        first = tables[0].sort_values("cell")
        x = first["x_m"].to_numpy(dtype=np.float64)[:GRID_SIDE]
        y = first["y_m"].to_numpy(dtype=np.float64)[::GRID_SIDE]
        variables = {}
        for table in tables:
            rows, columns = table["row"].to_numpy(), table["column"].to_numpy()
            for name in table.columns:
                if name in MAP_COLUMNS or name == "realization":
                    continue
                grid = np.full((GRID_SIDE, GRID_SIDE), np.nan)
                grid[rows, columns] = table[name].to_numpy()
                variables[name] = (("y", "x"), grid)
        attrs = {"end_time_years": self.end_time}
        if self.brine_map is not None and "realization" in self.brine_map.columns:
            attrs["realization"] = int(self.brine_map["realization"].iloc[0])
        return xr.Dataset(variables, coords={"x": ("x", x, {"units": "m"}), "y": ("y", y, {"units": "m"})},
                          attrs=attrs)


STAGING_SUFFIX = ".partial"  # "Results" is built in "Results.partial/Results"


def _series_table(series):
    """The rows of timeseries.csv from the Dataset of timeseries.nc."""
    realizations, times = series["realization"].values, series["time"].values
    table = {"realization": np.repeat(realizations.astype(np.int64), times.size),
             "time_years": np.tile(times.astype(np.float64), realizations.size)}
    for name in SERIES_VARIABLES:
        table[name] = np.asarray(series[name].values, dtype=np.float64).ravel()
    for name in PLACE_VARIABLES:
        if name in series.data_vars:
            table[name] = np.repeat(np.asarray(series[name].values, dtype=np.int64), times.size)
    return pd.DataFrame(table)


def _series_dataset(timeseries):
    """The Dataset over (realization, time) of the rows of timeseries.csv."""
    ordered = timeseries.sort_values(["realization", "time_years"], kind="stable")
    realizations = np.unique(ordered["realization"].to_numpy())
    times = ordered["time_years"].to_numpy(dtype=np.float64)[:len(ordered) // max(realizations.size, 1)]
    shape = (realizations.size, times.size)
    variables = {name: (("realization", "time"), ordered[name].to_numpy(dtype=np.float64).reshape(shape),
                        {"units": units}) for name, units in SERIES_VARIABLES.items()}
    for name in PLACE_VARIABLES:
        if name in ordered.columns:
            variables[name] = ("realization", ordered[name].to_numpy(dtype=np.int64)[::max(times.size, 1)])
    return xr.Dataset(variables, coords={"realization": realizations, "time": ("time", times, {"units": "year"})})


def _open_series(folder, statistics, manifest):
    """timeseries.nc of `folder` as a lazy xarray Dataset (dask chunks of
    SERIES_CHUNK realizations); ValueError naming the file when it is not
    the series of this study: a variable, dimension or unit the driver
    writes missing, other times than statistics.csv's, other realizations
    than run.json lists."""
    path = folder / "timeseries.nc"
    try:
        series = xr.open_dataset(path, engine="netcdf4", decode_times=False, chunks={"realization": SERIES_CHUNK})
    except (OSError, ValueError, RuntimeError) as e:
        raise _damaged(path, f"not a readable NetCDF file ({e})") from None
    missing = [v for v in SERIES_VARIABLES if v not in series.data_vars]
    if missing:
        raise ValueError(f"{path}: no variable {', '.join(missing)} (not a time series of sealhost?)")
    for name, units in SERIES_VARIABLES.items():
        if series[name].dims != ("realization", "time"):
            raise ValueError(f"{path}: {name} is over ({', '.join(series[name].dims)}), not (realization, time)")
        if series[name].attrs.get("units") != units:
            raise ValueError(f"{path}: {name} has units {series[name].attrs.get('units')!r}, not {units!r}")
    for name in PLACE_VARIABLES:
        if name in series.data_vars and (series[name].dims != ("realization",)
                                         or not np.issubdtype(series[name].dtype, np.integer)):
            raise ValueError(f"{path}: {name} is not an integer over (realization)")
    times = series["time"].values
    known = statistics["time_years"].to_numpy(dtype=np.float64)
    if times.shape != known.shape or not np.array_equal(times, known):
        raise _damaged(path, f"{times.size} times, not the {known.size} time steps of statistics.csv")
    numbers = series["realization"].values
    expected = _realizations_held(folder, manifest)
    if expected is not None and not np.array_equal(numbers, expected):
        raise _damaged(path, f"{numbers.size} realizations, not the {expected.size} that run.json lists")
    counts = statistics["realizations"].to_numpy(dtype=np.float64)
    if not (counts == numbers.size).all():
        raise _damaged(folder / "statistics.csv", f"its realizations column reads {counts[0]:g}, but "
                                                  f"timeseries.nc holds {numbers.size} realizations")
    return series


def _refuse_staging(folder):
    """ValueError when `folder` is the staging root of a run ("X.partial")
    or the results being built in it ("X.partial/X"): a run in progress or
    a stopped one, not results."""
    resolved = folder.resolve()
    if resolved.parent.name == resolved.name + STAGING_SUFFIX:
        root = resolved.parent
    elif resolved.name.endswith(STAGING_SUFFIX) and (resolved / resolved.name[:-len(STAGING_SUFFIX)]).is_dir():
        root = resolved
    else:
        return
    target = root.parent / root.name[:-len(STAGING_SUFFIX)]
    raise ValueError(f"{folder}: this is where a run builds its results ({root}), not a results folder: the run "
                     f"is in progress or was stopped; read {target} once it has finished, or continue a stopped "
                     f"run with `sealhost run ... --resume`")


def _read_manifest(folder):
    """run.json of `folder` as a dict (None when there is none); ValueError
    naming the folder when it is not a manifest of sealhost or says the run
    did not finish."""
    file = folder / "run.json"
    if not file.is_file():
        return None
    try:
        manifest = json.loads(file.read_text(encoding="utf-8"))
    except (json.JSONDecodeError, UnicodeDecodeError) as e:
        raise ValueError(f"{file}: not a readable manifest: {e}") from None
    if not isinstance(manifest, dict) or manifest.get("format") != "sealhost-run":
        raise ValueError(f"{file}: not a manifest of sealhost (no \"format\": \"sealhost-run\")")
    if manifest.get("complete") is not True:
        held = (manifest.get("realizations") or {}).get("held")
        raise ValueError(f"{folder}: its manifest says the run did not finish (\"complete\": false"
                         + (f", {held} realizations done" if held is not None else "")
                         + "); continue it with `sealhost run ... --resume` and read the folder it puts in place")
    return manifest


def _read_manifest_quietly(folder):
    """run.json as a dict, or None where it is missing or unreadable (the
    checks of _read_manifest then say why)."""
    try:
        manifest = json.loads((folder / "run.json").read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None
    return manifest if isinstance(manifest, dict) else None


def file_digest(path):
    """The SHA-256 digest of a file, read in chunks.

    Parameters
    ----------
    path : path-like
        The file.

    Returns
    -------
    str
        ``"sha256:<hex>"``.
    """
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(DIGEST_CHUNK):
            digest.update(chunk)
    return DIGEST_PREFIX + digest.hexdigest()


def _listed_digests(folder, manifest):
    """The manifest's {file name: digest} of the result files, or None for
    a manifest without them (an older driver's); ValueError when the list
    is not one the driver writes."""
    listed = (manifest or {}).get("result_files")
    if listed is None:
        return None
    if not isinstance(listed, dict) or not all(
            isinstance(d, str) and d.startswith(DIGEST_PREFIX) and len(d) == len(DIGEST_PREFIX) + 64
            for d in listed.values()):
        raise ValueError(f"{folder / 'run.json'}: \"result_files\" is not an object of file names and "
                         f"\"{DIGEST_PREFIX}<64 hex digits>\" digests")
    for name in listed:
        if not (folder / name).is_file():
            raise ValueError(f"{folder / name}: missing, but run.json lists it among the result files the run "
                             f"wrote: the folder is not whole")
    return listed


def _check_digest(folder, name, manifest, listed):
    """ValueError naming the file and both digests when `name` is not the
    file the run wrote: its digest from the manifest's result files, or
    (scenario.toml of a manifest without them) the scenario's digest."""
    path = folder / name
    if listed is not None:
        if name not in listed:
            raise ValueError(f"{path}: not among the result files run.json lists ({', '.join(sorted(listed))}): "
                             f"not written by the run")
        expected = listed[name]
    elif name == "scenario.toml" and manifest is not None:
        expected = (manifest.get("scenario") or {}).get("digest")
        if not isinstance(expected, str) or not expected.startswith(DIGEST_PREFIX):
            return
    else:
        return
    actual = file_digest(path)
    if actual != expected:
        raise ValueError(f"{path}: its digest is {actual}, but run.json gives {expected}: the file was changed "
                         f"or cut after the run wrote it")


def _damaged(path, what):
    return ValueError(f"{path}: {what}: the file is cut short or damaged, not as the run wrote it")


def _check_numbers(path, table, columns):
    """ValueError naming the file, the column and the line of the first nan
    in `columns`, where the driver always writes a number."""
    for column in columns:
        values = pd.to_numeric(table[column], errors="coerce")
        bad = np.flatnonzero(values.isna().to_numpy())
        if bad.size:
            raise _damaged(path, f"no number in {column} on line {bad[0] + 2} ({bad.size} row"
                                 f"{'s' if bad.size > 1 else ''} without one)")


def _realizations_held(folder, manifest):
    """The realization numbers the manifest says the folder holds, or None."""
    ranges = ((manifest or {}).get("realizations") or {}).get("ranges")
    if not isinstance(ranges, list):
        return None
    try:
        return np.concatenate([np.arange(int(a), int(b) + 1) for a, b in ranges]) if ranges else np.arange(0)
    except (TypeError, ValueError):
        raise ValueError(f"{folder / 'run.json'}: \"realizations\".\"ranges\" is not a list of [first, last]"
                         ) from None


def _check_times(folder, statistics, manifest, scenario):
    """ValueError naming statistics.csv unless it has a number in every
    column the driver always fills and one row per time step up to the
    study's end (run.json's, or scenario.toml's for an older driver's
    folder); returns its times."""
    statistics_file = folder / "statistics.csv"
    _check_numbers(statistics_file, statistics, STATISTICS_COLUMNS)
    times = statistics["time_years"].to_numpy(dtype=np.float64)
    if times.size == 0:
        raise _damaged(statistics_file, "no rows")
    if not (np.diff(times) > 0).all():
        raise _damaged(statistics_file, "its times do not increase from row to row")
    steps = (manifest or {}).get("time_steps")
    if isinstance(steps, int) and times.size != steps:
        raise _damaged(statistics_file, f"{times.size} rows, but run.json says the study has {steps} time steps")
    duration = (manifest or {}).get("duration_years")
    source = "run.json"
    if not isinstance(duration, (int, float)):
        duration, source = ((scenario or {}).get("run") or {}).get("duration"), "scenario.toml"
    if isinstance(duration, (int, float)) and not np.isclose(times[-1], duration, rtol=1e-12, atol=1e-9):
        raise _damaged(statistics_file, f"its last time is {times[-1]:g} years, but {source} says the study "
                                        f"runs {duration:g} years")
    return times


def _check_seed(folder, manifest, scenario):
    """ValueError when run.json's seed is not the seed of scenario.toml,
    whose bytes its digest has checked: run.json edited after the run."""
    said = (manifest or {}).get("seed")
    ran = ((scenario or {}).get("run") or {}).get("seed")
    if said is not None and ran is not None and said != ran:
        raise ValueError(f"{folder / 'run.json'}: its seed {said} is not the seed {ran} of the study in "
                         f"scenario.toml (the file its digest names): run.json edited after the run")


def _independent(numbers, manifest):
    """Mask of the independent draws among realization `numbers`."""
    saltelli = (manifest or {}).get("saltelli")
    if not isinstance(saltelli, dict) or not isinstance(saltelli.get("rows_per_base_point"), int):
        return np.ones(np.shape(numbers), dtype=bool)
    return (np.asarray(numbers) - 1) % saltelli["rows_per_base_point"] < 2


def _check_rows(folder, timeseries, statistics, manifest, scenario):
    """ValueError naming the file when the rows are not whole: the times of
    statistics.csv as _check_times has them, a number in every column of
    timeseries.csv, each held realization at each of those times in it,
    and the statistics over as many realizations.  The counts come from
    run.json, or for an older driver's folder from scenario.toml and the
    files themselves."""
    series_file, statistics_file = folder / "timeseries.csv", folder / "statistics.csv"
    times = _check_times(folder, statistics, manifest, scenario)
    _check_numbers(series_file, timeseries, SERIES_COLUMNS)
    expected = _realizations_held(folder, manifest)
    ordered = timeseries.sort_values(["realization", "time_years"], kind="stable")
    numbers = ordered["realization"].to_numpy()
    found = np.unique(numbers)
    if expected is None:
        expected = found
    elif not np.array_equal(found, expected):
        missing = np.setdiff1d(expected, found)
        what = (f"no rows of realization {', '.join(map(str, missing[:5]))}{' ...' if missing.size > 5 else ''}"
                if missing.size else f"realizations {', '.join(map(str, np.setdiff1d(found, expected)[:5]))} "
                                     f"that run.json does not list")
        raise _damaged(series_file, f"{what} (run.json lists {expected.size} realizations)")
    if len(ordered) != expected.size * times.size:
        raise _damaged(series_file, f"{len(ordered)} rows, but {expected.size} realizations at {times.size} "
                                    f"times make {expected.size * times.size}")
    grid = ordered["time_years"].to_numpy(dtype=np.float64).reshape(expected.size, times.size)
    wrong = np.flatnonzero((grid != times).any(axis=1) | (numbers.reshape(grid.shape) != expected[:, None]).any(axis=1))
    if wrong.size:
        raise _damaged(series_file, f"realization {expected[wrong[0]]} does not have one row at each time of "
                                    f"statistics.csv")
    counts = statistics["realizations"].to_numpy(dtype=np.float64)
    over = int(_independent(expected, manifest).sum())
    if not (counts == over).all():
        held = (f"{over} A and B rows of a Saltelli design among {expected.size} realizations" if over != expected.size
                else f"{expected.size} realizations")
        raise _damaged(statistics_file, f"its realizations column reads {counts[counts != over][0]:g}, "
                                        f"but timeseries.csv holds {held}")


def _check_cells(path, table, columns):
    """ValueError naming the file unless it has one row per cell, of numbers
    or, for a cell the study does not model (inactive), with every value
    empty."""
    _check_numbers(path, table, [c for c in columns if c in MAP_COLUMNS])
    values = [c for c in columns if c not in MAP_COLUMNS]
    empty = table[values].apply(pd.to_numeric, errors="coerce").isna().to_numpy()
    _check_numbers(path, table[~empty.all(axis=1)], values)
    cells = np.sort(table["cell"].to_numpy())
    if cells.size != GRID_SIDE * GRID_SIDE or not np.array_equal(cells, np.arange(GRID_SIDE * GRID_SIDE)):
        raise _damaged(path, f"{len(table)} rows, but the seal grid has {GRID_SIDE * GRID_SIDE} cells, one row each")


def _read_samples(folder, held):
    """samples.csv indexed by realization, one row per held realization."""
    path = folder / "samples.csv"
    header = path.read_text(encoding="utf-8").split("\n", 1)[0].split(",")
    if not header or header[0] != "realization":
        raise ValueError(f"{path}: its first column is {header[0]!r}, not realization (not a samples table of "
                         f"sealhost?)")
    strings = SAMPLE_STRINGS + tuple(SAMPLE_NAMED_KEYS)
    dtype = {c: (np.int64 if c in SAMPLE_INTEGERS else str if c in strings else np.float64) for c in header}
    try:
        table = _read_csv(path, ("realization",), dtype=dtype)
    except ValueError as e:
        raise _damaged(path, f"not a table of numbers ({e})") from None
    numbers = [c for c in header if c not in strings]
    _check_numbers(path, table, numbers)
    if not np.array_equal(np.sort(table["realization"].to_numpy()), held):
        raise _damaged(path, f"{len(table)} rows of realizations, not the {held.size} that timeseries.csv holds")
    return table.set_index("realization")


def _read_table(folder, name, columns, dtype):
    path = folder / name
    try:
        return _read_csv(path, columns, dtype=dtype)
    except ValueError as e:
        if str(e).startswith(str(path)):
            raise
        raise _damaged(path, f"not a table of numbers where it needs them ({e})") from None


def _times_in_years(path, maps):
    """maps with `time` in the study's years, as statistics.csv has them,
    and the report times' dates as coordinate `date`: the file's time is in
    days since run.start_date (CF), its years beside it."""
    if "years" not in maps.variables:
        return maps  # maps.nc of a driver before dates: time in years
    try:
        dates = xr.decode_cf(maps[["time"]])["time"].to_numpy()
    except (ValueError, TypeError, OverflowError) as e:
        raise _damaged(path, f"its time cannot be read as dates ({e})") from None
    years = maps["years"].to_numpy()
    attrs = {"units": "years", "long_name": "time since the start of injection (365.25-day years)"}
    return maps.drop_vars("years").assign_coords(time=("time", years, attrs), date=("time", dates))


def _read_site_maps(folder, statistics):
    """maps.nc of `folder` as an xarray Dataset in memory (the file closed),
    with its CRS given to rioxarray where that is installed; ValueError
    naming the file when it is not the maps of this study: no variable or
    dimension the driver writes, another grid than 100 x 100 cells, times
    that are not the study's, rows not from north to south, no CRS."""
    path = folder / "maps.nc"
    try:
        with xr.open_dataset(path, engine="netcdf4", decode_times=False) as opened:
            maps = opened.load()
    except (OSError, ValueError, RuntimeError) as e:
        raise _damaged(path, f"not a readable NetCDF file ({e})") from None
    missing = [v for v in SITE_MAP_VARIABLES if v not in maps.data_vars]
    if missing:
        raise ValueError(f"{path}: no variable {', '.join(missing)} (not the maps of sealhost?)")
    for name, units in SITE_MAP_VARIABLES.items():
        variable = maps[name]
        if variable.dims != ("time", "y", "x"):
            raise ValueError(f"{path}: {name} is over ({', '.join(variable.dims)}), not (time, y, x)")
        if variable.attrs.get("units") != units:
            raise ValueError(f"{path}: {name} has units {variable.attrs.get('units')!r}, not {units!r}")
    if maps.sizes["y"] != GRID_SIDE or maps.sizes["x"] != GRID_SIDE:
        raise _damaged(path, f"{maps.sizes['y']} x {maps.sizes['x']} cells, but the seal grid has "
                             f"{GRID_SIDE} x {GRID_SIDE}")
    maps = _times_in_years(path, maps)
    times = maps["time"].to_numpy()
    known = statistics["time_years"].to_numpy(dtype=np.float64)
    if times.size == 0 or not np.isclose(times[-1], known[-1], rtol=0, atol=1e-9) or not all(
            np.isclose(known, t, rtol=0, atol=1e-9).any() for t in times):
        raise _damaged(path, f"its times ({', '.join(f'{t:g}' for t in times)} years) are not report times of "
                             f"statistics.csv, ending at {known[-1]:g}")
    if not (np.diff(maps["y"].to_numpy()) < 0).all() or not (np.diff(maps["x"].to_numpy()) > 0).all():
        raise _damaged(path, "its x do not increase from west to east or its y do not decrease from north to south")
    attrs = maps["crs"].attrs if "crs" in maps.variables else {}
    wkt = attrs.get("crs_wkt") or attrs.get("spatial_ref")
    if not wkt:
        raise ValueError(f"{path}: no crs variable with crs_wkt or spatial_ref: the maps are not placed in a CRS")
    try:
        import rioxarray  # noqa: F401  (gives the Dataset its .rio accessor)
    except ImportError:
        return maps
    # rioxarray keeps the grid mapping in each variable's encoding, where
    # writers (to_raster, to_netcdf) put it back as the attribute; the
    # attribute left beside it makes them refuse to overwrite it.
    for variable in maps.data_vars.values():
        variable.attrs.pop("grid_mapping", None)
    return maps.set_coords("crs").rio.write_crs(wkt, grid_mapping_name="crs")


def read_results(path="Results", *, label=None, log=None):
    """The Study in a results folder.

    Warns when a later run is in progress or stopped beside the folder (the
    folder holds the earlier, complete results) and when a merge holds only
    part of the study.

    Parameters
    ----------
    path : str or path-like, default "Results"
        The results folder of `sealhost run` or `sealhost merge`.
    label : str, optional
        The study's name (Study.name) in the figures and the report; by
        default the one run.json gives, else the folder's.
    log : str, optional
        The driver's summary, kept as the Study's ``log``.

    Returns
    -------
    Study

    Raises
    ------
    FileNotFoundError
        When the folder holds no results (saying so when a run is building
        them beside it).
    ValueError
        When it is a run's staging folder, its manifest says the run did
        not finish, or a file is not one the driver writes or not whole:
        another digest than run.json gives it (naming both), a number
        missing, or other rows than the held realizations at every time
        step, or maps.nc not the maps of the study (its variables, grid,
        times or CRS).
    """
    folder = Path(path)
    _refuse_staging(folder)
    staging = folder.parent / (folder.name + STAGING_SUFFIX)
    listed_files = (_read_manifest_quietly(folder) or {}).get("result_files")
    netcdf = (folder / "timeseries.nc").is_file() or (isinstance(listed_files, dict) and "timeseries.nc" in listed_files)
    _require_results(folder, staging, netcdf)
    manifest = _read_manifest(folder)
    listed = _listed_digests(folder, manifest)
    present = [name for name in RESULT_FILES if (folder / name).is_file()]
    # A large study's samples are read when first asked for: its digest is
    # checked then.
    _check_digests(folder, manifest, listed, present, deferred=("samples.csv",) if netcdf else ())
    statistics = _read_csv(folder / "statistics.csv", STATISTICS_COLUMNS)
    series = timeseries = None
    if netcdf:
        series = _open_series(folder, statistics, manifest)
    else:
        timeseries = _read_csv(folder / "timeseries.csv", SERIES_COLUMNS)
    brine_map, cell_statistics = _read_cell_tables(folder, present)
    scenario = _read_scenario(folder) if "scenario.toml" in present else None
    _check_seed(folder, manifest, scenario)
    if timeseries is not None:
        _check_rows(folder, timeseries, statistics, manifest, scenario)
        held = np.unique(timeseries["realization"].to_numpy())
    else:
        _check_times(folder, statistics, manifest, scenario)
        held = series["realization"].values.astype(np.int64)
    samples = None
    if "samples.csv" in present and netcdf:
        def samples():
            _check_digest(folder, "samples.csv", manifest, listed)
            return _read_samples(folder, held)
    elif "samples.csv" in present:
        samples = _read_samples(folder, held)
    sensitivity, exceedance = _read_design_tables(folder, present)
    maps = _read_site_maps(folder, statistics) if "maps.nc" in present else None
    study = Study(folder, timeseries, statistics, brine_map, cell_statistics, scenario, manifest, label, log,
                  samples, sensitivity, exceedance, maps, series)
    _warn_of_what_is_beside(study, staging)
    return study


def _require_results(folder, staging, netcdf):
    """FileNotFoundError unless the folder holds the statistics and the time
    series, saying so when a run is building them beside it."""
    for name in ("statistics.csv", "timeseries.nc" if netcdf else "timeseries.csv"):
        if not (folder / name).is_file():
            busy = (f"; {staging} beside it holds a run in progress or a stopped one (`sealhost run ... --resume` "
                    f"continues it)" if staging.is_dir() else "")
            raise FileNotFoundError(f"no {name} in {folder}: not a results folder of `sealhost run`{busy}")


def _check_digests(folder, manifest, listed, present, *, deferred):
    """Checks the digest of each result file present but those deferred,
    and of the files beside them that GIS tools open (the GeoTIFFs, their
    styles, the outlines): each as the run wrote it."""
    for name in present:
        if name not in deferred:
            _check_digest(folder, name, manifest, listed)
    for name in sorted(listed or {}):
        if name not in RESULT_FILES and (name.startswith("maps/") or name.startswith("outlines")):
            _check_digest(folder, name, manifest, listed)


def _read_cell_tables(folder, present):
    """brine_map.csv and cell_statistics.csv, each checked to hold every
    cell once (None for a file not present)."""
    tables = []
    for name, columns in (("brine_map.csv", MAP_COLUMNS + BRINE_MAP_COLUMNS),
                          ("cell_statistics.csv", MAP_COLUMNS + CELL_STATISTICS_COLUMNS)):
        table = None
        if name in present:
            table = _read_csv(folder / name, columns)
            _check_cells(folder / name, table, columns)
        tables.append(table)
    return tables


def _read_scenario(folder):
    """The scenario.toml the run wrote, as a dict."""
    with open(folder / "scenario.toml", "rb") as f:
        try:
            return tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise ValueError(f"{folder / 'scenario.toml'}: {e}") from None


def _read_design_tables(folder, present):
    """sensitivity.csv and exceedance.csv with their columns' types (None for
    a file not present)."""
    sensitivity = exceedance = None
    if "sensitivity.csv" in present:
        sensitivity = _read_table(folder, "sensitivity.csv", SENSITIVITY_COLUMNS, {
            "output": str, "input": str, "measure": str, "time_years": np.float64, "value": np.float64,
            "low": np.float64, "high": np.float64})
        sensitivity["input"] = sensitivity["input"].fillna("")
    if "exceedance.csv" in present:
        exceedance = _read_table(folder, "exceedance.csv", EXCEEDANCE_COLUMNS, {
            "quantity": str, "criterion": str, "time_years": np.float64, "threshold_tonnes": np.float64,
            "exceeding": np.int64, "realizations": np.int64, "probability": np.float64, "low": np.float64,
            "high": np.float64})
    return sensitivity, exceedance


def _warn_of_what_is_beside(study, staging):
    """Warns read_results' caller of a later run beside the folder and of a
    partial merge."""
    if staging.is_dir():
        warnings.warn(f"{study.path}: {staging} beside it holds a later run, in progress or stopped; these are the "
                      f"earlier results", stacklevel=3)
    if study.partial:
        warnings.warn(f"{study.path}: a partial merge: its statistics cover {study.realizations} of the study's "
                      f"{study.total_realizations} realizations", stacklevel=3)
