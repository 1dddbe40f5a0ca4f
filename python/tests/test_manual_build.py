"""The manual as its reader gets it: built with Sphinx, its formulas typeset
in the browser from the manual's own files, with no network."""
import ast
import importlib
import inspect
import pkgutil
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from sealflow import chromium

ROOT = Path(__file__).resolve().parents[2]
# A script, style sheet or image from elsewhere than the manual's own folder:
# from the network or from an absolute path of the machine that built it.
ELSEWHERE = re.compile(r'<(?:script|link|img)\b[^>]*\b(?:src|href)="(?:[a-z]+:|/)[^"]*"')
# Pages of displayed and inline formulas, some in tables.
FORMULA_PAGES = ("explanation/physics.html", "plugins/barrierflux.html")


@pytest.fixture(scope="module")
def manual(tmp_path_factory):
    pytest.importorskip("sphinx")
    pytest.importorskip("myst_parser")
    out = tmp_path_factory.mktemp("manual") / "html"
    done = subprocess.run([sys.executable, "-m", "sphinx", "-W", "--keep-going", "-q", "-b", "html",
                           str(ROOT / "docs"), str(out)], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return out


def test_every_page_loads_only_the_manuals_own_files(manual):
    elsewhere = {str(page.relative_to(manual)): ELSEWHERE.findall(page.read_text(encoding="utf-8"))
                 for page in manual.rglob("*.html")}
    assert {page: found for page, found in elsewhere.items() if found} == {}


@pytest.mark.skipif(chromium.find_chromium() is None, reason="no chromium to render the manual")
@pytest.mark.parametrize("page", FORMULA_PAGES)
def test_every_formula_is_typeset_from_the_manuals_own_copy_of_mathjax(manual, tmp_path, page):
    # A copy of the built manual elsewhere: the pages must not depend on the
    # machine's MathJax folder.
    copy = tmp_path / "html"
    shutil.copytree(manual, copy)
    html = (copy / page).read_text(encoding="utf-8")
    formulas = html.count('class="math notranslate nohighlight"')
    assert formulas > 0
    dom = chromium.rendered_dom(copy / page, budget_ms=15000)
    typeset = len(re.findall(r'<script type="math/tex', dom))
    # A formula MathJax cannot parse is an error element of its MathML.
    errors = len(re.findall(r"<merror>|&lt;merror&gt;", dom))
    assert (typeset, errors) == (formulas, 0)


def _documented_functions():
    """The functions and methods the Python API page renders: its
    autofunction entries and the public methods of its autoclass entries."""
    page = (ROOT / "docs" / "reference" / "python-api.md").read_text(encoding="utf-8")
    found = []
    for kind, name in re.findall(r"^\.\. auto(function|class|exception|module):: (\S+)", page, re.MULTILINE):
        module_name, _, attribute = name.rpartition(".")
        target = importlib.import_module(name) if kind == "module" else getattr(
            importlib.import_module(module_name), attribute)
        if kind == "function":
            found.append((name, target))
        elif kind == "module":
            found += [(f"{name}.{n}", f) for n, f in vars(target).items()
                      if inspect.isfunction(f) and not n.startswith("_") and f.__module__ == name]
        elif kind == "class":
            found += [(f"{name}.{n}", f) for n, f in vars(target).items()
                      if inspect.isfunction(f) and not n.startswith("_")]
    return found


def _described_parameters(function):
    """The parameter names the numpy-style Parameters section of the
    function's docstring describes, as Sphinx's napoleon reads it."""
    from sphinx.ext.napoleon import Config
    from sphinx.ext.napoleon.docstring import NumpyDocstring
    text = str(NumpyDocstring(inspect.getdoc(function) or "", Config(napoleon_use_param=True)))
    return set(re.findall(r"^:param (\w+):", text, re.MULTILINE))


def _package_functions():
    """The public functions of every module of the package and the public
    methods of its public classes, but those of the modules that only build
    the report's page (their functions are the report's own steps)."""
    import sealflow
    found = []
    for info in pkgutil.walk_packages(sealflow.__path__, "sealflow."):
        if info.name.endswith("__main__") or info.name in REPORT_INTERNALS:
            continue
        module = importlib.import_module(info.name)
        for n, value in vars(module).items():
            if n.startswith("_") or getattr(value, "__module__", None) != info.name:
                continue
            if inspect.isfunction(value):
                found.append((f"{info.name}.{n}", value))
            elif inspect.isclass(value):
                found += [(f"{info.name}.{n}.{m}", f) for m, f in vars(value).items()
                          if inspect.isfunction(f) and not m.startswith("_")]
    return found


REPORT_INTERNALS = ("sealflow.report_sections", "sealflow.report_figures", "sealflow.comparison")


@pytest.mark.parametrize("functions", [_documented_functions, _package_functions],
                         ids=["on the api page", "in the package"])
def test_every_parameter_is_described(functions):
    pytest.importorskip("sphinx")
    undescribed = {}
    for name, function in functions():
        wanted = [p for p in inspect.signature(function).parameters.values()
                  if p.name != "self" and p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]
        missing = sorted({p.name for p in wanted} - _described_parameters(function))
        if missing:
            undescribed[name] = missing
    assert undescribed == {}


def test_every_public_attribute_of_a_study_is_described_by_name():
    pytest.importorskip("sphinx")
    from sphinx.ext.napoleon import Config
    from sphinx.ext.napoleon.docstring import NumpyDocstring
    from sealflow import Study
    init = ast.parse(inspect.getsource(Study.__init__).strip())
    assigned = {node.attr for node in ast.walk(init) if isinstance(node, ast.Attribute)
                and isinstance(node.ctx, ast.Store) and not node.attr.startswith("_")}
    text = str(NumpyDocstring(inspect.getdoc(Study), Config()))
    described = set(re.findall(r"^\.\. attribute:: (\w+)", text, re.MULTILINE))
    assert sorted(assigned - described) == []


def test_the_named_tuples_fields_are_described_by_name(manual):
    page = (manual / "reference" / "python-api.html").read_text(encoding="utf-8")
    assert "Alias for field number" not in page
