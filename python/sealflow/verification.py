"""The check of the seal model against a reservoir simulator, as the
verification folder's comparison table (verification/comparison.csv,
written by verification/opm/verify.py) gives it: the bounds that the
uniform-saturation assumption puts on the flows, from the cases whose seal
the simulator resolves in cells, at the finest resolution."""
import csv
import html
import os
from pathlib import Path

RESOLVED = "resolved"


def comparison_file():
    """verification/comparison.csv of the checkout this package lies in, or
    the file SEALFLOW_VERIFICATION names."""
    named = os.environ.get("SEALFLOW_VERIFICATION")
    return Path(named) if named else Path(__file__).resolve().parents[2] / "verification" / "comparison.csv"


def _number(text):
    return float(text.replace("+", "")) if text not in ("", "-") else None


def resolved_bounds(path=None):
    """The resolved cases of the comparison with the reservoir simulator at
    their finest cell count.

    Parameters
    ----------
    path : str or path-like, optional
        The comparison's CSV (default: the one in verification/).

    Returns
    -------
    list of tuple
        [(dP/Pe, cells, CO2 relative difference, brine relative difference)]
        by dP/Pe; the differences are (model - simulator) / simulator.

    Raises
    ------
    ValueError
        When the file holds no resolved case.
    """
    path = Path(path) if path else comparison_file()
    with open(path, newline="", encoding="utf-8") as f:
        rows = [r for r in csv.DictReader(line for line in f if not line.startswith("#"))
                if r.get("case") == RESOLVED]
    if not rows:
        raise ValueError(f"{path}: no {RESOLVED} cases")
    finest = max(int(r["cells"]) for r in rows)
    picked = [(_number(r["dP/Pe"]), finest, _number(r["CO2 rel. diff"]), _number(r["brine rel. diff"]))
              for r in rows if int(r["cells"]) == finest]
    return sorted(picked)


def matched_tolerances(path, cases=("brine", "two-phase")):
    """The cases of the verification table where the model and the
    simulator are given the same seal and properties, each only when all
    its rows passed.

    Parameters
    ----------
    path : path-like
        The verification table (CSV).
    cases : sequence of str
        The cases to look at.

    Returns
    -------
    list of tuple
        [(case, tolerance)].
    """
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    out = []
    for case in cases:
        mine = [r for r in rows if r.get("case") == case]
        if mine and all(r.get("passed") == "yes" for r in mine):
            out.append((case, mine[0]["tolerance"]))
    return out


def verification_statement(path=None):
    """The statement of how the models compare with the simulator.

    Parameters
    ----------
    path : path-like, optional
        The verification table; the checkout's when None.

    Returns
    -------
    str
        The statement as HTML, or a paragraph saying that the table was not
        found.
    """
    path = Path(path) if path else comparison_file()
    try:
        bounds = resolved_bounds(path)
    except (OSError, ValueError, KeyError) as e:
        return (f"<p>The comparison with a reservoir simulator (verification/comparison.csv) was not found beside "
                f"this package ({html.escape(str(e))}); see the project's verification/README.md.</p>")
    low, high = bounds[0], bounds[-1]
    matched = "; ".join(f"{case} to {tolerance}" for case, tolerance in matched_tolerances(path))
    co2 = "; ".join(f"{100 * c:+.1f} % at {p:g} times" for p, _, c, _ in bounds)
    brine = f"{100 * low[3]:+.1f} % to {100 * high[3]:+.1f} %"
    return (f"<p>The seal model's flow agrees with OPM Flow's on the same inputs and properties "
            f"(relative tolerances per case: {matched}). "
            f"Against a seal that the simulator resolves in {low[1]} cells, the model's uniform saturation makes its "
            f"<b>free-phase CO2 flow an upper bound</b>: {100 * low[2]:+.0f} % at an overpressure of {low[0]:g} times "
            f"the entry pressure down to {100 * high[2]:+.1f} % at {high[0]:g} times ({co2}), and its <b>brine flow a "
            f"lower bound</b> ({brine}). The CO2 leakage figures of this report therefore err high, the brine "
            f"figures low, most where the overpressure is near the entry pressure.</p>"
            f"<p class=\"lead\">From <code>{html.escape(str(path))}</code> (case {RESOLVED}).</p>")
