# Sphinx configuration of the sealflow manual (MyST Markdown, furo theme).
#
#   sphinx-build -W --keep-going -b html docs build/docs/html
#
# The tables of the scenario-key reference are kept in
# reference/scenario-keys.md, printed there from the driver's parameter
# table (`cmake --build --preset default --target scenario-keys`; the test
# docs.scenario_keys checks them).  The Python API is documented from the
# package in ../python.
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
exclude_patterns = ["_build", "plugins/reference"]
html_theme = "furo"
html_title = "sealflow manual"
autodoc_member_order = "bysource"
autodoc_typehints = "none"
