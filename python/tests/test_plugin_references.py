"""Each plug-in on the reference inputs kept beside its page of the manual
(docs/plugins/reference/NAME.json, written by tools/plugin_references.py):
the status, every output kept and the value of every other cell, bit for
bit (the plug-ins give the same bits for the same inputs on one platform),
and for the writers the files they write."""
import json
import sys
from pathlib import Path

import pytest

from sealflow import locations

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

import plugin_references  # noqa: E402

KEPT = {path.stem: json.loads(path.read_text())
        for path in sorted(plugin_references.REFERENCE_DIR.glob("*.json"))}
CASES = [(name, i) for name, data in KEPT.items() for i in range(len(data["cases"]))]


def bits(value):
    """A kept number (a float, or "nan" / "inf" / "-inf") as its bits."""
    return float(value).hex()


def test_every_plugin_has_its_reference():
    assert sorted(KEPT) == sorted(plugin_references.PLUGINS)


@pytest.fixture(scope="module")
def entries():
    loaded = {}

    def entry(name):
        if name not in loaded:
            loaded[name] = plugin_references.Entry(locations.plugin_dir(), name, KEPT[name]["entry"])
        return loaded[name]
    return entry


@pytest.mark.parametrize("name", sorted(KEPT))
def test_reports_the_kept_version_and_sizes(entries, name):
    kept = KEPT[name]
    assert entries(name).report() == (kept["version"], kept["inputs"], kept["outputs"])


@pytest.mark.parametrize("name, index", CASES, ids=[f"{n}-{KEPT[n]['cases'][i]['name']}" for n, i in CASES])
def test_gives_the_kept_outputs(entries, name, index):
    kept = KEPT[name]
    case = kept["cases"][index]
    _, folder, _ = plugin_references.PLUGINS[name]
    got = plugin_references.run_case(entries(name), name, folder, case, kept["inputs"], kept["outputs"])
    assert got["status"] == case["status"]
    for mine, theirs in zip(got["out"]["arrays"], case["out"]["arrays"], strict=True):
        assert mine["name"] == theirs["name"]
        assert bits(mine["rest"]) == bits(theirs["rest"]), f"{mine['name']}: the cells the case leaves alone"
        differing = {c: (mine["cells"][c], v) for c, v in theirs["cells"].items() if bits(mine["cells"][c]) != bits(v)}
        assert not differing, f"{mine['name']}: cell: (now, kept) {differing}"
    for mine, theirs in zip(got["out"]["scalars"], case["out"]["scalars"], strict=True):
        assert bits(mine["value"]) == bits(theirs["value"]), mine["name"]
    if folder:
        assert got["files"] == case["files"]

