# Sphinx configuration of the sealflow manual (MyST Markdown, furo theme).
#
#   sphinx-build -W --keep-going -b html docs build/docs/html
#
# The tables of the scenario-key reference are kept in
# reference/scenario-keys.md, printed there from the driver's parameter
# table (`cmake --build --preset default --target scenario-keys`; the test
# docs.scenario_keys checks them).  The Python API is documented from the
# package in ../python, its numpy-style docstring sections read by napoleon.
#
# The formulas are typeset in the reader's browser by MathJax from a copy in
# the built manual (_static/mathjax) of Debian's libjs-mathjax, or of the
# MathJax 2 folder SEALFLOW_MATHJAX names: the manual shows them without a
# network, wherever its folder is copied or served from.
import os
import shutil
import sys
from pathlib import Path

from sphinx.errors import ConfigError

here = Path(__file__).resolve().parent
root = here.parent
sys.path.insert(0, str(root / "python"))

project = "sealflow"
copyright = "the sealflow authors, Apache License 2.0"
release = version = "1.0.0"

extensions = ["myst_parser", "sphinx.ext.autodoc", "sphinx.ext.napoleon", "sphinx.ext.mathjax"]
source_suffix = {".md": "markdown"}
myst_enable_extensions = ["dollarmath", "deflist"]
myst_heading_anchors = 3
exclude_patterns = ["_build", "plugins/reference"]
html_theme = "furo"
html_title = "sealflow manual"
html_static_path = ["_static"]
html_css_files = ["sealflow.css"]
autodoc_member_order = "bysource"
autodoc_typehints = "none"
# The docstrings quote names and commands in single backquotes: shown as code.
default_role = "literal"
napoleon_google_docstring = False
napoleon_use_rtype = False

# The SVG output carries its glyphs in its own scripts: no web fonts to load.
MATHJAX = Path(os.environ.get("SEALFLOW_MATHJAX", "/usr/share/javascript/mathjax"))
MATHJAX_FILES = ("MathJax.js", "config/TeX-AMS_SVG.js", "jax/input/TeX", "jax/element", "jax/output/SVG",
                 "extensions", "localization/en")
MATHJAX_FONT = "TeX"  # of jax/output/SVG/fonts: the others are left out of the copy
mathjax_path = "mathjax/MathJax.js?config=TeX-AMS_SVG"
# MathJax 2 typesets the \( \) and \[ \] that Sphinx writes around each
# formula, and no $ or $$ of the text (code is never typeset).  MyST's own
# settings are for MathJax 3.
mathjax2_config = {"tex2jax": {"inlineMath": [["\\(", "\\)"]], "displayMath": [["\\[", "\\]"]]}}
myst_update_mathjax = False


def _check_mathjax(app, config):
    missing = [name for name in MATHJAX_FILES if not (MATHJAX / name).exists()]
    if missing:
        raise ConfigError(f"MathJax 2 is not in {MATHJAX} (no {', '.join(missing)}): install Debian's "
                          "libjs-mathjax (tools/install-deps.sh --tests) or name its folder in SEALFLOW_MATHJAX")


def _copy_mathjax(app, exception):
    """Copies the parts of MathJax the formulas need into the built manual."""
    if exception is not None or app.builder.format != "html":
        return
    target = Path(app.outdir) / "_static" / "mathjax"
    fonts = MATHJAX / "jax" / "output" / "SVG" / "fonts"

    def other_fonts(folder, names):
        return [n for n in names if n != MATHJAX_FONT] if Path(folder) == fonts else []
    for name in MATHJAX_FILES:
        source = MATHJAX / name
        if source.is_dir():
            shutil.copytree(source, target / name, ignore=other_fonts, dirs_exist_ok=True)
        else:
            (target / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, target / name)


def setup(app):
    app.connect("config-inited", _check_mathjax)
    app.connect("build-finished", _copy_mathjax)
