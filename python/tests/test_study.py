"""Running studies through the driver and reading results folders."""
import csv

import numpy as np
import pytest

import sealflow


def test_run_applies_the_overrides(small_study):
    assert small_study.realizations == 6
    assert small_study.times.tolist() == [2.5, 5.0, 7.5, 10.0]
    assert small_study.timeseries["realization"].unique().tolist() == [1, 2, 3, 4, 5, 6]
    assert small_study.scenario["run"]["realizations"] == 6
    assert small_study.scenario["thickness"]["mean"] == 30.0  # a key left out keeps the built-in value
    assert small_study.name == "built-in scenario with overrides"


def test_overrides_merge_into_a_scenario_file_beside_it(tmp_path):
    site = tmp_path / "site"
    site.mkdir()
    (site / "mine.toml").write_text('[run]\nrealizations = 50\nduration = 10.0\ntime_step = 5.0\n\n'
                                    '[permeability]\nmean = { loguniform = [1e-5, 1e-4] }\n')
    work = tmp_path / "work"
    work.mkdir()
    study = sealflow.run(site / "mine.toml", overrides={"run": {"realizations": 3}, "permeability": {"mean": 2e-4}},
                         seed=11, directory=work)
    assert study.realizations == 3 and study.seed == 11
    assert study.scenario["run"]["duration"] == 10.0       # from the file
    assert study.scenario["permeability"]["mean"] == 2e-4  # a distribution replaced by a number
    assert sorted(p.name for p in site.iterdir()) == ["mine.toml"]  # the merged file is gone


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
        sealflow.run(directory=tmp_path, **arguments)


def test_a_plugin_failure_is_a_driver_error(tmp_path, monkeypatch):
    monkeypatch.setenv("SEALFLOW_PLUGINS", str(tmp_path))  # no plug-ins there
    with pytest.raises(sealflow.DriverError, match="exit code 1"):
        sealflow.run(overrides={"run": {"realizations": 1}}, directory=tmp_path)


def test_read_results_gives_back_every_value_of_the_files(small_study):
    study = sealflow.read_results(small_study.path)
    for name, table in (("timeseries.csv", study.timeseries), ("statistics.csv", study.statistics),
                        ("brine_map.csv", study.brine_map)):
        with open(small_study.path / name, newline="") as f:
            rows = list(csv.reader(f))
        assert list(table.columns) == rows[0]
        np.testing.assert_array_equal(table.to_numpy(dtype=float), np.array(rows[1:], dtype=float))
    assert study.manifest is None and study.cell_statistics is None
    assert study.interval("co2", "p90", 10.0)[1:] == (None, None)
    maps = study.maps
    assert maps["cumulative_brine_tonnes"].shape == (100, 100)
    first = study.brine_map.iloc[101]  # row 1, column 1
    assert maps["cumulative_brine_tonnes"].sel(x=first["x_m"], y=first["y_m"]) == first["cumulative_brine_tonnes"]


def test_a_newer_folder_gives_its_intervals_maps_and_manifest(newer_results):
    study = sealflow.read_results(newer_results)
    row = study.statistics.iloc[-1]
    assert study.interval("brine", "p50", 10.0) == (row["brine_p50_tonnes"], row["brine_p50_ci95_low_tonnes"],
                                                   row["brine_p50_ci95_high_tonnes"])
    mean, low, high = study.interval("co2", "mean", 10.0)
    assert low < mean < high
    assert study.name == "small-site" and study.seed == 20240917
    assert {"co2_leak_probability", "brine_p90_tonnes", "cumulative_co2_tonnes"} <= set(study.maps.data_vars)


def test_read_results_of_a_folder_without_results(tmp_path):
    with pytest.raises(FileNotFoundError, match="statistics.csv"):
        sealflow.read_results(tmp_path)
