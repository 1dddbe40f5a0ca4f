#!/usr/bin/python3
"""The driver's include graph held to its layers.

    /usr/bin/python3 tools/include_graph.py [HOST_DIR]

Reads every #include "host/..." line of the sources under HOST_DIR (default:
the host/ folder beside tools/) and prints, one a line, each include that
goes back up the layers and each circle of includes, naming the files; the
exit status is 1 when there is any, else 0.

The layers are the folders of host/README.md's table, in its order, that
are libraries (hold a CMakeLists.txt); a file may include its own folder and
the folders before it.  Folders outside that order (testing/) and the files
at the top of HOST_DIR are not layers: they may include any layer, and
their includes count for circles.  For circles a header and the source of
the same name in one folder are one unit (map_reader.h with map_reader.cpp),
since the source includes its header, and so is a unit's private header
NAME_internal.h, what the sources of NAME share and nothing else may use: it
may be included only by the files of its folder whose names start with
NAME (scenario_internal.h by scenario.cpp and scenario_reader.cpp).  A
circle is two or more units that reach each other through includes, inside
a folder or across folders.
"""
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = (".h", ".cpp", ".inc", ".cpp.in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"(host/[^"]+)"', re.MULTILINE)
TABLE_ROW = re.compile(r"^\|\s*`([a-z_]+)/`\s*\|", re.MULTILINE)


def layer_order(host_dir):
    """The layer folders in the order of the README's table, first the lowest."""
    readme = (host_dir / "README.md").read_text(encoding="utf-8")
    return [name for name in TABLE_ROW.findall(readme) if (host_dir / name / "CMakeLists.txt").is_file()]


def sources(host_dir):
    """Every source file under host_dir, as paths relative to its parent."""
    root = host_dir.parent
    return sorted(path.relative_to(root).as_posix() for path in host_dir.rglob("*")
                  if path.is_file() and path.name.endswith(SOURCE_SUFFIXES))


def includes(host_dir, files):
    """For each file, the host/ files it includes (as written), in order."""
    root = host_dir.parent
    return {name: INCLUDE.findall((root / name).read_text(encoding="utf-8", errors="replace")) for name in files}


def folder_of(name):
    """host/run/runner.h -> "run"; host/host_bench.cpp -> ""."""
    parts = name.split("/")
    return parts[1] if len(parts) > 2 else ""


PRIVATE = "_internal"


def without_suffix(name):
    """host/geo/map_reader.cpp -> host/geo/map_reader."""
    for suffix in sorted(SOURCE_SUFFIXES, key=len, reverse=True):
        if name.endswith(suffix):
            return name[: -len(suffix)]
    return name


def unit_of(name):
    """The unit a file belongs to: its folder and name without the suffix,
    a private header's that of the unit it serves."""
    stem = without_suffix(name)
    return stem[: -len(PRIVATE)] if stem.endswith(PRIVATE) else stem


def private_includes(graph):
    """Messages for a private header included from outside its unit's sources."""
    found = []
    for name, targets in graph.items():
        for target in targets:
            stem = without_suffix(target)
            if not stem.endswith(PRIVATE):
                continue
            owner = unit_of(target)
            if not without_suffix(name).startswith(owner):
                found.append(f"{name} includes {target}: the private header of {owner}, for its own sources alone")
    return found


def back_includes(graph, order):
    """Messages for the includes of a folder later in the order (a layer above)."""
    rank = {name: i for i, name in enumerate(order)}
    found = []
    for name, targets in graph.items():
        own = folder_of(name)
        if own not in rank:
            continue
        for target in targets:
            other = folder_of(target)
            if other in rank and rank[other] > rank[own]:
                found.append(f"{name} includes {target}: {own}/ may not use {other}/, a layer above it")
    return found


def unit_edges(graph):
    """Unit -> {unit it includes: the include lines that make the edge}."""
    edges = {}
    for name, targets in graph.items():
        source = unit_of(name)
        edges.setdefault(source, {})
        for target in targets:
            other = unit_of(target)
            if other != source:
                edges[source].setdefault(other, []).append(f"{name} includes {target}")
    return edges


def strongly_connected(edges):
    """The groups of two or more units that reach each other (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return sorted(groups)


def circles(graph):
    """A message per circle: its units and the includes between them."""
    edges = unit_edges(graph)
    found = []
    for group in strongly_connected(edges):
        members = set(group)
        lines = sorted(line for unit in group for other, made in edges.get(unit, {}).items()
                       if other in members for line in made)
        found.append("circle of includes between " + ", ".join(group) + ": " + "; ".join(lines))
    return found


def problems(host_dir):
    """Every back include and every circle under host_dir, as messages."""
    host_dir = Path(host_dir)
    graph = includes(host_dir, sources(host_dir))
    return back_includes(graph, layer_order(host_dir)) + private_includes(graph) + circles(graph)


def main(argv):
    host_dir = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[1] / "host"
    found = problems(host_dir)
    for message in found:
        print(message)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
