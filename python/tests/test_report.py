"""The report as a reader gets it: what it states against the results files,
what the browser makes of it, its PDF, and two studies side by side."""
import csv
import json
import math
import re
import shutil
import subprocess
import warnings
from html.parser import HTMLParser
from pathlib import Path

import numpy as np
import pytest
from scipy import stats

from conftest import SMALL, run_study, scenario_file, sealhost
from sealflow import chromium, read_results
from sealflow.comparison import newcombe, wilson
from sealflow.report import main as report_main
from sealflow.verification import comparison_file

THRESHOLD = {"thresholds": {"co2_tonnes": [1000.0]}}
SECTIONS = ("studied", "answers", "drivers", "figures", "model", "reproduce")
needs_chromium = pytest.mark.skipif(chromium.find_chromium() is None, reason="no chromium to render the report")


def _run(folder, table):
    """The Results of the built-in study with `table` over it, in `folder`."""
    folder.mkdir(parents=True, exist_ok=True)
    done = sealhost("run", scenario_file(folder, table), cwd=folder)
    assert done.returncode == 0, done.stderr
    return folder / "Results"


@pytest.fixture(scope="module")
def studies(tmp_path_factory):
    """Results of the built-in study with a 1000 t CO2 threshold: as it is,
    with the entry pressure set, and with another pressure build-up."""
    root = tmp_path_factory.mktemp("report")
    return {"base": _run(root / "base", THRESHOLD),
            "entry": _run(root / "entry", {**THRESHOLD, "run": {"realizations": 40},
                                           "two_phase": {"entry_pressure": {"loguniform": [0.3, 3.0]}}}),
            "buildup": _run(root / "buildup", {**THRESHOLD,
                                               "injector": {"pressure_buildup": {"uniform": [0.5, 1.5]}}})}


def _report(results, output, *extra):
    code = report_main([*map(str, results), "-o", str(output), *extra])
    assert code == 0
    return output.read_text(encoding="utf-8")


VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class _Page(HTMLParser):
    """The ids, the addresses the page would load and the text of the
    elements with an id, as a browser would see them."""

    def __init__(self):
        super().__init__()
        self.ids, self.loads, self.stack, self.text = set(), [], [], {}

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids.add(attrs["id"])
        for name in ("src", "href", "data", "poster", "srcset", "action"):
            if attrs.get(name):
                self.loads.append((tag, name, attrs[name]))
        if tag not in VOID:
            self.stack.append(attrs.get("id"))

    def handle_endtag(self, tag):
        if self.stack and tag not in VOID:
            self.stack.pop()

    def handle_data(self, data):
        for key in filter(None, self.stack):
            self.text[key] = self.text.get(key, "") + data


def _parse(text):
    page = _Page()
    page.feed(text)
    return page


def _final_exceedance_text(results):
    """The final rows of exceedance.csv as the file writes them."""
    with open(results / "exceedance.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    end = rows[-1]["time_years"]
    return [r for r in rows if r["time_years"] == end]


@pytest.mark.parametrize("study, where", [("base", "keys-default"), ("entry", "keys-set")])
def test_the_report_states_the_answers_the_keys_and_the_bounds_as_the_folder_gives_them(studies, tmp_path, study,
                                                                                       where):
    results = studies[study]
    text = _report([results], tmp_path / "report.html", "--no-pdf")
    page = _parse(text)
    assert set(SECTIONS) <= page.ids
    # The probability and its interval exactly as exceedance.csv writes them.
    for row in _final_exceedance_text(results):
        assert f"{row['probability']}</td>" in text
        assert f"[{row['low']}, {row['high']}]" in text
    other = {"keys-set": "keys-default", "keys-default": "keys-set"}[where]
    assert "two_phase.entry_pressure" in page.text[where]
    assert "two_phase.entry_pressure" not in page.text[other]
    assert "thresholds.co2_tonnes" in page.text["keys-set"]
    # The built-in fracture keys have a law but cannot act without fractures.
    assert "not drawn: cannot act in this study" in page.text["keys-default"]
    # The simulator's bounds, as the verification table has them.
    model = " ".join(page.text["model"].split())
    assert "free-phase CO2 flow an upper bound: +56 % at an overpressure of 2 times" in model
    assert "+6.5 % at 20 times" in model and "brine flow a lower bound" in model
    assert str(comparison_file()) in model
    # The plume source's bias against the simulator, in the summary's words.
    notes = json.loads((results / "run.json").read_text())["model_notes"]
    assert notes and all(" ".join(n.split()) in model for n in notes)
    # Every figure is in the page itself, and nothing else is loaded.
    assert {"figure-leakage", "figure-exceedance", "figure-sensitivity", "figure-convergence"} <= page.ids
    assert page.loads and all(value.startswith("data:image/png;base64,") for _, _, value in page.loads)
    assert not re.search(r"url\(|@import|<link|<script|<iframe", text, re.IGNORECASE)
    # How to reproduce it: the digests of run.json.
    manifest = json.loads((results / "run.json").read_text())
    for digest in [manifest["scenario"]["digest"], *manifest["result_files"].values()]:
        assert digest in page.text["reproduce"]


def _pdf_pages(pdf):
    info = subprocess.run(["pdfinfo", str(pdf)], capture_output=True, text=True, check=True).stdout
    return int(re.search(r"^Pages:\s+(\d+)", info, re.MULTILINE).group(1))


def _pdf_text(pdf):
    return subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True, check=True).stdout


@needs_chromium
def test_the_browser_shows_every_figure_and_prints_every_probability(studies, tmp_path):
    if shutil.which("pdftotext") is None or shutil.which("pdfinfo") is None:
        pytest.skip("no pdftotext (poppler-utils) to read the PDF")
    results = studies["base"]
    html_file = tmp_path / "report.html"
    text = _report([results], html_file)
    # A copy that records, once loaded, whether each image decoded.
    probe = tmp_path / "probe.html"
    probe.write_text(text.replace("</body>", "<script>window.addEventListener('load', () => {"
                                  "const images = [...document.images].map(i => [i.complete, i.naturalWidth]);"
                                  "document.body.setAttribute('data-images', JSON.stringify(images));});"
                                  "</script></body>"), encoding="utf-8")
    dom = chromium.rendered_dom(probe)
    images = json.loads(re.search(r'data-images="([^"]*)"', dom).group(1).replace("&quot;", '"'))
    assert len(images) == text.count("<img ") >= 4
    assert all(complete and width > 100 for complete, width in images)
    # At 100 %: not a blank page.
    png = chromium.screenshot(html_file, tmp_path / "page.png", width=1280, height=1600)
    from matplotlib.image import imread
    pixels = imread(png)[..., :3]
    assert (pixels.min(axis=2) < 0.5).mean() > 0.01 and pixels.std() > 0.05
    # Printed: the pages of the HTML and its figures, the probabilities as text.
    pdf = html_file.with_suffix(".pdf")
    assert _pdf_pages(pdf) >= 6
    printed = _pdf_text(pdf)
    for row in _final_exceedance_text(results):
        assert row["probability"] in printed
    for title in ("1. What was studied", "2. The answers", "6. How to reproduce it"):
        assert title in printed
    # Two studies side by side print both reports after the differences.
    both = tmp_path / "both.html"
    _report([results, studies["buildup"]], both)
    assert _pdf_pages(both.with_suffix(".pdf")) > _pdf_pages(pdf)


def _wilson_roots(k, n, z=1.959963984540054):
    """Wilson's bounds as the roots of (k/n - p)^2 = z^2 p (1 - p) / n."""
    phat = k / n
    roots = np.roots([1 + z * z / n, -(2 * phat + z * z / n), phat * phat])
    return float(np.clip(roots.min(), 0, 1)), float(np.clip(roots.max(), 0, 1))


# Newcombe (1998), Statistics in Medicine 17:873-890, table II, method 10.
NEWCOMBE_TABLE = [((56, 70, 48, 80), (0.0524, 0.3339)), ((9, 10, 3, 10), (0.1705, 0.8090)),
                  ((5, 56, 0, 29), (-0.0381, 0.1926)), ((0, 10, 0, 20), (-0.1611, 0.2775)),
                  ((0, 10, 0, 10), (-0.2775, 0.2775)), ((10, 10, 0, 20), (0.6791, 1.0000)),
                  ((10, 10, 0, 10), (0.6075, 1.0000))]


@pytest.mark.parametrize("counts, published", NEWCOMBE_TABLE)
def test_the_interval_of_a_difference_of_proportions_is_newcombes(counts, published):
    a, n, b, m = counts
    assert wilson(a, n) == pytest.approx(_wilson_roots(a, n), abs=1e-12)
    _, low, high = newcombe(a / n, *wilson(a, n), b / m, *wilson(b, m))
    assert (round(low, 4), round(high, 4)) == published


def test_two_studies_side_by_side_give_each_probability_and_the_intervals_of_the_differences(studies, tmp_path):
    a, b = studies["base"], studies["buildup"]
    text = _report([a, b], tmp_path / "both.html", "--no-pdf")
    page = _parse(text)
    assert "differences" in page.ids
    assert {f"{p}-{s}" for p in "ab" for s in SECTIONS} <= page.ids
    differences = " ".join(page.text["differences"].split())
    assert "injector.pressure_buildup" in differences and "thresholds.co2_tonnes" not in differences
    ra, rb = _final_exceedance_text(a)[0], _final_exceedance_text(b)[0]
    assert f"{ra['probability']} [" in differences and f"{rb['probability']} [" in differences
    # Newcombe's bounds from Wilson's, each found independently from the counts.
    la, ha = _wilson_roots(int(ra["exceeding"]), int(ra["realizations"]))
    lb, hb = _wilson_roots(int(rb["exceeding"]), int(rb["realizations"]))
    pa, pb = float(ra["probability"]), float(rb["probability"])
    low = pa - pb - math.hypot(pa - la, hb - pb)
    high = pa - pb + math.hypot(ha - pa, pb - lb)
    assert f"[{low:.4g}, {high:.4g}]" in differences
    # Welch's bounds: shifting A's values by a bound puts Welch's test of the
    # two at p = 0.05.
    sa, sb = read_results(a), read_results(b)
    xa, xb = sa.cumulative("co2").iloc[-1].to_numpy(), sb.cumulative("co2").iloc[-1].to_numpy()
    from sealflow.comparison import mean_differences
    co2 = next(m for m in mean_differences(sa, sb) if m["phase"] == "co2")
    for bound in co2["difference"][1:]:
        assert stats.ttest_ind(xa - bound, xb, equal_var=False).pvalue == pytest.approx(0.05, rel=1e-6)
    assert co2["difference"][0] == pytest.approx(xa.mean() - xb.mean(), rel=1e-12)


REFUSED = [
    ("another grid", {"site": {"cell_size": 50.0}}, "other grids: site.cell_size"),
    ("another span", {"run": {"duration": 40.0}}, "end at other times"),
    ("no shared threshold", {"thresholds": {"co2_tonnes": [5.0]}}, "share no threshold"),
]


@pytest.mark.parametrize("case, table, message", REFUSED, ids=[c[0] for c in REFUSED])
def test_studies_that_answer_other_questions_are_refused(studies, tmp_path, capsys, case, table, message):
    small = {"run": {"realizations": 10, **table.get("run", {})}, **{k: v for k, v in table.items() if k != "run"}}
    other = _run(tmp_path / "other", {**THRESHOLD, **small})
    output = tmp_path / "both.html"
    assert report_main([str(studies["base"]), str(other), "-o", str(output), "--no-pdf"]) == 2
    assert message in capsys.readouterr().err
    assert not output.exists()


@pytest.mark.parametrize("existing, name, message", [
    ("thesis notes", "notes.html", "is not a report"),
    (None, "report.txt", "with .html"),
    ("folder", "out", "a folder"),
])
def test_the_report_never_replaces_a_file_that_is_not_one(studies, tmp_path, capsys, existing, name, message):
    target = tmp_path / name
    if existing == "folder":
        target.mkdir()
    elif existing is not None:
        target.write_text(existing)
    assert report_main([str(studies["base"]), "-o", str(target), "--no-pdf"]) == 2
    assert message in capsys.readouterr().err
    if existing not in (None, "folder"):
        assert target.read_text() == existing


def test_without_a_browser_the_html_is_written_and_the_missing_pdf_said(studies, tmp_path, capsys, monkeypatch):
    monkeypatch.setenv("SEALFLOW_CHROMIUM", str(tmp_path / "no-such-browser"))
    output = tmp_path / "report.html"
    assert report_main([str(studies["base"]), "-o", str(output)]) == 0
    assert output.is_file() and not output.with_suffix(".pdf").exists()
    assert "no PDF: no chromium found" in capsys.readouterr().err
    # A second report replaces the first: it is one of ours.
    assert report_main([str(studies["base"]), "-o", str(output), "--no-pdf"]) == 0


@pytest.mark.parametrize("folder", ["older_results", "merged_results", "partial_results", "one_realization",
                                    "downward_brine", "states_ensemble", "design_with_thresholds", "saltelli_design",
                                    "placed_results"])
def test_every_form_of_results_folder_gets_a_whole_report(request, tmp_path, folder):
    results = request.getfixturevalue(folder)
    results = getattr(results, "path", results)
    with warnings.catch_warnings():
        # A partial merge is said to be one; nothing else warns.
        warnings.simplefilter("ignore" if folder == "partial_results" else "error")
        text = _report([results], tmp_path / "report.html", "--no-pdf")
    page = _parse(text)
    assert set(SECTIONS) <= page.ids
    assert page.loads and all(value.startswith("data:image/png;base64,") for _, _, value in page.loads)
    if folder == "placed_results":
        assert "figure-maps_over_time" in page.ids
    if folder == "older_results":
        assert "does not say which keys the scenario set" in page.text["studied"]


def test_a_subset_study_reports_its_rare_event_its_levels_and_their_figure(subset_study, tmp_path):
    text = _report([subset_study], tmp_path / "report.html", "--no-pdf")
    page = _parse(text)
    assert set(SECTIONS) <= page.ids
    answers = " ".join(page.text["answers"].split())
    # The estimate and its interval exactly as exceedance.csv writes them,
    # and its coefficient of variation as run.json has it.
    with open(subset_study / "exceedance.csv", newline="") as f:
        (row,) = csv.DictReader(f)
    assert row["estimate"] == "subset simulation"
    assert row["probability"] in answers and f"[{row['low']}, {row['high']}]" in answers
    event = json.loads((subset_study / "run.json").read_text())["rare_event"]
    assert f"coefficient of variation {event['cov']:.3g}" in answers
    # One row per level, with its conditional probability.
    levels = list(csv.DictReader(open(subset_study / "rare_event.csv", newline="")))
    table = text[text.index("<h3>The levels</h3>"):]
    table = table[:table.index("</table>")]
    assert table.count("<tr>") == 1 + len(levels)
    for level in levels:
        assert f"{float(level['conditional_probability']):.3g}</td>" in table
    # The statistics across its levels are no answer of the study, and
    # only its own figure is drawn.
    assert "Monte Carlo error" not in answers
    assert "figure-rare_event" in page.ids and "figure-leakage" not in page.ids
    with open(subset_study / "rare_event_drivers.csv", newline="") as f:
        strongest = next(csv.DictReader(f))["key"]
    assert strongest in page.text["drivers"] and "KS distance" in page.text["drivers"]


# The rare event of the subset_study fixture: CO2 above 2e4 t at the end of
# SMALL's 10 years.
SUBSET = {"run": {**SMALL["run"], "sampling": "subset"},
          "rare_event": {"threshold": 2e4, "realizations_per_level": 20, "max_levels": 3}}


@pytest.fixture(scope="module")
def event_partners(tmp_path_factory):
    """Studies to compare with subset_study at its rare event: another seed
    of it, and a plain study with its threshold among others."""
    return {"seed": run_study(tmp_path_factory.mktemp("seed"), SUBSET, "--seed", "7"),
            "plain": run_study(tmp_path_factory.mktemp("plain"), {"run": {**SMALL["run"], "realizations": 40},
                                                "thresholds": {"co2_tonnes": [5e3, 2e4]}})}


def _event_row(results):
    """The row of exceedance.csv at the rare event, as the file writes it."""
    with open(results / "exceedance.csv", newline="") as f:
        rows = list(csv.DictReader(f))
    return next(r for r in rows if float(r["threshold_tonnes"]) == 2e4 and r["time_years"] == "10")


@pytest.mark.parametrize("partner, first", [("seed", "subset"), ("plain", "plain")])
def test_a_subset_study_is_compared_at_its_rare_event_with_both_intervals(subset_study, event_partners, tmp_path,
                                                                          partner, first):
    other = event_partners[partner]
    a, b = (subset_study, other) if first == "subset" else (other, subset_study)
    text = _report([a, b], tmp_path / "both.html", "--no-pdf")
    page = _parse(text)
    differences = " ".join(page.text["differences"].split())
    assert "figure-comparison" in page.ids and "Mean cumulative leakage" not in differences
    sides = []
    for label, results in zip("AB", (a, b)):
        # Its row of the table: the estimate and interval as exceedance.csv
        # writes them, and the coefficient of variation.
        shown = text[text.index(f"<td>{label}: "):]
        shown = shown[:shown.index("</tr>")]
        row = _event_row(results)
        p, low, high = (float(row[k]) for k in ("probability", "low", "high"))
        assert f">{row['probability']}</td>" in shown and f">[{row['low']}, {row['high']}]</td>" in shown
        manifest = json.loads((results / "run.json").read_text())
        cov = (manifest["rare_event"]["cov"] if "rare_event" in manifest
               else math.sqrt((1 - p) / (int(row["realizations"]) * p)))
        assert f">{cov:.3g}</td>" in shown
        sides.append((p, low, high))
    (pa, la, ha), (pb, lb, hb) = sides
    assert ("intervals overlap" if max(la, lb) <= min(ha, hb) else "intervals do NOT overlap") in differences
    assert f"A's estimate is {pa / pb:.3g} times B's" in differences


@pytest.mark.parametrize("case, table, message", [
    ("another rare event", {**SUBSET, "rare_event": {**SUBSET["rare_event"], "threshold": 5e4}},
     "the subset studies are of other rare events: co2_tonnes > 50000 t at 10 years"),
    ("a plain study without thresholds", {"run": SMALL["run"]}, "has no thresholds: a subset study compares"),
    ("a plain study without its threshold", {"run": SMALL["run"], "thresholds": {"co2_tonnes": [5e4]}},
     "has no threshold of the rare event"),
], ids=lambda v: v if isinstance(v, str) and " " in v and not v.startswith(("the", "has")) else "")
def test_a_subset_study_beside_one_of_another_question_is_refused(subset_study, tmp_path, capsys, case, table,
                                                                  message):
    other = run_study(tmp_path, table)
    output = tmp_path / "both.html"
    assert report_main([str(other), str(subset_study), "-o", str(output), "--no-pdf"]) == 2
    assert message in capsys.readouterr().err
    assert not output.exists()


def test_comparison_curves_of_a_saltelli_design_are_its_independent_draws(saltelli_design, small_study):
    """A Saltelli design's curve in the comparison figure is drawn over its A
    and B rows, the draws its exceedance.csv counts, not over every row."""
    from sealflow.report_figures import comparison_figure

    a, b = read_results(saltelli_design), small_study
    assert a.held_realizations > a.realizations
    for ax in comparison_figure(a, b).axes:
        labels = [line.get_label() for line in ax.get_lines() if line.get_label().startswith("A:")]
        assert labels == [f"A: {a.name} ({a.realizations} realizations)"]
