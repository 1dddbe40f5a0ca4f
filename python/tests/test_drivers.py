"""What drives a study's leakage, as the driver reports it: the regional
sensitivity against scipy, the keys that cannot act, the model's range, and
the summary's words for the studies whose measures cannot be read."""
import json

import numpy as np
import pandas as pd
import pytest
from scipy.stats import ks_2samp

from conftest import SMALL, scenario_file, sealhost
from sealflow import read_results


def _final(study, phase="co2"):
    return study.cumulative(phase).iloc[-1]


def test_regional_distances_are_scipys(design_with_thresholds):
    study = read_results(design_with_thresholds)
    s = study.sensitivity
    final = s[np.isclose(s["time_years"], study.end_time)]
    checked = 0
    for criterion, phase, tonnes in (("co2_tonnes 100", "co2", 100.0), ("co2_fraction 0.01", "co2", 1000.0),
                                     ("brine_tonnes 1000", "brine", 1000.0)):
        above = (_final(study, phase) > tonnes).to_numpy()
        rows = final[final["output"] == criterion].set_index(["input", "measure"])["value"]
        for key in study.drawn_keys:
            x = study.samples[key].to_numpy()
            if above.all() or not above.any():
                assert np.isnan(rows[(key, "ks_distance")])
                continue
            assert rows[(key, "ks_distance")] == pytest.approx(ks_2samp(x[above], x[~above]).statistic, abs=1e-12)
            assert rows[(key, "median_shift")] == pytest.approx(np.median(x[above]) - np.median(x[~above]), abs=1e-12)
            checked += 1
    assert checked


def _run(tmp_path, table):
    done = sealhost("run", scenario_file(tmp_path, table), cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    return done.stdout, read_results(tmp_path / "Results")


def test_keys_that_cannot_act_are_neither_drawn_nor_counted(tmp_path):
    # Unfractured (the fracture keys are inert) under van Genuchten (the
    # Brooks-Corey keys are): base 4, k acting keys, 4 (k + 3) rows.
    out, study = _run(tmp_path, {"run": {**SMALL["run"], "realizations": 4, "sampling": "saltelli"},
                                 "two_phase": {"model": "van-genuchten", "vg_m": {"uniform": [0.3, 0.6]}}})
    inert = {"fractures.density_percent", "fractures.aperture_median", "two_phase.bc_lambda",
             "two_phase.bubbling_pressure"}
    keys = study.drawn_keys
    assert not inert & set(keys) and "two_phase.vg_m" in keys
    assert len(study.samples) == 4 * (len(keys) + 3)
    assert not inert & set(study.sensitivity["input"].dropna())
    assert out.count("drawn but not used:") == 1
    assert ("drawn but not used: two_phase.bc_lambda, two_phase.bubbling_pressure (two_phase.model = "
            "\"van-genuchten\"); fractures.density_percent, fractures.aperture_median (permeability.fractured = false)"
            in out)


@pytest.mark.parametrize("buildup, warns", [({"uniform": [1.0, 8.0]}, True), ({"uniform": [1.0, 3.0]}, False)])
def test_a_seal_base_above_the_minimum_stress_is_out_of_range(tmp_path, buildup, warns):
    out, study = _run(tmp_path, {"run": {**SMALL["run"], "realizations": 40},
                                 "injector": {"pressure_buildup": buildup}})
    outside = study.samples["cells_above_min_stress"] > 0
    share = study.manifest["outside_model_range"]["base_pressure_above_min_horizontal_stress"]
    assert share == outside.mean() and (share > 0) == warns
    listed = study.manifest["field_warnings"].get("base_pressure_above_min_horizontal_stress", [])
    assert listed == study.samples.index[outside].tolist()
    warning = [w for w in study.manifest["warnings"] if "outside the seal model's range" in w]
    assert bool(warning) == warns
    if warns:
        assert warning[0].startswith(f"{outside.sum()} of 40 realizations ({100 * share:g} %)")
        assert "underestimated by a model without seal fracturing" in warning[0] and warning[0] in out


@pytest.mark.parametrize("table, said, never", [
    # No CO2 below the seal within the run: nothing leaks.
    ({"run": {**SMALL["run"], "realizations": 8}, "injector": {"plume_start_time": 100.0}},
     "what drives the final CO2: no CO2 leaked in any realization", "nan"),
    # 8 realizations for 10 acting keys.
    ({"run": {**SMALL["run"], "realizations": 8}},
     "the rank regression of the final CO2 on 10 drawn keys needs more than 11 realizations", "variance-based"),
    ({"run": {**SMALL["run"], "realizations": 4, "sampling": "saltelli"}}, "Sobol", "run a variance-based design"),
])
def test_the_summary_says_what_the_measures_cannot_tell(tmp_path, table, said, never):
    out, _ = _run(tmp_path, table)
    assert said in out and never not in out.split("wall time")[0]
