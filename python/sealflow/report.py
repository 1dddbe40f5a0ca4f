"""A study's report to hand over: one HTML file and a PDF of it.

    python3 -m sealflow.report [RESULTS] [-o report.html]
    python3 -m sealflow.report A/Results B/Results [-o comparison.html]

writes report.html (default: in the working directory), a single file that
holds its figures and loads nothing from any other address, and, beside
it, the same as a PDF printed by headless Chromium (report.pdf; --no-pdf
leaves it out).  Its sections: what was studied (the site, the grid, the
span, the design, the keys the scenario set apart from those left at their
built-in values, the input files), the answers (the probability of each
threshold, the means and percentiles at the end with their Monte Carlo
errors, the target), what drives them (sensitivity.csv at the end), the
figures of sealflow.plot, the model and its limits (the seal model's
assumptions, its check against a reservoir simulator as verification/
gives it, the run's warnings) and how to reproduce it (the command, the
versions, the machine, the scenario as run, the digests).

With two folders the report puts the studies side by side: the keys in
which they differ, each shared threshold's probability in both with
Newcombe's interval of the difference, the final means with Welch's
interval of the difference, both studies' exceedance curves on one figure,
and then each study's own report.  Studies on other grids or over another
span of time are refused.  A subset study is compared at its rare event
only: with another subset study of the same event, or with a plain study's
row of exceedance.csv at its quantity, threshold and time, both estimates
with their intervals and coefficients of variation, whether the intervals
overlap and the ratio of the estimates.

Exit status: 0 when the report is written (a note on stderr when no
Chromium is found for the PDF), 2 when a folder holds no whole results,
the studies cannot be compared or the output would replace a file that is
not a report, 1 when the files cannot be written.
"""
import argparse
import base64
import datetime
import html
import sys
from pathlib import Path

from . import chromium
from .comparison import (check_comparable, differing_keys, mean_differences, probability_differences,
                         rare_event_comparison)
from .report_figures import comparison_figure, png_bytes, rare_event_comparison_figure, study_figures
from .report_sections import differences_section, headline, rare_event_differences_section, study_sections
from .study import read_results

GENERATOR = "sealflow.report"
MARKER = f'<meta name="generator" content="{GENERATOR}">'

STYLE = """
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #222; max-width: 1100px;
       margin: 2em auto; padding: 0 1.5em; line-height: 1.45; font-size: 15px; }
h1 { font-size: 1.7em; margin-bottom: 0.2em; }
h2 { font-size: 1.3em; border-bottom: 2px solid #8a1c1c; padding-bottom: 0.15em; margin-top: 1.8em; }
h3 { font-size: 1.05em; margin-bottom: 0.3em; }
.lead { color: #555; margin-top: 0; }
table { border-collapse: collapse; margin: 0.5em 0 1em; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.55em; text-align: left; vertical-align: top; }
th { background: #f1eeee; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
figure { margin: 1em 0 1.6em; break-inside: avoid; page-break-inside: avoid; }
figure img { max-width: 100%; height: auto; border: 1px solid #ddd; }
figcaption { font-size: 0.9em; color: #444; margin-top: 0.3em; }
pre { background: #f6f6f6; border: 1px solid #ddd; padding: 0.6em; font-size: 0.8em; white-space: pre-wrap;
      word-break: break-all; }
.answer { font-size: 1.1em; background: #fbf4f4; border-left: 4px solid #8a1c1c; padding: 0.5em 0.8em; }
.study { border-top: 3px double #999; margin-top: 2.5em; }
code { font-size: 0.92em; }
ul.warnings li { margin-bottom: 0.3em; }
ul.keys { columns: 3 18em; font-size: 0.85em; padding-left: 1.2em; }
ul.keys li { break-inside: avoid; }
@page { size: A4; margin: 15mm 12mm; }
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 10.5pt; }
  h2 { break-after: avoid; page-break-after: avoid; }
  table, pre { break-inside: auto; }
  tr { break-inside: avoid; }
  .study { break-before: page; page-break-before: always; }
}
"""


class ReportError(ValueError):
    """A report that must not be written: the message says why."""


def data_uri(png):
    """PNG bytes as a data URI, so that the page holds the image.

    Parameters
    ----------
    png : bytes
        The image.

    Returns
    -------
    str
    """
    return "data:image/png;base64," + base64.b64encode(png).decode("ascii")


def _document(title, body):
    written = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + MARKER + "\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
            f"{body}\n<footer><p class=\"lead\">Written {written} by {GENERATOR}.</p></footer>\n</body>\n</html>\n")


def study_report(study, *, prefix="", heading=None):
    """The sections of one study's report as HTML.

    Parameters
    ----------
    study : Study
        The study's results.
    prefix : str
        Prepended to the sections' anchors (to tell two studies apart).
    heading : str, optional
        The report's heading; a default one when None.

    Returns
    -------
    str
    """
    figures = [(caption, data_uri(png), name) for name, png, caption in study_figures(study)]
    return study_sections(study, figures, prefix=prefix, heading=heading)


def single_html(study):
    """The whole report of one study, as an HTML page.

    Parameters
    ----------
    study : Study
        The study's results.

    Returns
    -------
    str
    """
    title = f"Leakage through the seal: {study.name}"
    head = (f"<header><h1>{html.escape(title)}</h1><p class=\"lead\">The results in "
            f"<code>{html.escape(str(study.path.resolve()))}</code>.</p><p class=\"answer\">{html.escape(headline(study))}</p></header>")
    return _document(title, head + study_report(study))


def comparison_html(a, b):
    """The report of two studies side by side, as an HTML page.

    Parameters
    ----------
    a, b : Study
        The two studies' results, shown as A and B.

    Returns
    -------
    str

    Raises
    ------
    sealflow.comparison.NotComparable
        When the studies lie on other grids, end at other times, share no
        threshold or are subset studies of other rare events.
    """
    check_comparable(a, b)
    title = f"Two studies side by side: A, {a.name}, and B, {b.name}"
    rare = rare_event_comparison(a, b)
    if rare is None:
        differences = differences_section(a, b, differing_keys(a, b), probability_differences(a, b),
                                          mean_differences(a, b), data_uri(png_bytes(comparison_figure(a, b))))
    else:
        differences = rare_event_differences_section(a, b, differing_keys(a, b), rare,
                                                     data_uri(png_bytes(rare_event_comparison_figure(a, b, rare))))
    body = (f"<header><h1>{html.escape(title)}</h1><p class=\"lead\">A: <code>{html.escape(str(a.path.resolve()))}"
            f"</code>; B: <code>{html.escape(str(b.path.resolve()))}</code>.</p></header>"
            + differences
            + f"<div class=\"study\" id=\"study-a\">{study_report(a, prefix='a-', heading=f'Study A: {a.name}')}</div>"
            + f"<div class=\"study\" id=\"study-b\">{study_report(b, prefix='b-', heading=f'Study B: {b.name}')}</div>")
    return _document(title, body)


def _ours(path):
    """True for an HTML file this module wrote (it carries its marker)."""
    try:
        with open(path, "r", encoding="utf-8", errors="replace") as f:
            return MARKER in f.read(4096)
    except OSError:
        return False


def check_output(html_path, pdf_path):
    """Refuse to replace a file that is not a report.

    The HTML must be absent or one of ours, and so must the HTML beside a
    PDF that is already there.

    Parameters
    ----------
    html_path : pathlib.Path
        The HTML to write.
    pdf_path : pathlib.Path or None
        The PDF to write, if any.

    Raises
    ------
    ReportError
        When writing would replace a file that is not a report.
    """
    if html_path.is_dir():
        raise ReportError(f"-o {html_path}: a folder; name the report's file, e.g. {html_path / 'report.html'}")
    if html_path.suffix.lower() not in (".html", ".htm"):
        raise ReportError(f"-o {html_path}: the report is an HTML file; name it with .html")
    if html_path.exists() and not _ours(html_path):
        raise ReportError(f"-o {html_path}: the file is there and is not a report of {GENERATOR}; name another")
    if pdf_path is not None and pdf_path.exists() and not (html_path.exists() and _ours(html_path)):
        raise ReportError(f"{pdf_path}: a PDF is there beside no report of {GENERATOR}; name another -o")
    if not html_path.parent.exists():
        raise ReportError(f"-o {html_path}: no folder {html_path.parent}")


def write_report(results, output="report.html", *, pdf=True, browser=None):
    """Writes the report of one results folder, or of two side by side.

    Parameters
    ----------
    results : str, path-like or list of them
        A results folder, or two to compare.
    output : str or path-like, default "report.html"
        The HTML file.
    pdf : bool, default True
        Also print it to a PDF beside the HTML.
    browser : str, optional
        The browser that prints the PDF (default: chromium on PATH).

    Returns
    -------
    tuple
        (html, pdf or None, note or None), the note saying why no PDF was
        written.
    """
    folders = [results] if isinstance(results, (str, Path)) else list(results)
    if len(folders) not in (1, 2):
        raise ReportError("a report is of one results folder, or of two side by side")
    html_path = Path(output)
    pdf_path = html_path.with_suffix(".pdf") if pdf else None
    check_output(html_path, pdf_path)
    studies = [read_results(f) for f in folders]
    text = single_html(studies[0]) if len(studies) == 1 else comparison_html(*studies)
    temporary = html_path.with_name(f".{html_path.name}.writing")
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(html_path)
    if pdf_path is None:
        return html_path, None, None
    if not (browser or chromium.find_chromium()):
        return html_path, None, ("no PDF: no chromium found (install Debian's chromium, or name the browser with "
                                 "--chromium or SEALFLOW_CHROMIUM)")
    chromium.print_pdf(html_path, pdf_path, browser=browser)
    return html_path, pdf_path, None


def main(argv=None):
    """`python3 -m sealflow.report [RESULTS [RESULTS_B]] [-o report.html]`.

    Parameters
    ----------
    argv : list of str, optional
        The command's arguments (default: sys.argv[1:]).

    Returns
    -------
    int
        The exit code: 0, 2 when a folder holds no whole results, 1 when the
        report cannot be written.
    """
    parser = argparse.ArgumentParser(prog="python3 -m sealflow.report", description=__doc__.split("\n\n")[0])
    parser.add_argument("results", nargs="*", default=["Results"],
                        help="results folder (default: Results), or two folders to compare")
    parser.add_argument("--output", "-o", default="report.html", help="the HTML file (default: report.html)")
    parser.add_argument("--no-pdf", action="store_true", help="write the HTML only")
    parser.add_argument("--chromium", help="the browser that prints the PDF (default: chromium on PATH)")
    args = parser.parse_args(argv)
    try:
        html_path, pdf_path, note = write_report(args.results, args.output, pdf=not args.no_pdf,
                                                 browser=args.chromium)
    except (FileNotFoundError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    except (OSError, chromium.ChromiumError) as e:
        where = getattr(e, "filename", None) or args.output
        print(f"error: cannot write the report {where}: {getattr(e, 'strerror', None) or e}", file=sys.stderr)
        return 1
    print(f"wrote {html_path}" + (f" and {pdf_path}" if pdf_path else ""))
    if note:
        print(note, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
