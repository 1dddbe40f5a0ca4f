"""Every Python block of the manual and of the examples' READMEs runs as
written, from the folder the page says it runs from: a scratch folder, the
folder of the my-site.toml of the scenarios page, or a copy of
examples/site with its study run in it."""
import re
import shutil
from pathlib import Path

import pytest

from conftest import sealhost

ROOT = Path(__file__).resolve().parents[2]
PAGES = sorted([*ROOT.glob("docs/**/*.md"), *ROOT.glob("examples/**/README.md")])
BLOCK = re.compile(r"^```python\n(.*?)^```", re.MULTILINE | re.DOTALL)

# The folder each page's blocks run from; the blocks of one page run in
# order in one namespace, as a reader types them into one session.
FOLDERS = {
    "docs/reference/property-tables.md": "scratch",
    "docs/guide/python.md": "my-site",
    "docs/guide/site-maps.md": "site",
    "docs/guide/reservoir-states.md": "scratch",
    "docs/plugins/dissolvtab.md": "scratch",
    "docs/plugins/rhotab.md": "scratch",
    "docs/plugins/crackgrid.md": "scratch",
    "docs/plugins/plumefield.md": "scratch",
    "examples/site/README.md": "site",
}


def _blocks(page):
    return BLOCK.findall(page.read_text(encoding="utf-8"))


def test_every_page_with_python_blocks_says_where_they_run():
    pages = {str(p.relative_to(ROOT)) for p in PAGES if _blocks(p)}
    assert pages == set(FOLDERS), (f"pages with Python blocks not in FOLDERS of {__file__} (say there which "
                                   f"folder they run from): {sorted(pages - set(FOLDERS))}; gone: "
                                   f"{sorted(set(FOLDERS) - pages)}")


def _my_site(folder):
    """my-site.toml as the scenarios page gives it."""
    page = (ROOT / "docs" / "guide" / "scenarios.md").read_text(encoding="utf-8")
    text = next(b for b in re.findall(r"^```toml\n(.*?)^```", page, re.MULTILINE | re.DOTALL)
                if b.startswith("# my-site.toml"))
    (folder / "my-site.toml").write_text(text)


@pytest.fixture(scope="module")
def site_folder(tmp_path_factory):
    """A copy of examples/site with its study run in it, as its README does."""
    folder = tmp_path_factory.mktemp("site") / "site"
    shutil.copytree(ROOT / "examples" / "site", folder)
    done = sealhost("run", "scenario.toml", cwd=folder)
    assert done.returncode == 0, done.stderr
    return folder


@pytest.mark.parametrize("page", sorted(FOLDERS))
def test_the_python_blocks_run_as_written(request, tmp_path, monkeypatch, page):
    where = FOLDERS[page]
    if where == "site":
        folder = request.getfixturevalue("site_folder")
        for output in ("co2_p90.tif", "co2_p90_end.tif"):
            (folder / output).unlink(missing_ok=True)
    else:
        folder = tmp_path
        if where == "my-site":
            _my_site(folder)
    monkeypatch.chdir(folder)
    namespace = {"__name__": "__manual__"}
    for number, code in enumerate(_blocks(ROOT / page), 1):
        exec(compile(code, f"{page}, Python block {number}", "exec"), namespace)
