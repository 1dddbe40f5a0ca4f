# Sphinx configuration of the sealflow manual (MyST Markdown, furo theme).
#
#   sphinx-build -W --keep-going -b html docs build/docs/html
#
# The scenario-key reference is printed by the driver's own program
# scenario_reference (docs/scenario_reference.cpp, built with the driver):
# this file runs it and writes _generated/scenario_keys.md, which
# reference/scenario-keys.md includes.  SEALFLOW_SCENARIO_REFERENCE names
# the program; by default it is build/docs/scenario_reference of the default
# preset.  Without it the build stops: a page that could be stale is never
# written.  The Python API is documented from the package in ../python.
import os
import subprocess
import sys
from pathlib import Path

here = Path(__file__).resolve().parent
root = here.parent
sys.path.insert(0, str(root / "python"))

project = "sealflow"
copyright = "the sealflow authors, Apache License 2.0"
release = version = "1.0.0"

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.mathjax"]
source_suffix = {".md": "markdown"}
myst_enable_extensions = ["dollarmath", "deflist"]
myst_heading_anchors = 3
exclude_patterns = ["_generated", "_build", "plugins/reference"]
html_theme = "furo"
html_title = "sealflow manual"
autodoc_member_order = "bysource"
autodoc_typehints = "none"


def _scenario_reference():
    program = Path(os.environ.get("SEALFLOW_SCENARIO_REFERENCE", root / "build" / "docs" / "scenario_reference"))
    if not (program.is_file() and os.access(program, os.X_OK)):
        raise RuntimeError(
            f"scenario_reference not found at {program}: build it first (`cmake --preset default && "
            f"cmake --build --preset default --target scenario_reference`) or set SEALFLOW_SCENARIO_REFERENCE "
            f"to the built program; the scenario-key page is made from it")
    text = subprocess.run([str(program)], check=True, capture_output=True, text=True).stdout
    generated = here / "_generated"
    generated.mkdir(exist_ok=True)
    target = generated / "scenario_keys.md"
    if not target.is_file() or target.read_text() != text:
        target.write_text(text)


_scenario_reference()
