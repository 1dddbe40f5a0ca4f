"""Writing generated fluid-property tables as C++ source.

Every table goes to its own translation unit under proptables/, so a plug-in
links exactly the tables it looks up.  Values are printed with repr(), the
shortest text that reads back as the same double, so the C++ compiler gets
bit for bit the value the generator computed.
"""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROPTABLES = ROOT / "proptables"

_VALUE = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")


def format_value(v):
    """Shortest round-trip decimal text of a double (0 written as 0.0)."""
    v = float(v)
    if v != v or v in (float("inf"), float("-inf")):
        raise ValueError("table entries must be finite")
    return repr(v)


def write_table(file_name, table_name, size_name, values, command, notes, per_line=6):
    """Write proptables/<file_name> defining `const double <table_name>[<size_name>]`.

    command: the command line that regenerates the file, shown in its header.
    notes: lines describing the correlations, shown in the header as comments.
    """
    lines = [
        "// Generated file: do not edit by hand.",
        "// Regenerate with: " + command,
        "//",
    ]
    lines += ["// " + n if n else "//" for n in notes]
    lines += [
        "",
        '#include "proptables/tables.h"',
        "",
        "namespace proptables {",
        "",
        "const double %s[%s] = {" % (table_name, size_name),
    ]
    vals = [format_value(v) for v in values]
    for i in range(0, len(vals), per_line):
        lines.append("    " + ", ".join(vals[i:i + per_line]) + ",")
    lines += ["};", "", "}  // namespace proptables", ""]
    (PROPTABLES / file_name).write_text("\n".join(lines))


def read_table(file_name):
    """Read back the values of a generated table file, in storage order."""
    text = (PROPTABLES / file_name).read_text()
    body = text[text.index("= {") + 3:text.rindex("};")]
    return [float(m.group(0)) for m in _VALUE.finditer(body)]
