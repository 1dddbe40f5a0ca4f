"""Headless Chromium for a report: print it to PDF, or render it to a
screenshot or its document as the browser builds it.

The browser is the one SEALFLOW_CHROMIUM names, else `chromium` (Debian's
package) or `chromium-browser` on PATH.  Each call starts it on a fresh,
temporary profile with no network services of its own (no sync, no
component updates, no background requests) and ends it; `--no-sandbox` is
given only to a browser running as root, where its sandbox cannot start.
"""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

TIMEOUT_SECONDS = 120
QUIET = ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync", "--disable-extensions", "--mute-audio",
         "--hide-scrollbars")


class ChromiumError(RuntimeError):
    """The browser is missing or did not do what it was asked."""


def find_chromium():
    """The browser's path, or None."""
    named = os.environ.get("SEALFLOW_CHROMIUM")
    if named:
        return named if Path(named).is_file() else shutil.which(named)
    return shutil.which("chromium") or shutil.which("chromium-browser")


def _run(html, *arguments, browser=None, capture=False):
    browser = browser or find_chromium()
    if not browser:
        raise ChromiumError("no chromium found: install Debian's chromium or name the browser in SEALFLOW_CHROMIUM")
    url = Path(html).resolve().as_uri()
    with tempfile.TemporaryDirectory(prefix="sealflow-chromium-") as profile:
        command = [browser, *QUIET, f"--user-data-dir={profile}", *arguments, url]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            raise ChromiumError(f"{browser} took more than {TIMEOUT_SECONDS} s on {html}") from None
        except OSError as e:
            raise ChromiumError(f"cannot start {browser}: {e.strerror or e}") from None
    if done.returncode != 0:
        raise ChromiumError(f"{browser} exited with {done.returncode} on {html}: {done.stderr.strip()[-500:]}")
    return done.stdout if capture else None


def print_pdf(html, pdf, browser=None):
    """Prints a page to PDF as the browser prints it (A4 unless the page's CSS
    says otherwise), without header or footer lines.

    Parameters
    ----------
    html : str or path-like
        The page.
    pdf : str or path-like
        The PDF to write.
    browser : str, optional
        The browser (default: find_chromium()).

    Returns
    -------
    pathlib.Path
        The PDF.

    Raises
    ------
    ChromiumError
        When there is no browser or it writes no PDF.
    """
    pdf = Path(pdf)
    _run(html, f"--print-to-pdf={pdf.resolve()}", "--no-pdf-header-footer", browser=browser)
    if not pdf.is_file() or pdf.stat().st_size == 0:
        raise ChromiumError(f"{browser or find_chromium()} wrote no PDF for {html}")
    return pdf


def screenshot(html, png, width=1280, height=2000, browser=None):
    """A PNG of the top of a page at 100 %.

    Parameters
    ----------
    html : str or path-like
        The page.
    png : str or path-like
        The PNG to write.
    width, height : int, default 1280 and 2000
        The window, CSS pixels.
    browser : str, optional
        The browser (default: find_chromium()).

    Returns
    -------
    pathlib.Path
        The PNG.

    Raises
    ------
    ChromiumError
        When there is no browser or it writes no screenshot.
    """
    png = Path(png)
    _run(html, f"--screenshot={png.resolve()}", f"--window-size={width},{height}", browser=browser)
    if not png.is_file():
        raise ChromiumError(f"{browser or find_chromium()} wrote no screenshot of {html}")
    return png


def rendered_dom(html, browser=None, budget_ms=5000):
    """The document of a page as the browser has it after loading and
    running its scripts.

    Parameters
    ----------
    html : path-like
        The HTML file.
    browser : str, optional
        The browser's executable; found on the machine when None.
    budget_ms : int
        The virtual time (ms) the page's scripts are given to run.

    Returns
    -------
    str
        The serialized HTML.
    """
    return _run(html, f"--virtual-time-budget={budget_ms}", "--dump-dom", browser=browser, capture=True)
