"""Fixtures: one small study run by the driver, and copies of its results
folder in the other forms a folder takes (with a newer driver's extra
files and columns; merged, without maps)."""
import json
import shutil
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import sealflow  # noqa: E402

SMALL = {"run": {"realizations": 6, "duration": 10.0, "time_step": 2.5}}


@pytest.fixture(scope="session")
def small_study(tmp_path_factory):
    return sealflow.run(overrides=SMALL, jobs=2, directory=tmp_path_factory.mktemp("small"))


def _with_interval_columns(statistics, timeseries):
    """statistics.csv as a newer driver writes it: after each mean its
    standard error, after each percentile a 95% interval."""
    n = statistics["realizations"].to_numpy()
    columns = {}
    for name in statistics.columns:
        columns[name] = statistics[name]
        phase, _, rest = name.partition("_")
        if rest == "mean_tonnes":
            spread = timeseries.groupby("time_years")[f"cumulative_{phase}_tonnes"].std().to_numpy()
            columns[f"{phase}_mean_stderr_tonnes"] = spread / np.sqrt(n)
        elif rest in ("p10_tonnes", "p50_tonnes", "p90_tonnes"):
            columns[f"{phase}_{rest[:3]}_ci95_low_tonnes"] = statistics[name] * 0.7
            columns[f"{phase}_{rest[:3]}_ci95_high_tonnes"] = statistics[name] * 1.4
    return pd.DataFrame(columns)


@pytest.fixture(scope="session")
def newer_results(small_study, tmp_path_factory):
    """The small study's folder with cell_statistics.csv, run.json and the
    interval columns of statistics.csv (values made up from the run's)."""
    folder = tmp_path_factory.mktemp("newer") / "Results"
    shutil.copytree(small_study.path, folder)
    _with_interval_columns(small_study.statistics, small_study.timeseries).to_csv(
        folder / "statistics.csv", index=False)
    cells = small_study.brine_map[["cell", "column", "row", "x_m", "y_m"]].copy()
    brine, co2 = small_study.brine_map["cumulative_brine_tonnes"], small_study.brine_map["cumulative_co2_tonnes"]
    cells["brine_p50_tonnes"], cells["brine_p90_tonnes"] = brine * 0.5, brine * 2
    cells["co2_p50_tonnes"], cells["co2_p90_tonnes"] = co2 * 0.5, co2 * 2
    r = np.hypot(cells["x_m"] - 5000, cells["y_m"] - 5000)
    cells["co2_leak_probability"] = np.round(np.clip(1 - r / 4000, 0, 1) * 6) / 6
    cells.to_csv(folder / "cell_statistics.csv", index=False)
    manifest = {"format": "sealhost-run", "format_version": 1, "complete": True, "partial": False,
                "scenario": {"name": "small-site.toml", "file": "/data/small-site.toml", "digest": "sha256:00"},
                "seed": 20240917, "realizations": {"total": 6, "held": 6, "ranges": [[1, 6]]}, "time_steps": 4,
                "duration_years": 10.0, "warnings": []}
    (folder / "run.json").write_text(json.dumps(manifest))
    return folder


@pytest.fixture(scope="session")
def merged_results(small_study, tmp_path_factory):
    """The small study's folder as `sealhost merge` leaves one: no maps."""
    folder = tmp_path_factory.mktemp("merged") / "Results"
    folder.mkdir()
    for name in ("timeseries.csv", "statistics.csv", "scenario.toml"):
        shutil.copy(small_study.path / name, folder / name)
    return folder
