"""The package's copy of the plug-ins' catalog and grid, and the reference
cases of the manual, against the headers the driver is compiled with:
pluginhost/plugin_catalog.h (names, entries, versions, array sizes) and
pluginhost/plugin_layout.h (the grid and where each array and scalar sits)."""
import json
import re
from pathlib import Path

import pytest

from sealflow import cells, layout, plugins

ROOT = Path(__file__).resolve().parents[2]
PLUGINHOST = ROOT / "pluginhost"


def header_catalog():
    text = (PLUGINHOST / "plugin_catalog.h").read_text()
    rows = re.findall(r'\{"(\w+)", "(\w+)", ([0-9.]+), (\d+), (\d+)\}', text)
    return {name: (entry, float(version), int(inputs), int(outputs)) for name, entry, version, inputs, outputs in rows}


def header_layout(text=None):
    """gridSide, cellCount and {library: {name: index}} of plugin_layout.h
    (or of `text`), its expressions evaluated in order."""
    text = (PLUGINHOST / "plugin_layout.h").read_text() if text is None else text
    known = {}
    for name, expression in re.findall(r"inline constexpr int (\w+) = ([^;]+);", text.split("namespace layout")[0]):
        known[name] = eval(expression, {}, dict(known))  # noqa: S307 -- integer arithmetic of our own header
    libraries = {}
    body = text.split("namespace layout {", 1)[1]
    for library, block in re.findall(r"namespace (\w+) \{(.*?)\n?\}", body, re.S):
        values = dict(known)
        for declaration in re.findall(r"inline constexpr int ([^;]+);", block):
            for part in declaration.split(","):
                name, expression = (s.strip() for s in part.split("="))
                values[name] = eval(expression, {}, values)  # noqa: S307
        libraries[library] = {k: v for k, v in values.items() if k not in known}
    return known["gridSide"], known["cellCount"], libraries


CATALOG = header_catalog()
GRID_SIDE, CELL_COUNT, LAYOUT = header_layout()


def test_the_headers_are_read_whole():
    assert len(CATALOG) == 9 and len(LAYOUT) == 9 and set(CATALOG) == set(LAYOUT)


def test_grid_is_the_headers():
    assert (cells.GRID_SIDE, cells.CELLS) == (GRID_SIDE, CELL_COUNT)


@pytest.mark.parametrize("name", sorted(plugins.CATALOG))
def test_catalog_entry_is_the_headers(name):
    assert plugins.CATALOG[name] == CATALOG[name]


@pytest.mark.parametrize("name", sorted(CATALOG))
def test_layout_sizes_are_the_catalogs(name):
    # plugin_layout.h asserts the same when the driver is compiled; here the
    # parser above is checked on it before it checks anything else.
    assert (LAYOUT[name]["inputs"], LAYOUT[name]["outputs"]) == CATALOG[name][2:]


@pytest.mark.parametrize("name", sorted(CATALOG))
def test_reference_cases_are_laid_out_as_the_headers(name):
    kept = json.loads((ROOT / "docs" / "plugins" / "reference" / f"{name}.json").read_text())
    assert (kept["entry"], kept["version"], kept["inputs"], kept["outputs"]) == CATALOG[name]
    layout = LAYOUT[name]
    for case in kept["cases"]:
        for array in case["in"]["arrays"] + case["out"]["arrays"]:
            if array["name"] in layout:
                assert array["offset"] == layout[array["name"]], (case["name"], array["name"])
        for value in case["in"]["scalars"]:
            # Every scalar has its name in the header, at the case's index.
            assert value["index"] == layout.get(value["name"]), (case["name"], value["name"])
            if "scalars" in layout:
                assert layout["scalars"] <= value["index"] < layout["inputs"], (case["name"], value["name"])


@pytest.mark.parametrize("name", sorted(layout.LAYOUTS))
def test_package_layout_is_the_headers(name):
    # Every name the header gives the library, at the same position, and no other.
    assert layout.LAYOUTS[name].positions() == LAYOUT[name]


# Edits of the header that move or rename one value: the comparison above must
# tell each of them from the header as it is.
SHIFTS = [
    ("crackgrid", "densityMax = scalars + 2;", "densityMax = scalars + 3;"),
    ("barrierflux", "maxPressure = scalars + 5;\ninline constexpr int minPressure = scalars + 6;",
     "minPressure = scalars + 5;\ninline constexpr int maxPressure = scalars + 6;"),
    ("plumefield", "cellX = cellCount, cellY = 2 * cellCount", "cellY = cellCount, cellX = 2 * cellCount"),
    ("barrierflux", "letRatio = scalars + 26;", "letRatioValue = scalars + 26;"),
    ("dissolvtab", "molality = 2,", "molality = 1,"),
]


@pytest.mark.parametrize("name, before, after", SHIFTS)
def test_a_shifted_header_is_told_from_the_package(name, before, after):
    text = (PLUGINHOST / "plugin_layout.h").read_text()
    assert text.count(before) == 1
    shifted = header_layout(text.replace(before, after))[2]
    assert layout.LAYOUTS[name].positions() != shifted[name]


@pytest.mark.parametrize("values, message", [
    ({"pressure": 1.0}, r"missing \['temperature'\]"),
    ({"pressure": 1.0, "temperature": 2.0, "depth": 3.0}, r"unknown \['depth'\]"),
])
def test_scalars_must_be_named_each_once(values, message):
    with pytest.raises(ValueError, match=message):
        layout.RHOTAB.scalar_block(values)
