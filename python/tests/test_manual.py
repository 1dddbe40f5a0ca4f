"""The manual's page of the results folder against a folder the driver
writes: every column of every CSV file and every field of run.json is
described there (docs/reference/results.md), so the page cannot fall
behind the driver."""
import json
import re
from pathlib import Path

import pandas as pd
import pytest

PAGE = (Path(__file__).resolve().parents[2] / "docs" / "reference" / "results.md").read_text()
# Code spans of the page's text, its code blocks left out.
DESCRIBED = set(re.findall(r"`([^`\n]+)`", re.sub(r"```.*?```", "", PAGE, flags=re.S)))


def header(path):
    return path.read_text().split("\n", 1)[0].split(",")


@pytest.mark.parametrize("folder, name", [
    ("small_study", "timeseries.csv"), ("small_study", "brine_map.csv"), ("small_study", "cell_statistics.csv"),
    ("small_study", "samples.csv"), ("small_study", "sensitivity.csv"), ("design_with_thresholds", "exceedance.csv"),
    ("subset_study", "rare_event.csv"), ("subset_study", "rare_event_realizations.csv"),
    ("subset_study", "rare_event_drivers.csv"), ("subset_study", "exceedance_curve.csv"),
    ("subset_study", "exceedance.csv"), ("subset_study", "samples.csv"), ("subset_study", "timeseries.csv"),
])
def test_every_column_is_described(request, folder, name):
    results = request.getfixturevalue(folder)
    # The columns of the drawn keys (section.key) are the scenario's own.
    missing = [c for c in header(Path(getattr(results, "path", results)) / name) if c not in DESCRIBED and "." not in c]
    assert not missing, f"{name}: columns not in results.md: {missing}"


def test_every_measure_and_criterion_is_described(saltelli_design, design_with_thresholds):
    measures = set(pd.read_csv(Path(saltelli_design) / "sensitivity.csv")["measure"])
    criteria = {c.split()[0] for c in pd.read_csv(Path(design_with_thresholds) / "exceedance.csv")["criterion"]}
    missing = sorted(m for m in measures | criteria if m not in DESCRIBED)
    assert not missing, f"sensitivity.csv, exceedance.csv: values not in results.md: {missing}"


def test_every_statistics_column_is_described(small_study):
    # The page gives the columns of both quantities once, as {q}_..., and
    # the intervals of P50 and P90 as those of P10.
    columns = {re.sub(r"^(co2|brine)_", "{q}_", c) for c in header(Path(small_study.path) / "statistics.csv")}
    missing = [c for c in sorted(columns)
               if c not in DESCRIBED and re.sub(r"_p(50|90)_ci95", "_p10_ci95", c) not in DESCRIBED]
    assert not missing, f"statistics.csv: columns not in results.md: {missing}"


def test_every_manifest_field_is_described(small_study, merged_results, saltelli_design, exceedance_target,
                                           subset_study):
    fields = set()
    for folder in (small_study.path, merged_results, saltelli_design, exceedance_target, subset_study):
        manifest = json.loads((Path(folder) / "run.json").read_text())
        fields |= set(manifest) | set(manifest["realizations"]) | set(manifest.get("saltelli", {}))
        fields |= set(manifest.get("rare_event", {}))
    missing = sorted(f for f in fields if f not in DESCRIBED)
    assert not missing, f"run.json: fields not in results.md: {missing}"
