"""Running studies through the driver and reading results folders."""
import csv
import hashlib
import json
import os
import shutil
import signal
import stat
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest
import xarray as xr

import sealflow
from sealflow import plot
from sealflow import driver as driver_module
from sealflow import study as study_module

Z95 = 1.959963984540054
TIMEOUT = 120  # s: no test waits for ever on a process it starts


def fake_driver(folder, monkeypatch, script):
    """A shell script in place of sealhost."""
    driver = folder / "sealhost"
    driver.write_text("#!/bin/sh\n" + script)
    driver.chmod(driver.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setenv("SEALHOST", str(driver))


@pytest.fixture
def sigint_raises():
    """Python's own SIGINT handler, also where SIGINT came in ignored (under
    nohup or from a background shell): os.kill raises KeyboardInterrupt, and
    the processes started get SIGINT's default action, not ignore."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, previous)


def test_run_applies_the_overrides_and_leaves_the_threads_to_the_driver(small_study):
    assert small_study.realizations == 6
    assert small_study.times.tolist() == [2.5, 5.0, 7.5, 10.0]
    assert small_study.timeseries["realization"].unique().tolist() == [1, 2, 3, 4, 5, 6]
    assert small_study.scenario["run"]["realizations"] == 6
    assert small_study.scenario["thickness"]["mean"] == 30.0  # a key left out keeps the built-in value
    manifest = small_study.manifest
    assert "--jobs" not in manifest["command_line"]
    assert manifest["jobs"] == min(os.cpu_count(), 6)  # one per hardware thread, at most one per realization


def test_the_scenario_name_of_a_study_with_overrides_reads_well(small_study):
    # The driver names the scenario after the merged file it was given.
    assert os.path.basename(small_study.manifest["scenario"]["name"]) == "built-in scenario with overrides.toml"
    assert sealflow.read_results(small_study.path).name == "built-in scenario with overrides"


def test_overrides_merge_into_a_scenario_file_beside_it(tmp_path):
    site = tmp_path / "site"
    site.mkdir()
    (site / "mine.toml").write_text('[run]\nrealizations = 50\nduration = 10.0\ntime_step = 5.0\n\n'
                                    '[permeability]\nmean = { loguniform = [1e-5, 1e-4] }\n')
    (site / "mine with overrides.toml").write_text("# the user's own file, never replaced\n")
    work = tmp_path / "work" / "pyrun"  # not there yet: the run makes it
    study = sealflow.run(site / "mine.toml", overrides={"run": {"realizations": 3}, "permeability": {"mean": 2e-4}},
                         seed=11, jobs=2, directory=work, timeout=TIMEOUT)
    assert study.realizations == 3 and study.seed == 11
    assert study.scenario["run"]["duration"] == 10.0       # from the file
    assert study.scenario["permeability"]["mean"] == 2e-4  # a distribution replaced by a number
    assert study.manifest["scenario"]["name"] == str(site / "mine with overrides (2).toml")
    assert sorted(p.name for p in site.iterdir()) == ["mine with overrides.toml", "mine.toml"]  # merged file gone
    assert (site / "mine with overrides.toml").read_text() == "# the user's own file, never replaced\n"


@pytest.mark.parametrize("arguments, error, message", [
    ({"overrides": {"run": {"bogus": 1}}}, ValueError, "run.bogus: unknown key"),
    ({"overrides": {"run": {"realizations": 0}}}, ValueError, "run.realizations"),
    ({"overrides": {"run": 5}}, ValueError, "tables of keys"),
    ({"overrides": {"run": {"realizations": object()}}}, ValueError, "run.realizations"),
    ({"jobs": 0}, ValueError, "jobs"),
    ({"scenario": "no-such-file.toml"}, ValueError, "no-such-file.toml"),
])
def test_run_errors(tmp_path, arguments, error, message):
    with pytest.raises(error, match=message):
        sealflow.run(directory=tmp_path, timeout=TIMEOUT, **arguments)


def test_a_plugin_failure_is_a_driver_error(tmp_path, monkeypatch):
    monkeypatch.setenv("SEALFLOW_PLUGINS", str(tmp_path))  # no plug-ins there
    with pytest.raises(sealflow.DriverError, match="exit code 1"):
        sealflow.run(overrides={"run": {"realizations": 1}}, directory=tmp_path, timeout=TIMEOUT)


@pytest.mark.parametrize("code, signal_name", [(130, "SIGINT"), (143, "SIGTERM")])
def test_a_driver_stopped_by_a_signal_is_a_driver_error_that_says_how_to_continue(tmp_path, monkeypatch, code,
                                                                                 signal_name):
    fake_driver(tmp_path, monkeypatch, f"echo 'sealhost: stopped by {signal_name}' >&2\nexit {code}\n")
    with pytest.raises(sealflow.DriverError, match=f"stopped by {signal_name}.*resume=True"):
        sealflow.run(directory=tmp_path, timeout=TIMEOUT)


# A driver that ends on SIGINT, one that ignores it (killed after the grace
# time), each looping at most 30 s so that nothing hangs when SIGINT is lost.
LOOP = "i=0; while [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n"


def test_an_interrupt_in_python_stops_the_driver_gently(tmp_path, monkeypatch, sigint_raises):
    # As a notebook's stop button does: SIGINT to Python alone.
    fake_driver(tmp_path, monkeypatch, f"trap 'echo stopped > {tmp_path}/stopped; exit 130' INT\n" + LOOP)
    threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
    with pytest.raises(KeyboardInterrupt):
        sealflow.run(directory=tmp_path, timeout=TIMEOUT)
    assert (tmp_path / "stopped").read_text() == "stopped\n"  # the driver had its SIGINT and ended


@pytest.mark.parametrize("trap, stopped, code", [
    ("'echo stopped > stopped; exit 130' INT", "stopped\n", 130),
    ("'' INT", None, -signal.SIGKILL),
])
def test_a_run_past_its_timeout_is_stopped_and_says_how_to_continue(tmp_path, monkeypatch, sigint_raises, trap,
                                                                    stopped, code):
    fake_driver(tmp_path, monkeypatch, f"trap {trap}\n" + LOOP)
    monkeypatch.setattr(driver_module, "STOP_GRACE_SECONDS", 0.5)
    started = time.monotonic()
    with pytest.raises(sealflow.DriverError, match=rf"did not finish within 0.5 s and was stopped \(exit code "
                                                   rf"{code}\); run again with resume=True"):
        sealflow.run(directory=tmp_path, timeout=0.5)
    assert time.monotonic() - started < 10
    assert (tmp_path / "stopped").read_text() == stopped if stopped else not (tmp_path / "stopped").exists()


def test_a_stopped_run_with_overrides_keeps_its_scenario_for_the_advice_and_resumes(tmp_path, sigint_raises):
    base = tmp_path / "base.toml"
    base.write_text('[run]\nrealizations = 1000\nduration = 10.0\ntime_step = 0.5\n')
    overrides = {"run": {"seed": 5}}
    with pytest.raises(sealflow.DriverError, match="resume=True") as stopped:
        sealflow.run(base, overrides=overrides, jobs=1, directory=tmp_path, timeout=1.5)
    kept = tmp_path / "base with overrides.toml"
    assert f"kept in {kept}" in str(stopped.value) and kept.is_file()
    assert str(kept) in str(stopped.value).split("continue with:")[-1]  # the driver's command names it
    resumed = sealflow.run(base, overrides=overrides, directory=tmp_path, resume=True, timeout=TIMEOUT)
    assert resumed.realizations == 1000 and resumed.name == "base with overrides"
    assert sorted(p.name for p in tmp_path.glob("*.toml")) == ["base.toml"]


def test_the_timeout_must_be_a_positive_number(tmp_path):
    with pytest.raises(ValueError, match="timeout must be a number of seconds above 0, not 0"):
        sealflow.run(directory=tmp_path, timeout=0)


def test_read_results_gives_back_every_value_of_the_files(small_study):
    study = sealflow.read_results(small_study.path)
    for name, table in (("timeseries.csv", study.timeseries), ("statistics.csv", study.statistics),
                        ("brine_map.csv", study.brine_map), ("cell_statistics.csv", study.cell_statistics)):
        with open(small_study.path / name, newline="") as f:
            rows = list(csv.reader(f))
        assert list(table.columns) == rows[0]
        np.testing.assert_array_equal(table.to_numpy(dtype=float), np.array(rows[1:], dtype=float))
    assert study.manifest == json.loads((small_study.path / "run.json").read_text())
    assert study.seed == study.manifest["seed"] and study.total_realizations == 6
    maps = study.cell_maps
    assert maps.attrs["realization"] == 1
    for table, column in ((study.brine_map, "cumulative_brine_tonnes"), (study.cell_statistics, "co2_p90_tonnes"),
                          (study.cell_statistics, "co2_leak_probability")):
        cell = table.iloc[4550]  # row 45, column 50: below the injector
        assert maps[column].shape == (100, 100)
        assert maps[column].sel(x=cell["x_m"], y=cell["y_m"]) == cell[column]


def test_intervals_from_the_statistics_columns(small_study):
    # Six realizations bound the P50 (between the smallest and the largest)
    # but not the P10 or P90, which the driver writes as nan.
    row = small_study.statistics.iloc[-1]
    assert small_study.interval("brine", "p50", 10.0) == (
        row["brine_p50_tonnes"], row["brine_p50_ci95_low_tonnes"], row["brine_p50_ci95_high_tonnes"])
    assert np.isnan(row["co2_p90_ci95_low_tonnes"])
    assert small_study.interval("co2", "p90", 10.0) == (row["co2_p90_tonnes"], None, None)
    mean, se = row["co2_mean_tonnes"], row["co2_mean_stderr_tonnes"]
    assert small_study.interval("co2", "mean", 10.0) == pytest.approx((mean, mean - Z95 * se, mean + Z95 * se))


def test_an_older_drivers_folder_reads_without_what_it_lacks(older_results):
    study = sealflow.read_results(older_results)
    assert study.manifest is None and study.cell_statistics is None
    assert study.interval("co2", "mean", 10.0)[1:] == (None, None)
    assert study.seed == 20240917  # from scenario.toml
    assert "co2_leak_probability" not in study.cell_maps and "cumulative_co2_tonnes" in study.cell_maps


def test_merges_read_whole_and_partial(merged_results, partial_results, small_study):
    merged = sealflow.read_results(merged_results)
    assert merged.manifest["kind"] == "merge" and merged.cell_maps is None and merged.maps is None
    assert merged.statistics["co2_p50_tonnes"].tolist() == small_study.statistics["co2_p50_tonnes"].tolist()
    with pytest.warns(UserWarning, match="partial merge: its statistics cover 3 of the study's 6"):
        partial = sealflow.read_results(partial_results)
    assert partial.partial and partial.realizations == 3


def test_a_stopped_run_is_never_read_and_resumes(stopped_run, small_study, tmp_path):
    work, scenario = stopped_run
    staged = work / "Results.partial" / "Results"
    assert json.loads((staged / "run.json").read_text())["complete"] is False
    for folder in (staged, work / "Results.partial"):
        with pytest.raises(ValueError, match="where a run builds its results"):
            sealflow.read_results(folder)
    with pytest.raises(FileNotFoundError, match="Results.partial beside it holds a run in progress or a stopped"):
        sealflow.read_results(work / "Results")

    # A manifest that says "complete": false is refused wherever it is.
    copy = tmp_path / "Results"
    shutil.copytree(small_study.path, copy)
    shutil.copy(staged / "run.json", copy / "run.json")
    with pytest.raises(ValueError, match=f"{copy}: its manifest says the run did not finish"):
        sealflow.read_results(copy)

    # Earlier complete results beside a stopped run read, with a warning.
    shutil.copytree(small_study.path, work / "Results")
    with pytest.warns(UserWarning, match="holds a later run, in progress or stopped"):
        assert sealflow.read_results(work / "Results").realizations == 6
    shutil.rmtree(work / "Results")

    # Its realizations are not thrown away unless asked for.
    continues = r"holds an interrupted run .* run\(\.\.\., resume=True\) continues it"
    with pytest.raises(sealflow.DriverError, match=continues):
        sealflow.run(scenario, directory=work, timeout=TIMEOUT)
    with pytest.raises(ValueError, match="give one of them"):
        sealflow.run(scenario, directory=work, resume=True, fresh=True, timeout=TIMEOUT)
    resumed = sealflow.run(scenario, directory=work, resume=True, timeout=TIMEOUT)
    assert resumed.realizations == 1000 and resumed.manifest["complete"] is True
    assert not (work / "Results.partial").exists()


@pytest.mark.parametrize("manifest, message", [
    ("{not json", "not a readable manifest"),
    ('{"format": "other"}', "not a manifest of sealhost"),
])
def test_a_damaged_manifest_is_refused(small_study, tmp_path, manifest, message):
    copy = tmp_path / "Results"
    shutil.copytree(small_study.path, copy)
    (copy / "run.json").write_text(manifest)
    with pytest.raises(ValueError, match=message):
        study_module.read_results(copy)


def test_read_results_of_a_folder_without_results(tmp_path):
    with pytest.raises(FileNotFoundError, match="statistics.csv"):
        sealflow.read_results(tmp_path)


RESULT_NAMES = ("timeseries.csv", "statistics.csv", "brine_map.csv", "cell_statistics.csv", "samples.csv",
                "sensitivity.csv", "scenario.toml")


def with_result_digests(folder):
    """Gives run.json of `folder` the digests of its result files, as the
    driver lists them, unless it has them already."""
    manifest = json.loads((folder / "run.json").read_text())
    manifest.setdefault("result_files", {
        name: "sha256:" + hashlib.sha256((folder / name).read_bytes()).hexdigest()
        for name in RESULT_NAMES if (folder / name).is_file()})
    (folder / "run.json").write_text(json.dumps(manifest, indent=2))
    return folder


def without_result_digests(folder):
    """run.json of `folder` as an older driver wrote it, without digests of
    the result files."""
    manifest = json.loads((folder / "run.json").read_text())
    manifest.pop("result_files", None)
    (folder / "run.json").write_text(json.dumps(manifest, indent=2))
    return folder


def cut(name, keep):
    """Cuts `name` after the first `keep` bytes of its last line (a negative
    `keep`: that many bytes before its end)."""
    def damage(folder):
        data = (folder / name).read_bytes()
        start = data.rstrip(b"\n").rfind(b"\n") + 1
        (folder / name).write_bytes(data[:start + keep] if keep >= 0 else data[:keep])
    return damage


def drop_lines(name, first, count):
    def damage(folder):
        lines = (folder / name).read_text().splitlines(keepends=True)
        (folder / name).write_text("".join(lines[:first] + lines[first + count:]))
    return damage


def replace_field(name, line, column, text):
    def damage(folder):
        lines = (folder / name).read_text().splitlines(keepends=True)
        fields = lines[line].rstrip("\n").split(",")
        fields[column] = text
        lines[line] = ",".join(fields) + "\n"
        (folder / name).write_text("".join(lines))
    return damage


def edit_seed(folder):
    manifest = json.loads((folder / "run.json").read_text())
    manifest["seed"] += 1
    (folder / "run.json").write_text(json.dumps(manifest, indent=2))


def edit_scenario(folder):
    with open(folder / "scenario.toml", "a") as f:
        f.write("# edited\n")


@pytest.fixture
def copy_of_small(small_study, tmp_path):
    folder = tmp_path / "Results"
    shutil.copytree(small_study.path, folder)
    return folder


@pytest.mark.parametrize("digests, damage, message", [
    # Without the digests (an older manifest) the rows are checked against
    # run.json and each other.
    (False, cut("statistics.csv", 4), r"statistics.csv: no number in co2_mean_tonnes on line 5"),
    (False, cut("statistics.csv", 0), r"statistics.csv: 3 rows, but run.json says the study has 4 time steps"),
    (False, cut("statistics.csv", 1), r"statistics.csv: no number in realizations on line 5"),
    (False, replace_field("statistics.csv", 4, 0, "1"), r"statistics.csv: its times do not increase"),
    (False, drop_lines("timeseries.csv", 9, 2), r"timeseries.csv: 22 rows, but 6 realizations at 4 times make 24"),
    (False, drop_lines("timeseries.csv", 13, 4), r"timeseries.csv: no rows of realization 4 \(run.json lists 6"),
    (False, replace_field("timeseries.csv", 7, 5, "nan"), r"timeseries.csv: no number in cumulative_co2_tonnes "
                                                          r"on line 8 \(1 row without one\)"),
    (False, replace_field("timeseries.csv", 6, 1, "7.5"), r"timeseries.csv: realization 2 does not have one row "
                                                          r"at each time"),
    (False, replace_field("statistics.csv", 2, 1, "5"), r"statistics.csv: its realizations column reads 5"),
    (False, cut("cell_statistics.csv", 0), r"cell_statistics.csv: 9999 rows, but the seal grid has 10000 cells"),
    (False, edit_scenario, r"scenario.toml: its digest is sha256:[0-9a-f]{64}, but run.json gives sha256:"),
    # With them, every file read must be the one the run wrote.
    (True, cut("statistics.csv", 4), r"statistics.csv: its digest is sha256:[0-9a-f]{64}, but run.json gives "
                                     r"sha256:[0-9a-f]{64}: the file was changed or cut"),
    (True, replace_field("timeseries.csv", 7, 5, "1.0"), r"timeseries.csv: its digest is sha256:"),
    (True, lambda folder: (folder / "brine_map.csv").unlink(), r"brine_map.csv: missing, but run.json lists it"),
    (True, replace_field("samples.csv", 3, 1, "0.5"), r"samples.csv: its digest is sha256:"),
    (True, cut("sensitivity.csv", 5), r"sensitivity.csv: its digest is sha256:"),
    (False, drop_lines("samples.csv", 2, 1), r"samples.csv: .*5 rows of realizations, not the 6"),
    (False, replace_field("samples.csv", 2, 1, "high"), r"samples.csv: .*not a table of numbers"),
    (True, edit_seed, r"run.json: its seed \d+ is not the seed \d+ of the study in scenario.toml"),
    (True, lambda folder: shutil.copy(folder / "brine_map.csv", folder / "notes.csv"), None),  # unread: ignored
])
def test_results_that_are_not_whole_are_refused(copy_of_small, digests, damage, message):
    if digests:
        with_result_digests(copy_of_small)
    else:
        without_result_digests(copy_of_small)
    damage(copy_of_small)
    if message is None:
        assert sealflow.read_results(copy_of_small).realizations == 6
        return
    with pytest.raises(ValueError, match=message):
        sealflow.read_results(copy_of_small)
    with pytest.raises(ValueError, match=message):
        plot.write_figures(copy_of_small, copy_of_small)


@pytest.mark.parametrize("damage, message", [
    (cut("statistics.csv", 0), r"its last time is 7.5 years, but scenario.toml says the study runs 10 years"),
    (drop_lines("timeseries.csv", 5, 1), r"timeseries.csv: 23 rows, but 6 realizations at 4 times make 24"),
])
def test_an_older_drivers_folder_that_is_not_whole_is_refused(older_results, tmp_path, damage, message):
    folder = tmp_path / "Results"
    shutil.copytree(older_results, folder)
    damage(folder)
    with pytest.raises(ValueError, match=message):
        sealflow.read_results(folder)


def test_a_folder_whose_files_have_their_digests_reads(copy_of_small):
    study = sealflow.read_results(with_result_digests(copy_of_small))
    assert set(study.manifest["result_files"]) == set(RESULT_NAMES)
    assert study.realizations == 6 and len(study.timeseries) == 24


@pytest.mark.parametrize("arguments, message", [
    (("co2", "p95", 10.0), r"no statistic 'p95' in the statistics; they have 'mean', 'p10', 'p50', 'p90'"),
    (("oil", "p50", 10.0), r"no phase 'oil' in the statistics; they have 'co2', 'brine'"),
    (("co2", "p50", 50), r"no statistics at 50 years; the study has times 2.5 to 10 in 4 steps"),
])
def test_interval_names_what_the_statistics_have(small_study, arguments, message):
    with pytest.raises(ValueError, match=message):
        small_study.interval(*arguments)


def test_samples_sensitivity_and_exceedance_read_back_as_the_driver_wrote_them(design_with_thresholds):
    study = sealflow.read_results(design_with_thresholds)
    assert study.sampling == "latin-hypercube"
    samples = study.samples
    assert samples.index.name == "realization" and samples.index.tolist() == list(range(1, 13))
    columns = [c["name"] for c in study.manifest["samples"]["columns"]]
    assert samples.columns.tolist() == columns and columns[-4:] == [
        "mean_thickness", "mean_log10_permeability", "cells_above_min_stress", "cells_above_max_pressure"]
    assert (samples.dtypes == np.float64).all()
    assert study.drawn_keys == columns[:-4] and study.sample_unit("permeability.mean") == "mD"
    # A Latin hypercube: one draw in each twelfth of a uniform key's range.
    low, high = study.scenario["two_phase"]["residual_brine_saturation"]["uniform"]
    strata = np.floor((samples["two_phase.residual_brine_saturation"] - low) / (high - low) * 12)
    assert sorted(strata.astype(int)) == list(range(12))

    sensitivity = study.sensitivity
    assert set(sensitivity["measure"]) == {"spearman", "srrc", "prcc", "r_squared", "delta", "ks_distance",
                                           "ks_p_value", "median_shift"}
    final = sensitivity[(sensitivity["output"] == "co2") & (sensitivity["time_years"] == study.end_time)]
    assert final.loc[final["measure"] == "r_squared", "input"].tolist() == [""]
    spearman = final[final["measure"] == "spearman"].set_index("input")
    assert spearman.index.tolist() == study.drawn_keys
    assert ((spearman["low"] <= spearman["value"]) & (spearman["value"] <= spearman["high"])).all()
    delta = final[final["measure"] == "delta"].set_index("input")
    assert delta.index.tolist() == study.drawn_keys + ["reference_without_effect"]
    assert set(sensitivity["output"]) == {"co2", "brine", "co2_tonnes 1", "co2_tonnes 100", "co2_fraction 0.01",
                                          "brine_tonnes 1000"}

    exceedance = study.exceedance
    end = exceedance[exceedance["time_years"] == study.end_time].set_index("criterion")
    assert end.index.tolist() == ["co2_tonnes", "co2_tonnes", "co2_fraction 0.01", "brine_tonnes"]
    assert end.loc["co2_fraction 0.01", "threshold_tonnes"] == 1000.0
    co2 = study.cumulative("co2").loc[study.end_time]
    above = end[end["quantity"] == "co2"]
    assert above["exceeding"].tolist() == [int((co2 > t).sum()) for t in above["threshold_tonnes"]]
    assert (above["probability"] == above["exceeding"] / 12).all()
    assert exceedance["exceeding"].dtype == np.int64


def test_a_folder_without_thresholds_has_no_exceedance_table(small_study):
    assert small_study.exceedance is None and small_study.sampling == "random"


def test_the_states_file_of_each_realization_reads_as_its_name(states_ensemble):
    samples = sealflow.read_results(states_ensemble).samples
    assert samples["states_index"].dtype == np.int64 and samples["states_file"].dtype == object
    names = samples["states_file"].map(os.path.basename)
    assert set(names) <= {"run-a.nc", "run-b.nc"}
    assert (names == samples["states_index"].map({0: "run-a.nc", 1: "run-b.nc"})).all()
    assert (samples.drop(columns="states_file").dtypes.drop("states_index") == np.float64).all()


def test_percentiles_of_the_studys_choice_are_read_and_drawn(tmp_path):
    small = {"realizations": 6, "duration": 10.0, "time_step": 2.5, "percentiles": [2.5, 50, 97.5]}
    study = sealflow.run(overrides={"run": small}, directory=tmp_path, timeout=TIMEOUT)
    assert study.percentiles == ("p2.5", "p50", "p97.5")
    assert study.band == ("p2.5", "p50", "p97.5")
    value, _, _ = study.interval("co2", "p97.5", study.end_time)
    assert value == study.at(study.end_time)["co2_p97.5_tonnes"]
    with pytest.raises(ValueError, match="'p2.5', 'p50', 'p97.5'"):
        study.interval("co2", "p90", study.end_time)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        figure = plot.leakage_figure(study)
    assert "P97.5" in figure.axes[0].get_title()


def test_a_placed_study_reads_its_maps_in_its_crs(placed_results):
    study = sealflow.read_results(placed_results)
    maps = study.maps
    assert study.placed and set(study_module.SITE_MAP_VARIABLES) <= set(maps.data_vars)
    assert maps["co2_p90"].dims == ("time", "y", "x") and maps["time"].values.tolist() == [2.5, 5.0, 7.5, 10.0]
    assert "UTM zone 31N" in study.crs
    assert maps.rio.crs.to_epsg() == 32631
    assert tuple(maps.rio.transform())[:6] == (100.0, 0.0, 430000.0, 0.0, -100.0, 5810000.0)
    # Rows from north to south: cell 4550 (row 45 from the south, column
    # 50) at its centre in the CRS holds the cell statistics' value.
    cell = study.cell_statistics.set_index("cell").loc[4550]
    at = maps.sel(x=430000.0 + cell["x_m"], y=5800000.0 + cell["y_m"], time=10.0)
    assert at["brine_p90"] == cell["brine_p90_tonnes"] and at["co2_leak_probability"] == cell["co2_leak_probability"]
    # Inactive around the old well (2.5 km, 7.5 km from the corner): no value.
    assert np.isnan(maps["brine_p50"].sel(x=432550.0, y=5807550.0, time=10.0))
    assert study.injector == (435000.0, 5805000.0)


def test_a_study_that_is_not_placed_has_no_site_maps(small_study):
    assert small_study.maps is None and small_study.crs is None and not small_study.placed
    assert small_study.cell_maps is not None


def test_the_site_maps_read_without_rioxarray(placed_results, monkeypatch):
    monkeypatch.setitem(sys.modules, "rioxarray", None)  # import rioxarray raises ImportError
    study = sealflow.read_results(placed_results)
    assert "UTM zone 31N" in study.crs and study.maps["co2_p50"].shape == (4, 100, 100)


def _rewrite_maps(change):
    """Rewrites maps.nc through `change(dataset)` and gives run.json its new
    digest: a file the run could have written, but not as the driver does."""
    def damage(folder):
        with xr.open_dataset(folder / "maps.nc", decode_times=False) as opened:
            maps = change(opened.load())
        maps.to_netcdf(folder / "maps.nc")
        manifest = json.loads((folder / "run.json").read_text())
        manifest["result_files"]["maps.nc"] = study_module.file_digest(folder / "maps.nc")
        (folder / "run.json").write_text(json.dumps(manifest))
    return damage


@pytest.mark.parametrize("damage, message", [
    (cut("maps.nc", -100), r"maps.nc: its digest is sha256:[0-9a-f]{64}, but run.json gives"),
    (lambda folder: (folder / "maps.nc").unlink(), r"maps.nc: missing, but run.json lists it"),
    (lambda folder: (folder / "maps" / "co2_p90.tif").unlink(), r"maps/co2_p90.tif: missing, but run.json lists"),
    (_rewrite_maps(lambda m: m.drop_vars("co2_p90")), r"maps.nc: no variable co2_p90"),
    (_rewrite_maps(lambda m: m.isel(y=slice(None, None, -1))), r"maps.nc: .*y do not decrease from north to south"),
    (_rewrite_maps(lambda m: m.isel(time=slice(0, 2))), r"maps.nc: its times \(2.5, 5 years\) are not report times"),
    (_rewrite_maps(lambda m: m.isel(x=slice(0, 50))), r"maps.nc: 100 x 50 cells, but the seal grid has 100 x 100"),
    (_rewrite_maps(lambda m: m.drop_vars("crs")), r"maps.nc: no crs variable with crs_wkt"),
    (_rewrite_maps(lambda m: m.assign(co2_mean=m["co2_mean"].assign_attrs(units="kg"))),
     r"maps.nc: co2_mean has units 'kg', not 't'"),
])
def test_site_maps_that_are_not_the_studys_are_refused(placed_results, tmp_path, damage, message):
    folder = tmp_path / "Results"
    shutil.copytree(placed_results, folder)
    damage(folder)
    with pytest.raises(ValueError, match=message):
        sealflow.read_results(folder)



def test_a_netcdf_study_reads_as_the_csv_one_without_loading_its_series(netcdf_study, small_study):
    assert not (netcdf_study.path / "timeseries.csv").exists()
    series = netcdf_study.series["cumulative_co2_tonnes"]
    assert series.chunks is not None  # lazy: dask, read when asked
    pd.testing.assert_frame_equal(netcdf_study.statistics, small_study.statistics)
    pd.testing.assert_frame_equal(netcdf_study.samples, small_study.samples)
    pd.testing.assert_frame_equal(netcdf_study.cumulative("co2"), small_study.cumulative("co2"))
    pd.testing.assert_frame_equal(netcdf_study.timeseries, small_study.timeseries)
    end = small_study.at(small_study.end_time)
    for study in (netcdf_study, small_study):
        final = study.final("co2")
        assert np.array_equal(final, small_study.cumulative("co2").iloc[-1].to_numpy())
        assert study.percentile("co2", 90) == pytest.approx(end["co2_p90_tonnes"], rel=1e-12)
        assert study.final("brine").mean() == pytest.approx(end["brine_mean_tonnes"], rel=1e-12)
        threshold = float(np.median(final))
        assert study.exceedance_probability("co2", threshold) == np.mean(final > threshold)
    assert np.array_equal(netcdf_study.final("co2", time=5.0), small_study.cumulative("co2").loc[5.0].to_numpy())
    with pytest.raises(ValueError, match="no time step at 4 years"):
        netcdf_study.final("co2", time=4.0)


@pytest.mark.parametrize("name, damage, message", [
    ("timeseries.nc", lambda f: f.write_bytes(f.read_bytes()[:-100]), "timeseries.nc: its digest is"),
    ("timeseries.nc", lambda f: f.unlink(), "no timeseries.nc in "),
    # read, and checked, when first asked for
    ("samples.csv", lambda f: f.write_text(f.read_text().replace(",", ";", 1)), "samples.csv: its digest is"),
])
def test_a_netcdf_study_whose_files_are_not_the_runs_is_refused(netcdf_study, tmp_path, name, damage, message):
    folder = tmp_path / "Results"
    shutil.copytree(netcdf_study.path, folder)
    damage(folder / name)
    with pytest.raises((ValueError, FileNotFoundError), match=message):
        sealflow.read_results(folder).samples


def test_a_subset_studys_realizations_carry_their_level_and_chain(subset_study):
    levels = pd.read_csv(subset_study / "rare_event.csv")
    samples = pd.read_csv(subset_study / "samples.csv", index_col="realization")
    series = pd.read_csv(subset_study / "timeseries.csv")
    assert (series.groupby("realization")[["level", "chain"]].first() == samples[["level", "chain"]]).all(axis=None)
    for level in levels.itertuples():
        drawn = samples[samples["level"] == level.level]
        # Level 0 draws all of its realizations; a further level starts its
        # chains from the level before's and adds the rest.
        assert len(drawn) == level.realizations - level.chains
        expected = {0} if level.level == 0 else set(range(1, level.chains + 1))
        assert set(drawn["chain"]) == expected
    # Numbered in the order the levels asked for them.
    assert samples["level"].is_monotonic_increasing


@pytest.fixture(scope="module")
def subset_both(tmp_path_factory):
    """The subset study with its time series as timeseries.csv and .nc."""
    from conftest import SMALL, run_study
    return run_study(tmp_path_factory.mktemp("subset-nc"), {
        "run": {**SMALL["run"], "sampling": "subset", "timeseries": "both"},
        "rare_event": {"threshold": 2e4, "realizations_per_level": 20, "max_levels": 3}}, "--jobs", "2")


def test_a_subset_studys_netcdf_series_carries_the_level_and_chain_of_samples(subset_both, netcdf_study):
    study = sealflow.read_results(subset_both)  # its series read from timeseries.nc
    samples = pd.read_csv(subset_both / "samples.csv", index_col="realization")
    assert samples["level"].max() >= 1
    for name in ("level", "chain"):
        variable = study.series[name]
        assert variable.dims == ("realization",) and np.issubdtype(variable.dtype, np.integer)
        assert np.array_equal(variable.values, samples.loc[study.series["realization"].values, name].to_numpy())
    # The rows built from it are those of timeseries.csv, last columns too.
    written = pd.read_csv(subset_both / "timeseries.csv", float_precision="round_trip")
    pd.testing.assert_frame_equal(study.timeseries, written, check_dtype=False)
    # A plain study's file has no such variables.
    assert not {"level", "chain"} & set(netcdf_study.series.data_vars)
