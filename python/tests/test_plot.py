"""The figures, drawn from results folders of each form."""
import json
import logging
import shutil
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from matplotlib.figure import Figure
from matplotlib.container import ErrorbarContainer
from matplotlib.figure import Figure

from conftest import SMALL, run_study
from sealflow import plot, read_results
from sealflow.plot import base, exceedance_drivers, leakage, sensitivity

PNG = b"\x89PNG\r\n\x1a\n"
FOLDERS = {"small": lambda r: r.getfixturevalue("small_study").path,
           "older": lambda r: r.getfixturevalue("older_results"),
           "merged": lambda r: r.getfixturevalue("merged_results"),
           "partial": lambda r: r.getfixturevalue("partial_results"),
           "placed": lambda r: r.getfixturevalue("placed_results"),
           "netcdf": lambda r: r.getfixturevalue("netcdf_study").path}


@pytest.mark.filterwarnings("ignore:.*partial merge")
@pytest.mark.parametrize("folder, figures, title", [
    ("small", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png"},
     "6 realizations, 10 years in 2.5-year steps"),
    ("older", {"leakage.png", "exceedance.png", "convergence.png", "maps.png"},  # no samples, no sensitivity
     "seed 20240917, 6 realizations"),
    ("merged", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png"},  # no per-cell results
     "6 realizations"),
    ("partial", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png"},
     "3 of 6 realizations, 10 years in 2.5-year steps, PARTIAL"),
    ("placed", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png",  # in its CRS
                "maps_over_time.png"},
     "6 realizations, 10 years in 2.5-year steps"),
    ("netcdf", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png"},  # timeseries.nc
     "6 realizations, 10 years in 2.5-year steps"),
])
def test_figures_are_drawn_from_each_form_of_results_folder(request, tmp_path, folder, figures, title):
    results = FOLDERS[folder](request)
    assert title in plot.describe(read_results(results))
    assert plot.main([str(results), "--output", str(tmp_path)]) == 0
    assert {p.name for p in tmp_path.iterdir()} == figures
    for name in figures:
        assert (tmp_path / name).read_bytes().startswith(PNG)


def test_the_maps_show_the_realization_the_cell_statistics_and_the_leak_probability(small_study):
    titles = [ax.get_title() for ax in plot.maps_figure(small_study).axes if ax.get_title()]
    assert titles == ["brine, realization 1", "brine, P50 over 6 realizations", "brine, P90 over 6 realizations",
                      "CO$_2$, realization 1", "CO$_2$, P50 over 6 realizations", "CO$_2$, P90 over 6 realizations",
                      "probability that the cell leaks free CO$_2$\n(6 realizations)"]


def _interval_bars(ax):
    """(x, low, high) of each error bar drawn in `ax`."""
    bars = []
    for container in ax.containers:
        if isinstance(container, ErrorbarContainer):
            for segment in container.lines[2][0].get_segments():
                bars.append((segment[0][0], segment[0][1], segment[1][1]))
    return bars


def test_leakage_draws_only_the_intervals_the_driver_gives(small_study, older_results):
    # Six realizations: the P50's interval at every marked time, none for
    # P10 and P90 (nan), and a note that says so.
    co2 = plot.leakage_figure(small_study).axes[0]
    bars = _interval_bars(co2)
    stats = small_study.statistics
    assert sorted(low for _, low, _ in bars) == pytest.approx(sorted(stats["co2_p50_ci95_low_tonnes"]), rel=1e-12)
    assert sorted(high for _, _, high in bars) == pytest.approx(sorted(stats["co2_p50_ci95_high_tonnes"]), rel=1e-12)
    assert any("no 95% interval of P10, P90" in t.get_text() for t in co2.texts)
    mean_high = [line for line in co2.lines if line.get_linestyle() == ":"][1].get_ydata()[-1]  # upper line
    assert mean_high == pytest.approx(stats["co2_mean_tonnes"].iloc[-1] + 1.959963984540054 *
                                      stats["co2_mean_stderr_tonnes"].iloc[-1])
    older = plot.leakage_figure(read_results(older_results)).axes[0]
    assert _interval_bars(older) == [] and not any("interval" in t.get_text() for t in older.texts)


@pytest.mark.parametrize("times, marks", [
    (np.arange(1, 101) * 0.5, [12, 24, 37, 49, 62, 74, 87, 99]),  # 100 half-year steps: about every 6.25 years
    (np.array([2.5, 5.0, 7.5, 10.0]), [0, 1, 2, 3]),               # fewer steps than marks: every step
])
def test_interval_marks_spread_over_the_study_and_end_at_its_end(times, marks):
    assert leakage._interval_marks(times).tolist() == marks


def test_the_plot_command_reports_a_folder_without_results(tmp_path, capsys):
    assert plot.main([str(tmp_path)]) == 2
    assert "statistics.csv" in capsys.readouterr().err


def test_exceedance_curve_steps_down_at_each_positive_value():
    thresholds, probabilities = plot.exceedance_curve([0.0, 3.0, 1.0, 2.0])
    # P(X > x): 3/4 below 1 t, 2/4 from 1 t, 1/4 from 2 t, none from 3 t.
    assert thresholds[1:].tolist() == [1.0, 2.0, 3.0]
    assert probabilities.tolist() == [0.75, 0.5, 0.25, 0.0]
    assert np.isnan(plot.exceedance_curve([0.0, -1.0])[0][0])


def _one_realization(study, figures):
    # The exceedance is a single step from 1 down to 0 at the value, whole
    # on a linear probability axis.
    co2 = figures["exceedance"].axes[0]
    assert co2.get_yscale() == "linear" and co2.get_ylim()[0] == 0
    end = co2.lines[-1]
    assert end.get_ydata()[0] == 1 and end.get_ydata()[-1] == 0
    assert study.cumulative("co2").iloc[-1, 0] in end.get_xdata()
    assert any(t.get_text().startswith("1 realization: no distribution") for t in co2.texts)


def _downward_brine(study, figures):
    brine = figures["leakage"].axes[1]
    p50 = study.statistics["brine_p50_tonnes"].iloc[-1]
    assert p50 < 0 and brine.get_yscale() == "symlog" and brine.get_ylim()[0] < p50
    assert "(net downward)" in brine.get_title()
    co2 = figures["leakage"].axes[0]  # nothing leaked: the line at 0 on a linear axis
    assert co2.get_yscale() == "linear" and any("no CO$_2$ leaked in any" in t.get_text() for t in co2.texts)
    texts = [t.get_text() for t in figures["exceedance"].axes[1].texts]
    assert any("the net flow of brine is downward" in t for t in texts)


def _states_driven(study, figures):
    assert study.injector is None and "injector" in study.scenario  # the keys are listed, not used
    assert all(len(ax.lines) == 0 for ax in figures["maps"].axes)  # no marker on any map
    assert "no injector marked" in figures["maps"]._suptitle.get_text()


@pytest.mark.parametrize("folder, check", [
    ("one_realization", _one_realization),
    ("downward_brine", _downward_brine),
    ("states_driven", _states_driven),
])
def test_out_of_the_ordinary_studies_give_figures_without_warnings(request, tmp_path, caplog, folder, check):
    results = request.getfixturevalue(folder)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # matplotlib's own, from the parser of its math text
        warnings.filterwarnings("ignore", message="warn_ungrouped_named_tokens_in_collection")
        study = read_results(results)
        figures = {name: getattr(plot, f"{name}_figure")(study) for name in ("leakage", "exceedance", "maps")}
        for name, fig in figures.items():
            fig.savefig(tmp_path / f"{name}.png", dpi=40)  # lays the figure out
    assert not [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]
    assert all(ax.get_legend() is None for ax in figures["exceedance"].axes[:2])  # its own row, over no curve
    check(study, figures)


def test_the_plot_command_reports_a_folder_it_cannot_write_to(small_study, tmp_path, capsys):
    (tmp_path / "a file").write_text("")
    assert plot.main([str(small_study.path), "-o", str(tmp_path / "a file" / "figures")]) == 1
    error = capsys.readouterr().err
    assert error.startswith(f"error: cannot write the figures to {tmp_path / 'a file'}") and error.count("\n") == 1


def _study_figures(study, tmp_path):
    """Every figure of `study` drawn and saved with warnings as errors."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # matplotlib's own, from the parser of its math text
        warnings.filterwarnings("ignore", message="warn_ungrouped_named_tokens_in_collection")
        warnings.filterwarnings("ignore", message="warn_name_set_on_empty_Forward")
        return {p.name for p in plot.write_figures(study, tmp_path, dpi=40)}


@pytest.mark.parametrize("folder, figures", [
    ("small", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png"}),
    ("design_with_thresholds", {"leakage.png", "exceedance.png", "sensitivity.png", "exceedance_drivers.png",
                                "convergence.png", "maps.png"}),
    ("saltelli_design", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png"}),
    ("one_realization", {"leakage.png", "exceedance.png", "convergence.png", "maps.png"}),  # no rank measures
    ("placed", {"leakage.png", "exceedance.png", "sensitivity.png", "convergence.png", "maps.png",
                "maps_over_time.png"}),  # the input maps read through rasterio
    ("subset_study", {"rare_event.png"}),  # its realizations are no sample of the study's law
])
def test_the_figures_of_each_design_are_drawn_without_warnings(request, tmp_path, caplog, folder, figures):
    study = read_results(FOLDERS[folder](request) if folder in FOLDERS else request.getfixturevalue(folder))
    assert _study_figures(study, tmp_path) == figures
    assert not [r.getMessage() for r in caplog.records if r.levelno >= logging.WARNING]


def _final_co2(study, measure):
    """The rows of `measure` of the final CO2 in sensitivity.csv, by input."""
    s = study.sensitivity
    return s[(s["output"] == "co2") & (s["time_years"] == study.end_time) & (s["measure"] == measure)].set_index(
        "input")


def _ticks(ax):
    return [t.get_text() for t in ax.get_yticklabels()][::-1]


def test_the_sensitivity_figure_leads_with_the_summarys_measure(small_study, saltelli_design):
    fig = plot.sensitivity_figure(small_study)
    assert plot.leading_measure(small_study) == "delta"
    lead, tornado = [ax for ax in fig.axes if ax.get_title()][:2]
    assert lead.get_title().startswith("moment-independent delta") and tornado.get_title().startswith("Spearman")
    delta = _final_co2(small_study, "delta").drop("reference_without_effect")
    top = _ticks(lead)
    assert top == list(delta["value"].sort_values(ascending=False, kind="stable").index)
    assert _ticks(tornado) == top  # every panel in the leading measure's order
    scatters = fig.axes[2:]
    assert [ax.get_title().split("\n")[0] for ax in scatters] == top[:4]
    assert all(ax.get_yscale() == "log" for ax in scatters)
    for ax, key in zip(scatters, top):
        values = small_study.samples[key]
        assert ax.get_xscale() == ("log" if (values > 0).all() and values.max() > 10 * values.min() else "linear")

    saltelli = read_results(saltelli_design)
    panels = [ax for ax in plot.sensitivity_figure(saltelli).axes if ax.get_title()]
    lead = plot.leading_measure(saltelli)
    total = _final_co2(saltelli, "total")
    order = (total["value"] if lead == "total" else _final_co2(saltelli, "delta")["value"].reindex(total.index))
    assert _ticks(panels[0]) == list(order.fillna(-1).sort_values(ascending=False, kind="stable").index)
    titles = [ax.get_title() for ax in panels]
    assert titles[0].startswith("Sobol indices of the final" if lead == "total" else "moment-independent delta")
    assert any(title.startswith("Sobol indices of log$_{10}$") for title in titles)
    assert "fields" in total.index


def test_a_bar_cut_at_the_axis_has_its_value_written_there():
    rows = pd.DataFrame({"value": [0.4, 3.2, -0.6], "low": [0.3, 0.9, -0.9], "high": [0.5, 7.5, -0.2]},
                        index=["a", "b", "c"])
    ax = Figure().subplots()
    assert sensitivity._bars(ax, rows, 0, 0.5, "k", "x", (-0.25, 1.25)) == 2
    assert sorted(t.get_text().split(" \u25b6")[0] for t in ax.texts) == ["-0.60 [-0.90, -0.20]", "3.20 [0.90, 7.50]"]


def test_the_exceedance_drivers_split_the_draws_at_each_threshold(design_with_thresholds):
    study = read_results(design_with_thresholds)
    fig = plot.exceedance_drivers_figure(study)
    s = study.sensitivity
    criteria = list(dict.fromkeys(s.loc[s["measure"] == "ks_distance", "output"]))
    assert len(fig.axes) == 4 * len(criteria)
    drawn = 0
    for criterion, ax in zip(criteria, fig.axes[::4]):
        if not ax.get_title():  # no realization above it, or every one
            continue
        phase = "brine" if criterion.startswith("brine") else "co2"
        above = study.cumulative(phase).iloc[-1] > exceedance_drivers._criterion_tonnes(study, criterion)
        key = ax.get_title().split("\n")[0]
        lines = {line.get_label().split(" (")[0]: line for line in ax.get_lines()}
        assert np.sort(study.samples[key][above].to_numpy()).tolist() == lines["above"].get_xdata().tolist()
        assert lines["at or below"].get_xdata().size == int((~above).sum())
        drawn += 1
    assert drawn


@pytest.mark.parametrize("n, ranks", [
    (28, None),        # too few realizations bound a P90
    (36, (29, 36)),
    (120, (101, 115)),
])
def test_the_p90_interval_ranks_bound_it_with_95_percent(n, ranks):
    assert plot.order_statistic_interval(n) == ranks


def test_the_convergence_curves_end_at_the_studys_statistics(saltelli_design):
    study = read_results(saltelli_design)
    final = study.cumulative("co2").iloc[-1].sort_index()
    # The statistics of a Saltelli design are over its A and B rows.
    independent = study.independent(final.index.to_numpy())
    assert study.realizations == independent.sum() == 2 * study.manifest["saltelli"]["base"] < final.size
    counts, running = plot.running_statistics(final[independent].to_numpy())
    end = study.statistics.iloc[-1]
    assert counts[-1] == study.realizations
    assert running["mean"][-1] == pytest.approx(end["co2_mean_tonnes"], rel=1e-12)
    assert running["mean_high"][-1] - running["mean"][-1] == pytest.approx(
        1.959963984540054 * end["co2_mean_stderr_tonnes"], rel=1e-9)
    assert running["p90"][-1] == pytest.approx(end["co2_p90_tonnes"], rel=1e-12)
    assert (running["p90_low"][-1], running["p90_high"][-1]) == pytest.approx(
        (end["co2_p90_ci95_low_tonnes"], end["co2_p90_ci95_high_tonnes"]), rel=1e-12)


def test_a_targeted_study_says_it_stopped_and_shows_the_quantity_of_its_target(exceedance_target):
    study = read_results(exceedance_target)
    held = study.held_realizations
    assert study.stopped_at_target and study.total_realizations == held < 40
    assert f"stopped at its target after {held} (at most 40)" in plot.describe(study)
    fig = plot.convergence_figure(study)
    assert fig.axes[1].get_title().startswith("running probability of CO$_2$ above 1e-06 t, the target's quantity")
    final = study.exceedance[(study.exceedance["time_years"] == study.end_time)].iloc[0]
    probability = [line for line in fig.axes[1].get_lines() if line.get_label() == "running probability"][0]
    assert probability.get_ydata()[-1] == pytest.approx(final["probability"], rel=1e-12)
    assert "target: relative standard error of the probability of CO2 above 1e-06 t under 0.5" in fig._suptitle.get_text()


def test_the_exceedance_figure_marks_each_threshold_with_its_final_probability(design_with_thresholds):
    study = read_results(design_with_thresholds)
    co2, brine = plot.exceedance_figure(study).axes[:2]
    final = study.exceedance[study.exceedance["time_years"] == study.end_time]
    for ax, phase in ((co2, "co2"), (brine, "brine")):
        rows = final[final["quantity"] == phase]
        labels = [t.get_text() for t in ax.texts if "P = " in t.get_text()]
        assert len(labels) == len(rows)
        for label, row in zip(labels, rows.itertuples()):
            assert f"P = {row.probability:.2f} [{row.low:.2f}, {row.high:.2f}]" in label
            assert ax.get_xlim()[0] < row.threshold_tonnes < ax.get_xlim()[1]


def _value_at(image, x, y):
    """The value an imshow image shows at data point (x, y)."""
    left, right, bottom, top = image.get_extent()
    data = image.get_array()
    rows, columns = data.shape
    column = int((x - left) / (right - left) * columns)
    from_top = (top - y) / (top - bottom) if image.origin == "upper" else (y - bottom) / (top - bottom)
    row = int(from_top * rows)
    return data[row, column]


def test_a_placed_study_is_mapped_in_its_crs(placed_results):
    study = read_results(placed_results)
    fig = plot.maps_figure(study)  # the placed study's, in its CRS
    panels = [ax for ax in fig.axes if ax.get_title()]
    assert [ax.get_title() for ax in panels] == [
        "brine, mean", "brine, P50 over 6 realizations", "brine, P90 over 6 realizations",
        "CO$_2$, mean", "CO$_2$, P50 over 6 realizations", "CO$_2$, P90 over 6 realizations",
        "probability that the cell leaks free CO$_2$\n(6 realizations)"]
    assert "WGS 84 / UTM zone 31N (EPSG:32631)" in fig._suptitle.get_text()
    cells = study.cell_statistics.set_index("cell")
    for ax, (variable, cell) in zip(panels[2::4], (("brine_p90_tonnes", 4550), ("co2_leak_probability", 4949))):
        values, image = ax.images[0], ax.images[-1]
        assert image.get_extent() == pytest.approx((430.0, 440.0, 5800.0, 5810.0))
        # The cell's centre in the CRS, km, shows the cell's value; the old
        # well's cells are inactive: neither grey nor on the colour scale.
        row = cells.loc[cell]
        assert _value_at(image, 430 + row["x_m"] / 1000, 5800 + row["y_m"] / 1000) == row[variable]
        assert all(np.ma.is_masked(_value_at(layer, 432.55, 5807.55)) for layer in (values, image))
        # The input maps reach 1 km beyond the grid: their outline shows.
        assert ax.get_xlim()[0] < 429.0 and ax.get_ylim()[1] > 5811.0
        assert [(line.get_xdata()[0], line.get_ydata()[0]) for line in ax.lines] == [(435.0, 5805.0)]  # injector
    labels = [ax.get_ylabel() for ax in fig.axes if not ax.get_title() and ax.get_ylabel()]
    assert labels == ["cumulative brine leaked per cell by 10 years (t)",
                      "cumulative CO$_2$ leaked per cell by 10 years (t)", "fraction of realizations (1)"]
    key = [t.get_text() for t in fig.axes[3].get_legend().get_texts()]
    assert "extent of seal_base_depth.tif, thickness.nc,\npermeability.tif, porosity.asc,\nactive.tif" in key


def _move_map(folder):
    (folder / "copies").mkdir()
    manifest = json.loads((folder / "run.json").read_text())
    for entry in manifest["input_files"]:
        target = folder / "copies" / Path(entry["file"]).name
        if target.name != "permeability.tif":  # the others copied, this one gone
            shutil.copy(entry["file"], target)
            shutil.copy(Path(entry["file"]).with_suffix(".prj"), target.with_suffix(".prj")) \
                if target.suffix == ".asc" else None
        entry["file"] = str(target)
    (folder / "run.json").write_text(json.dumps(manifest))


@pytest.mark.parametrize("change, drawn, skipped", [
    (None, 5, []),
    (_move_map, 4, ["permeability.tif"]),  # a file no longer where the run read it
    ("no rasterio", 0, ["seal_base_depth.tif", "thickness.nc", "permeability.tif", "porosity.asc", "active.tif"]),
])
def test_the_input_maps_extents_are_drawn_where_they_can_be_read(placed_results, tmp_path, monkeypatch, change,
                                                                  drawn, skipped):
    folder = tmp_path / "Results"
    shutil.copytree(placed_results, folder)
    if change == "no rasterio":
        monkeypatch.setitem(sys.modules, "rasterio", None)
    elif change is not None:
        change(folder)
    study = read_results(folder)
    extents, left_out = plot.input_map_extents(study)
    assert sum(len(names) for _, names in extents) == drawn and left_out == skipped
    assert all(bounds == pytest.approx((429000.0, 5799000.0, 441000.0, 5811000.0)) for bounds, _ in extents)
    notes = [t.get_text() for t in plot.site_maps_figure(study).axes[3].texts]
    assert notes == ([f"not drawn (missing, not readable with rasterio or in another CRS): {', '.join(skipped)}"]
                     if skipped else [])


def _wkt(version):
    from rasterio.crs import CRS
    return CRS.from_string("EPSG:32631").to_wkt(version=version)


@pytest.mark.parametrize("version, name", [
    ("WKT2_2019", "WGS 84 / UTM zone 31N (EPSG:32631)"),
    ("WKT1_GDAL", "WGS 84 / UTM zone 31N (EPSG:32631)"),
    ("WKT1_ESRI", "WGS_1984_UTM_Zone_31N"),  # no authority in ESRI's WKT
    (None, "the study's CRS"),
])
def test_the_crs_is_named_from_its_wkt(version, name):
    pytest.importorskip("rasterio")
    assert plot.crs_name(_wkt(version) if version else None) == name


@pytest.mark.parametrize("times, shown", [
    ([2.5, 5.0, 7.5, 10.0], [2.5, 5.0, 7.5, 10.0]),                    # as many as fit: all
    (list(range(5, 55, 5)), [5, 15, 25, 40, 50]),                       # ten: five spread, the end last
    ([50.0], [50.0]),
])
def test_the_maps_over_time_show_at_most_five_report_times_and_the_end(times, shown):
    assert plot.site_times(times) == shown


def test_the_maps_over_time_share_one_colour_scale_per_phase(placed_results, small_study):
    study = read_results(placed_results)
    panels = [ax for ax in plot.site_maps_over_time_figure(study).axes if ax.get_title()]
    assert [ax.get_title() for ax in panels[:4]] == [f"CO$_2$ P90, {t:g} years" for t in (2.5, 5, 7.5, 10)]
    for phase, line in (("co2", panels[:4]), ("brine", panels[4:])):
        norms = {(ax.images[-1].norm.vmin, ax.images[-1].norm.vmax) for ax in line}
        assert len(norms) == 1
        assert max(norms)[1] == pytest.approx(float(study.maps[f"{phase}_p90"].max()))
    assert plot.site_maps_over_time_figure(small_study) is None  # not placed


def test_a_choice_key_is_shown_by_its_names_and_correlated_keys_are_named(tmp_path):
    """A model choice reads back as its names and the sensitivity figure
    shows them on its axis and in its bar's label; the tornado names the
    correlated keys."""
    results = run_study(tmp_path, {**SMALL, "run": {**SMALL["run"], "realizations": 12},
                                   "two_phase": {"model": {"choice": ["brooks-corey", "van-genuchten"],
                                                           "weights": [0.5, 0.5]}},
                                   "correlations": {"permeability.mean, two_phase.entry_pressure": -0.7}})
    study = read_results(results)
    assert set(study.samples["two_phase.model"]) <= {"brooks-corey", "van-genuchten"}
    fig = plot.sensitivity_figure(study)
    labels = [t.get_text() for t in fig.axes[0].get_yticklabels()]
    assert "two_phase.model (brooks-corey < van-genuchten)" in labels
    assert "correlated keys share their effect: permeability.mean, two_phase.entry_pressure" in fig.axes[0].get_title()
    ax = Figure().subplots()
    sensitivity._scatter(ax, study, "two_phase.model", base._final_co2(study), 0.1)
    assert [t.get_text() for t in ax.get_xticklabels()] == ["brooks-corey", "van-genuchten"]


def test_the_rare_event_curve_falls_from_one_to_the_estimate(subset_study):
    """The exceedance curve of a subset study: one curve, its probability
    falling as the value rises, from 1 at level 0 to the estimate at the
    threshold; each level's part below the next level's threshold."""
    import pandas as pd
    curve = pd.read_csv(subset_study / "exceedance_curve.csv")
    levels = pd.read_csv(subset_study / "rare_event.csv")
    value = curve.columns[1]
    assert curve[value].is_monotonic_increasing
    assert (np.diff(curve["probability"]) <= 1e-15).all()
    assert curve["probability"].iloc[0] == 1
    last = levels.iloc[-1]
    above = curve[curve[value] > last["threshold"]]
    expected = last["probability"]
    assert (above["probability"].max() if len(above) else 0) == pytest.approx(expected, rel=1e-12, abs=0)
    assert list(curve["level"].unique()) == list(levels["level"])
