"""The driver's include graph (tools/include_graph.py): the driver's own
tree holds to its layers, and the check finds an include back up the layers
and a circle of includes, naming the files, on small trees made for each
case."""
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))

import include_graph  # noqa: E402

# Two layers, `low` before `high`; `shared/` has no CMakeLists.txt, so it is
# no layer (as testing/ is not).
README = """| layer | what it holds |
|---|---|
| `low/` | the lower layer |
| `high/` | the upper layer |
| `shared/` | what the tests share |
"""


def make_tree(folder, files):
    """host/ under `folder` with the README, the two layers' CMakeLists.txt
    and `files` ({path under host/: the #include targets it names})."""
    host = folder / "host"
    for layer in ("low", "high"):
        (host / layer).mkdir(parents=True)
        (host / layer / "CMakeLists.txt").write_text("")
    (host / "README.md").write_text(README)
    for name, targets in files.items():
        path = host / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(f'#include "host/{t}"\n' for t in targets) + "#include <vector>\n")
    return host


CASES = {
    "a layer uses its own folder and the one below": (
        {"high/a.cpp": ["high/a.h", "low/b.h"], "high/a.h": ["low/b.h"], "low/b.h": [], "low/b.cpp": ["low/b.h"]},
        []),
    "a folder outside the layers uses any of them": (
        {"shared/spy.cpp": ["high/a.h", "low/b.h"], "high/a.h": [], "low/b.h": [],
         "high/a_test.cpp": ["high/a.h", "shared/spy.h"], "shared/spy.h": []},
        []),
    "an include back up the layers": (
        {"low/b.cpp": ["low/b.h", "high/a.h"], "low/b.h": [], "high/a.h": []},
        ["host/low/b.cpp includes host/high/a.h: low/ may not use high/"]),
    "a header and a source that include each other's pair": (
        {"low/p.h": ["low/q.h"], "low/q.h": [], "low/q.cpp": ["low/q.h", "low/p.h"]},
        ["circle of includes between host/low/p, host/low/q: host/low/p.h includes host/low/q.h; "
         "host/low/q.cpp includes host/low/p.h"]),
    "a circle through three units": (
        {"low/a.h": ["low/b.h"], "low/b.h": ["low/c.h"], "low/c.h": [], "low/c.cpp": ["low/c.h", "low/a.h"]},
        ["circle of includes between host/low/a, host/low/b, host/low/c: "]),
    "a circle across folders is a back include as well": (
        {"high/a.h": ["low/b.h"], "low/b.h": [], "low/b.cpp": ["low/b.h", "high/a.h"]},
        ["host/low/b.cpp includes host/high/a.h: low/ may not use high/",
         "circle of includes between host/high/a, host/low/b: "]),
    "a unit's private header, shared by its sources": (
        {"low/p.h": [], "low/p_internal.h": ["low/p.h"], "low/p.cpp": ["low/p.h", "low/p_internal.h"],
         "low/p_reader.cpp": ["low/p_internal.h"]},
        []),
    "a private header used from outside its unit": (
        {"low/p.h": [], "low/p_internal.h": ["low/p.h"], "low/q.cpp": ["low/p_internal.h"]},
        ["host/low/q.cpp includes host/low/p_internal.h: the private header of host/low/p"]),
}


@pytest.mark.parametrize("files, expected", CASES.values(), ids=CASES.keys())
def test_check_finds_back_includes_and_circles(tmp_path, files, expected):
    found = include_graph.problems(make_tree(tmp_path, files))
    assert len(found) == len(expected), found
    for message, start in zip(found, expected):
        assert message.startswith(start), found


def test_the_drivers_tree_holds_to_its_layers(capsys):
    assert include_graph.main(["include_graph.py", str(ROOT / "host")]) == 0, capsys.readouterr().out
