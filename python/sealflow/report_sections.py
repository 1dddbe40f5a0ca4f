"""The sections of a study's report as HTML: what was studied, the answers,
what drives them, the figures, the model and its limits, how to reproduce
it; and the table of differences of two studies."""
import html
import math
from pathlib import Path

import numpy as np
import pandas as pd

from .cells import GRID_SIDE
from .comparison import _flatten, _is_law, final_exceedance_rows
from .verification import verification_statement

SECTIONS = (("studied", "What was studied"), ("answers", "The answers"), ("drivers", "What drives them"),
            ("figures", "Figures"), ("model", "The model and its limits"), ("reproduce", "How to reproduce it"))
MEASURE_NAMES = {"spearman": "Spearman", "srrc": "SRRC", "prcc": "PRCC", "first_order": "Sobol first order",
                 "total": "Sobol total"}
LAWS = {"uniform": "uniform on [{0}, {1}]", "loguniform": "log-uniform on [{0}, {1}]",
        "triangular": "triangular, min {0}, mode {1}, max {2}", "pert": "PERT, min {0}, mode {1}, max {2}",
        "normal": "normal, mean {0}, sd {1}", "lognormal": "log-normal, median {0}, geometric sd {1}",
        "beta": "beta, alpha {0}, beta {1}, on [{2}, {3}]"}
SEAL_MODEL = (
    "Each of the grid's seal cells is a one-dimensional vertical column of its thickness; cells exchange no fluid "
    "with each other. Brine and CO2 flow through each column by Darcy's law with two-phase relative permeabilities "
    "and a capillary pressure of the chosen model; free-phase CO2 enters the seal only where the capillary pressure "
    "at its base exceeds the entry pressure, and brine flowing upward carries the CO2 it dissolves at saturation. "
    "The CO2 saturation at the seal's base is taken as the saturation of the whole column; fluid properties are "
    "evaluated at the mean of the pressures at the two faces. The pressure and plume under the seal are an analytic "
    "field around the injector, or the states of a reservoir simulation where the scenario names them.")


def e(text):
    return html.escape(str(text))


def g(x, digits=4):
    """A number for the eye: `digits` significant figures."""
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "-"
    if not isinstance(x, (int, float, np.number)) or isinstance(x, bool):
        return str(x)
    return f"{x:.{digits}g}"


def exact(x):
    """A number as the results files write it: the shortest text that reads
    back as the same double."""
    if x is None or (isinstance(x, float) and math.isnan(x)):
        return "-"
    return repr(float(x))


def table(header, rows, numeric=()):
    """An HTML table; columns whose index is in `numeric` align right."""
    head = "".join(f"<th>{e(h)}</th>" for h in header)
    body = "".join("<tr>" + "".join(f"<td class=\"n\">{c}</td>" if i in numeric else f"<td>{c}</td>"
                                    for i, c in enumerate(row)) + "</tr>" for row in rows)
    head = f"<thead><tr>{head}</tr></thead>" if any(header) else ""
    return f"<table>{head}<tbody>{body}</tbody></table>"


def _numbers(values):
    return ", ".join(f"{v:g}" if isinstance(v, (int, float)) and not isinstance(v, bool) else str(v)
                     for v in (values if isinstance(values, list) else [values]))


def _law(value, unit):
    """A distribution's text: its law with its parameters, then what
    modifies it (truncation, weights, ...), each as scenario.toml gives it."""
    suffix = f" {unit}" if unit else ""
    name = next((k for k in value if k in LAWS or k in ("choice", "empirical")), None)
    if name is None:
        return f"<code>{e(value)}</code>"
    params = value[name]
    if name == "choice":
        text = "one of " + _numbers(params)
    elif name == "empirical":
        text = f"drawn from {len(params) if isinstance(params, list) else 1} values ({_numbers(params)}){suffix}"
    else:
        try:
            text = LAWS[name].format(*(f"{v:g}" for v in params)) + suffix
        except (IndexError, TypeError, ValueError):
            text = f"{name} {_numbers(params)}{suffix}"
    for key, extra in value.items():
        if key == name:
            continue
        text += f"; {'truncated to' if key == 'truncate' else key} [{_numbers(extra)}]"
    return e(text)


def law_text(value, unit=""):
    """A scenario value as words: a number, a choice, a distribution with
    its parameters or a map."""
    suffix = f" {unit}" if unit else ""
    if isinstance(value, dict) and "map" in value:
        return f"map <code>{e(value['map'])}</code>, scale {law_text(value.get('scale', 1))}"
    if isinstance(value, dict):
        return _law(value, unit)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return e(f"{value:g}{suffix}")
    if isinstance(value, list):
        return e(_numbers(value) + suffix)
    return e(f"{value}{suffix}")


def _section(prefix, key, body, heading_level=2):
    titles = dict(SECTIONS)
    number = [k for k, _ in SECTIONS].index(key) + 1
    return (f"<section id=\"{prefix}{key}\"><h{heading_level}>{number}. {e(titles[key])}</h{heading_level}>"
            f"{body}</section>")


# 1. What was studied

def _drawn(value):
    """True for a value drawn per realization: a law, or a map whose scale
    is one."""
    if isinstance(value, dict) and "map" in value:
        return _drawn(value.get("scale", 1))
    return _is_law(value)


def _keys_tables(study, prefix):
    keys = _flatten(study.scenario)
    manifest = study.manifest or {}
    listed = (manifest.get("scenario") or {}).get("keys_set")
    drawn = set(study.drawn_keys)

    units = (manifest.get("scenario") or {}).get("units") or {}

    def unit(k):
        return units.get(k) or study.sample_unit(k) or ("t" if k.endswith("_tonnes") else "")

    def how(k):
        if k in drawn or f"{k}.scale" in drawn:
            return "drawn per realization"
        if not _drawn(keys[k]):
            return "fixed"
        # A law the driver left undrawn (samples.csv has no column for it):
        # the study's own switches keep the key from acting.
        return "not drawn: cannot act in this study" if drawn else "drawn per realization"

    def rows(names):
        return [[f"<code>{e(k)}</code>", law_text(keys[k], unit(k)), how(k)] for k in names]

    def compact(names):
        items = "".join(f"<li><code>{e(k)}</code> = {law_text(keys[k], unit(k))}</li>" for k in names)
        return f"<ul class=\"keys\">{items}</ul>"

    if listed is None:
        return ("<p>This folder's run.json does not say which keys the scenario set (a driver before it said so): "
                "every key as run is listed.</p>" + table(("key", "value or law", ""), rows(list(keys))))
    set_names = [k for k in keys if k in listed or any(k.startswith(s + ".") for s in listed)]
    default_names = [k for k in keys if k not in set_names]
    source = (manifest.get("scenario") or {}).get("file") or "the built-in scenario"
    seed_line = "--seed" in (manifest.get("command_line") or [])
    text = (f"<div id=\"{prefix}keys-set\"><h3>Keys this study set ({len(set_names)}, in <code>{e(source)}</code>"
            f"{' and on the command line' if seed_line else ''})</h3>")
    text += table(("key", "value or law", ""), rows(set_names)) if set_names else \
        "<p>None: every key kept its built-in value.</p>"
    varied = [k for k in default_names if k in drawn or _drawn(keys[k])]
    fixed = [k for k in default_names if k not in varied]
    text += (f"</div><div id=\"{prefix}keys-default\"><h3>Keys left at their built-in values ({len(default_names)})"
             "</h3><p>The driver's built-in scenario gave these; the study did not choose them.</p>")
    if varied:
        text += f"<p>Given a law by the built-in scenario ({len(varied)}):</p>" + table(
            ("key", "law", ""), rows(varied))
    if fixed:
        text += f"<p>Fixed at the built-in value ({len(fixed)}):</p>" + compact(fixed)
    text += "</div>"
    return text


def _inputs(study):
    files = (study.manifest or {}).get("input_files") or []
    if not files:
        return "<p>No map or reservoir-states file: the site is the scenario's numbers and fields.</p>"
    return table(("input file", "digest"), [[f"<code>{e(f.get('file'))}</code>", f"<code>{e(f.get('digest'))}</code>"]
                                            for f in files])


def studied(study, prefix):
    scenario = study.scenario or {}
    site, run = scenario.get("site") or {}, scenario.get("run") or {}
    cell = site.get("cell_size")
    cells = f"{GRID_SIDE} x {GRID_SIDE} seal cells"
    side = g(GRID_SIDE * cell / 1000) if cell else ""
    grid = f"{cells} of {g(cell)} m ({side} km x {side} km)" if cell else cells
    placed = f"; placed in {e(site.get('crs'))} with its lower-left corner at {e(site.get('origin'))}" if site.get("crs") else ""
    states = (scenario.get("reservoir") or {}).get("states")
    driven = ("the pressure and CO2 under the seal from the reservoir states named below" if states else
              f"one injector at ({g(scenario.get('injector', {}).get('x'), 8)} m, {g(scenario.get('injector', {}).get('y'), 8)} m)")
    held, total = study.held_realizations, study.total_realizations
    target = (study.manifest or {}).get("target")
    if study.stopped_at_target:
        at_most = ((study.manifest or {}).get("realizations") or {}).get("at_most", total)
        count = f"stopped at its target after {held} realizations (at most {at_most})"
    elif rare_event(study):
        count = (f"{held} realizations in {rare_event(study).get('levels')} levels of subset simulation "
                 f"(at most {total})")
    else:
        count = f"{held} realizations" if held == total else f"{held} of the study's {total} realizations"
    if target:
        count += (f"; run in blocks until the relative error of the {e(target.get('of'))} was under "
                  f"{g(100 * target.get('relative_error', 0), 3)} %")
    if study.realizations != held:
        count += f"; the statistics are over its {study.realizations} A and B rows, the independent draws"
    rows = [["site", f"seal base at {law_text(site.get('seal_base_depth'), 'm')} below the surface; salinity "
                     f"{law_text(site.get('salinity'), 'ppm')} NaCl; {driven}"],
            ["grid", grid + placed],
            ["time span", f"{g(study.end_time)} years in steps of {g(run.get('time_step'))} years "
                          f"({study.times.size} report rows)"],
            ["design", f"{e(study.sampling or 'random')}, seed {e(study.seed)}, {count}"]]
    body = table(("", ""), rows) + _keys_tables(study, prefix) + "<h3>Input files</h3>" + _inputs(study)
    return _section(prefix, "studied", body)


# 2. The answers

QUANTITY = {"co2": "CO2", "brine": "brine"}


def headline(study):
    """The answer in one sentence: the first threshold's probability at the
    end with its interval, or without thresholds the mean CO2 leaked."""
    if rare_event(study):
        return rare_event_headline(rare_event(study))
    rows = final_exceedance_rows(study)
    if rows is not None and len(rows):
        r = rows.iloc[0]
        return (f"The probability that more than {g(r['threshold_tonnes'])} t of "
                f"{QUANTITY.get(r['quantity'], r['quantity'])} leaks through the seal within {g(study.end_time)} "
                f"years is {g(100 * r['probability'], 3)} % (95 % interval {g(100 * r['low'], 3)} to "
                f"{g(100 * r['high'], 3)} %; {r['exceeding']} of {r['realizations']} realizations).")
    value, low, high = study.interval("co2", "mean", study.end_time)
    interval = f" (95 % interval {g(low, 3)} to {g(high, 3)} t)" if low is not None else ""
    return (f"On average {g(value, 3)} t of CO2{interval} leaks through the seal within {g(study.end_time)} years; "
            f"the scenario sets no threshold to give a probability of exceeding.")

def _threshold_table(study):
    rows = final_exceedance_rows(study)
    if rows is None:
        return ("<p>The scenario sets no threshold ([thresholds] co2_tonnes, brine_tonnes or co2_fraction): no "
                "probability of exceeding one.</p>")
    known = {"time_years", "quantity", "criterion", "threshold_tonnes", "exceeding", "realizations", "probability",
             "low", "high"}
    extra = [c for c in rows.columns if c not in known]
    header = ["quantity", "threshold", "criterion", "exceeding", "probability", "95 % interval (Wilson)",
              "in per cent"] + extra
    body = []
    for r in rows.itertuples(index=False):
        d = r._asdict()
        body.append([e(QUANTITY.get(d["quantity"], d["quantity"])), f"{g(d['threshold_tonnes'])} t", e(d["criterion"]),
                     f"{d['exceeding']} of {d['realizations']}", exact(d["probability"]),
                     f"[{exact(d['low'])}, {exact(d['high'])}]",
                     f"{g(100 * d['probability'], 3)} % ({g(100 * d['low'], 3)} to {g(100 * d['high'], 3)} %)"]
                    + [exact(d[c]) if isinstance(d[c], float) else e(d[c]) for c in extra])
    answer = f"<p class=\"answer\">{e(headline(study))}</p>"
    return answer + table(header, body, numeric=(3, 4, 5))


def _statistics_table(study):
    last = study.statistics.iloc[-1]
    rows = []
    for phase, label in (("co2", "CO2"), ("brine", "brine")):
        for statistic in ("mean",) + study.percentiles:
            value, low, high = study.interval(phase, statistic, study.end_time)
            if statistic == "mean":
                stderr = last.get(f"{phase}_mean_stderr_tonnes", math.nan)
                error = f"standard error {g(stderr)} t ({g(100 * stderr / abs(value), 3)} % of the mean)" \
                    if value and not math.isnan(stderr) else "-"
            else:
                error = "distribution-free interval of the percentile"
            interval = f"{g(low)} to {g(high)}" if low is not None else "none (too few realizations)"
            rows.append([label, statistic.upper() if statistic != "mean" else "mean", g(value), interval, error])
    return table(("phase", "statistic", f"cumulative at {g(study.end_time)} years (t)", "95 % interval (t)",
                  "Monte Carlo error"), rows, numeric=(2,))


def _target(study):
    target = (study.manifest or {}).get("target")
    if not target:
        return "<p>No target error was set (run.target_relative_error = 0): the study ran its realizations.</p>"
    met = "met" if target.get("met") else "NOT met"
    return (f"<p>Target {met}: the relative error of the {e(target.get('of'))} reached "
            f"{g(100 * target.get('reached', math.nan), 3)} % against {g(100 * target.get('relative_error'), 3)} %.</p>")


def answers(study, prefix):
    if rare_event(study):
        return _section(prefix, "answers", rare_event_answers(study))
    body = ("<h3>Probability of exceeding each threshold at the end</h3>" + _threshold_table(study)
            + "<h3>Cumulative leakage at the end</h3>" + _statistics_table(study) + "<h3>Target</h3>" + _target(study))
    return _section(prefix, "answers", body)


# 3. What drives them

def _sensitivity_table(study, output):
    s = study.sensitivity
    final = s[(s["output"] == output) & np.isclose(s["time_years"], study.end_time, rtol=0, atol=1e-9)]
    fit = final[final["input"] == ""]
    final = final[final["input"] != ""]
    if final.empty:
        return None, fit
    measures = list(dict.fromkeys(final["measure"]))
    inputs = list(dict.fromkeys(final["input"]))
    lead = measures[0]
    strength = {i: abs(v) for i, v in final[final["measure"] == lead].set_index("input")["value"].items()}
    inputs.sort(key=lambda i: -strength.get(i, 0) if not math.isnan(strength.get(i, 0)) else 0)
    rows = []
    for name in inputs:
        row = [f"<code>{e(name)}</code>"]
        for m in measures:
            hit = final[(final["input"] == name) & (final["measure"] == m)]
            if hit.empty:
                row.append("-")
                continue
            r = hit.iloc[0]
            bounds = f" [{g(r['low'], 3)}, {g(r['high'], 3)}]" if not (math.isnan(r["low"]) or math.isnan(r["high"])) else ""
            row.append(f"{g(r['value'], 3)}{bounds}")
        rows.append(row)
    header = ["drawn key"] + [MEASURE_NAMES.get(m, m) for m in measures]
    return table(header, rows, numeric=tuple(range(1, len(header)))), fit


def drivers(study, prefix):
    if rare_event(study):
        return _section(prefix, "drivers", rare_event_drivers(study))
    if study.sensitivity is None or study.sensitivity.empty:
        return _section(prefix, "drivers", "<p>No key is drawn, or the folder has no sensitivity.csv: nothing to "
                                           "rank.</p>")
    body = ""
    labels = {"co2": "the final cumulative CO2", "brine": "the final cumulative brine"}
    for output in dict.fromkeys(study.sensitivity["output"]):
        label = labels.get(output, f"<code>{e(output)}</code> at the end")
        made, fit = _sensitivity_table(study, output)
        if made is None:
            continue
        fits = "; ".join(("R<sup>2</sup>" if r.measure == "r_squared" else e(r.measure.replace("_", " ")))
                         + f" {g(r.value, 2)}" for r in fit.itertuples())
        body += f"<h3>What drives {label}</h3>" + (f"<p>Rank regression: {fits}.</p>" if fits else "") + made
    caveats = [w for w in (study.manifest or {}).get("warnings") or []
               if any(word in w for word in ("rank", "Sobol", "inert", "regression", "sensitivity", "variance"))]
    body += ("<p>Rank measures describe a monotonic association over the ranges the keys are drawn from; an "
             "interval that holds 0 does not tell the key from none, and a low R<sup>2</sup> says the ranks of the "
             "keys explain little of the result's.</p>")
    if caveats:
        body += "<ul class=\"warnings\">" + "".join(f"<li>{e(w)}</li>" for w in caveats) + "</ul>"
    return _section(prefix, "drivers", body)


# 4. Figures

def figures(study, prefix, drawn):
    body = "".join(f"<figure id=\"{prefix}figure-{name.split('.')[0]}\"><img src=\"{uri}\" alt=\"{e(name)}: "
                   f"{e(caption)}\"><figcaption><b>{e(name)}</b>. {e(caption)}</figcaption></figure>"
                   for caption, uri, name in drawn)
    return _section(prefix, "figures", body or "<p>No figure: the folder holds too little to draw.</p>")


# 5. The model and its limits

def model(study, prefix):
    manifest = study.manifest or {}
    warnings = list(manifest.get("warnings") or [])
    for kind, numbers in (manifest.get("field_warnings") or {}).items():
        warnings.append(f"{len(numbers)} realizations with fields outside the range of real rocks ({kind})")
    listed = ("<ul class=\"warnings\">" + "".join(f"<li>{e(w)}</li>" for w in warnings) + "</ul>") if warnings else \
        "<p>The run gave no warning.</p>"
    notes = list(manifest.get("model_notes") or [])
    below = ("<h3>The field below the seal</h3><ul class=\"warnings\">"
             + "".join(f"<li>{e(n)}</li>" for n in notes) + "</ul>") if notes else ""
    body = (f"<h3>What the seal model assumes</h3><p>{e(SEAL_MODEL)}</p>"
            f"<h3>Checked against a reservoir simulator</h3>{verification_statement()}"
            f"{below}<h3>Warnings of the run</h3>{listed}")
    return _section(prefix, "model", body)


# 6. How to reproduce it

def reproduce(study, prefix):
    manifest = study.manifest or {}
    command = " ".join(manifest.get("command_line") or []) or "(not recorded)"
    plugins = manifest.get("plugins") or {}
    machine = (f"{e(manifest.get('host', '?'))}, {e(manifest.get('jobs', '?'))} jobs on {e(manifest.get('ranks', 1))} "
               f"rank(s), from {e(manifest.get('start_time', '?'))} to {e(manifest.get('end_time', '?'))}")
    scenario = manifest.get("scenario") or {}
    digests = [["scenario.toml", f"<code>{e(scenario.get('digest'))}</code>"],
               ["the study (scenario with its inputs by content)", f"<code>{e(scenario.get('study_digest'))}</code>"]]
    digests += [[e(name), f"<code>{e(d)}</code>"] for name, d in (manifest.get("result_files") or {}).items()]
    text = (study.path / "scenario.toml").read_text(encoding="utf-8") if (study.path / "scenario.toml").is_file() else ""
    body = (f"<p>Command: <code>{e(command)}</code>. Rerun it on <code>scenario.toml</code> below "
            f"(<code>sealhost run scenario.toml</code>) to repeat the study; the digests say whether a folder holds "
            f"the same results.</p>"
            + table(("", ""), [["driver", f"sealhost {e(manifest.get('driver_version', '?'))}"],
                               ["plug-ins", ", ".join(f"{e(k)} {e(v)}" for k, v in plugins.items()) or "-"],
                               ["machine", machine]])
            + "<h3>Digests (run.json)</h3>" + table(("file", "SHA-256"), digests)
            + f"<h3>The scenario as run (Results/scenario.toml)</h3><pre>{e(text)}</pre>")
    return _section(prefix, "reproduce", body)


def study_sections(study, drawn, prefix="", heading=None):
    top = f"<h2>{e(heading)}</h2>" if heading else ""
    return (top + studied(study, prefix) + answers(study, prefix) + drivers(study, prefix)
            + figures(study, prefix, drawn) + model(study, prefix) + reproduce(study, prefix))


# Two studies side by side

def _keys_differing(keys):
    key_rows = [[f"<code>{e(k)}</code>", law_text(va) if va is not None else "(absent)",
                 law_text(vb) if vb is not None else "(absent)"] for k, va, vb in keys]
    return "<h3>Keys that differ</h3>" + (table(("key", "A", "B"), key_rows) if key_rows else
                                          "<p>None: the two scenarios are the same.</p>")


def differences_section(a, b, keys, probabilities, means, figure_uri):
    body = _keys_differing(keys)
    body += "<h3>Probability of exceeding each threshold at the end</h3>"
    if probabilities:
        rows = [[e(QUANTITY.get(p["quantity"], p["quantity"])), f"{g(p['threshold_tonnes'])} t", e(p["criterion"]),
                 f"{exact(p['a'][0])} [{g(p['a'][1])}, {g(p['a'][2])}]",
                 f"{exact(p['b'][0])} [{g(p['b'][1])}, {g(p['b'][2])}]",
                 f"{g(p['difference'][0], 4)} [{g(p['difference'][1], 4)}, {g(p['difference'][2], 4)}]"]
                for p in probabilities]
        body += table(("quantity", "threshold", "criterion", "A (Wilson 95 %)", "B (Wilson 95 %)",
                       "A - B (Newcombe 95 %)"), rows, numeric=(3, 4, 5))
        body += ("<p>The interval of the difference is Newcombe's hybrid score interval (1998, method 10) from the "
                 "two Wilson intervals; where it holds 0 the studies' probabilities are not told apart.</p>")
    else:
        body += "<p>The studies share no threshold.</p>"
    rows = [[("CO2" if m["phase"] == "co2" else "brine"), f"{g(m['a'][0])} ± {g(m['a'][1])}",
             f"{g(m['b'][0])} ± {g(m['b'][1])}",
             f"{g(m['difference'][0])} [{g(m['difference'][1])}, {g(m['difference'][2])}]"] for m in means]
    body += (f"<h3>Mean cumulative leakage at {g(a.end_time)} years</h3>"
             + table(("phase", "A (t, ± standard error)", "B (t, ± standard error)", "A - B (t, Welch 95 %)"), rows,
                     numeric=(1, 2, 3)))
    body += (f"<figure id=\"figure-comparison\"><img src=\"{figure_uri}\" alt=\"exceedance curves of both studies\">"
             "<figcaption><b>Both studies.</b> The probability that the final cumulative CO2 and brine exceed a "
             "threshold, A and B on one figure, with A's thresholds.</figcaption></figure>")
    return f"<section id=\"differences\"><h2>The differences</h2>{body}</section>"


def _agreement(compared):
    """Whether the two estimates of the rare event agree, in words."""
    ratio = compared["ratio"]
    if math.isinf(ratio):
        size = "B's probability is 0: no ratio"
    elif math.isnan(ratio):
        size = "both probabilities are 0"
    else:
        size = f"A's estimate is {g(ratio, 3)} times B's"
    if compared["overlap"]:
        return (f"The two 95 % intervals overlap: the studies are not told apart at this event ({size}).")
    return (f"The two 95 % intervals do NOT overlap: the studies disagree at this event ({size}). Where both are "
            "subset studies, the coefficients of variation are estimates, and a third seed says which is off.")


def rare_event_differences_section(a, b, keys, compared, figure_uri):
    """The differences of two studies of which one at least is a subset
    study: the keys, both estimates of its rare event side by side, whether
    they agree, and the figure of both exceedance curves."""
    event = compared["event"]
    rows = [[f"{label}: {e(study.name)}", exact(p), f"[{exact(low)}, {exact(high)}]", g(cov, 3), e(how)]
            for label, study, (p, low, high, cov, how) in (("A", a, compared["a"]), ("B", b, compared["b"]))]
    body = _keys_differing(keys)
    body += (f"<h3>The rare event: {e(QUANTITY.get(event.quantity, event.quantity))} above "
             f"{g(event.threshold_tonnes)} t at {g(event.time_years)} years ({e(event.criterion)})</h3>"
             + table(("study", "probability", "95 % interval", "coefficient of variation", "estimated by"), rows,
                     numeric=(1, 2, 3))
             + f"<p class=\"answer\">{e(_agreement(compared))}</p>"
             + "<p>A subset study's interval is lognormal from its coefficient of variation (Au and Beck's estimate, "
               "with the chains' correlation), a plain study's Wilson's from its count, its coefficient of variation "
               "the binomial sqrt((1 - p) / (n p)). The statistics across a subset study's realizations are no "
               "sample of its law, so no means are compared.</p>")
    body += (f"<figure id=\"figure-comparison\"><img src=\"{figure_uri}\" alt=\"exceedance curves of both studies\">"
             "<figcaption><b>Both studies.</b> The exceedance curve of the rare event's quantity of each study (a "
             "subset study's from its levels), each probability of the event with its 95 % interval at the "
             "threshold.</figcaption></figure>")
    return f"<section id=\"differences\"><h2>The differences</h2>{body}</section>"


# A subset-simulation study (run.sampling = "subset"): its answer is the
# probability of its rare event from the levels.  Its realizations, chosen
# level by level, are no sample of the study's law, so it has no
# statistics across them to give.

RARE_EVENT_ENDS = {"reached": "the levels reached the threshold",
                   "max_levels": "the levels did NOT reach the threshold within rare_event.max_levels: the "
                                 "probability is that of the last level's realizations above it",
                   "stalled": "the quantity stopped varying among the top realizations of the last level: the event "
                              "may be out of the study's reach"}


def rare_event(study):
    """run.json's rare_event of a subset study, or None for another study."""
    return (study.manifest or {}).get("rare_event")


def _cov_text(cov):
    return "unknown" if cov is None else g(cov, 3)


def rare_event_headline(event):
    """The rare event's probability in one sentence."""
    low, high = event.get("interval") or (math.nan, math.nan)
    return (f"The probability that {event.get('quantity')} exceeds {g(event.get('threshold'))} is "
            f"{g(event.get('probability'), 3)} (95 % interval {g(low, 3)} to {g(high, 3)}, coefficient of variation "
            f"{_cov_text(event.get('cov'))}), from {event.get('levels')} levels of subset simulation, "
            f"{event.get('realizations')} realizations in all.")


def _levels_table(study):
    path = Path(study.path) / "rare_event.csv"
    if not path.is_file():
        return "<p>The folder has no rare_event.csv: the levels cannot be shown.</p>"
    levels = pd.read_csv(path, float_precision="round_trip")
    rows = [[str(int(r.level)), str(int(r.realizations)), str(int(r.chains)), g(r.threshold),
             g(r.conditional_probability, 3), g(r.probability, 3), g(r.cov, 3), g(r.gamma, 3),
             g(r.acceptance_rate, 3)] for r in levels.itertuples(index=False)]
    return table(("level", "realizations", "chains", "threshold", "conditional probability", "probability so far",
                  "coefficient of variation", "chains' correlation (gamma)", "acceptance rate"), rows,
                 numeric=tuple(range(9)))


def rare_event_answers(study):
    """The estimate with its interval and coefficient of variation, how the
    levels ended, and the levels."""
    event = rare_event(study)
    low, high = event.get("interval") or (math.nan, math.nan)
    estimate = table(("", ""), [
        ["event", f"{e(event.get('quantity'))} &gt; {g(event.get('threshold'))}"],
        ["probability", exact(event.get("probability"))],
        ["95 % interval (lognormal, from the coefficient of variation)", f"[{exact(low)}, {exact(high)}]"],
        ["coefficient of variation", _cov_text(event.get("cov"))],
        ["levels", f"{event.get('levels')}: {e(RARE_EVENT_ENDS.get(event.get('end'), event.get('end')))}"],
        ["realizations", f"{event.get('realizations')} in all"]])
    return (f"<h3>Probability of the rare event</h3><p class=\"answer\">{e(rare_event_headline(event))}</p>"
            + estimate
            + "<p>The coefficient of variation is Au and Beck's estimate (2001): the levels' squared coefficients "
              "added, each with its chains' correlation. It is an estimate, not a bound: over repeated studies the "
              "spread is somewhat larger. Running a second seed and finding the two within their intervals is the "
              "check.</p>"
            + "<h3>The levels</h3>" + _levels_table(study)
            + "<p>Level 0 is plain Monte Carlo; each further level runs Markov chains from the realizations of the "
              "level before above its threshold. The statistics across realizations (statistics.csv) take every "
              "level's realizations together, which are not a sample of the study's law: they are not an answer "
              "of this study.</p>")


def rare_event_drivers(study):
    """The drawn keys ranked by how far the event's realizations move from
    their prior (rare_event_drivers.csv)."""
    path = Path(study.path) / "rare_event_drivers.csv"
    shifts = pd.read_csv(path, float_precision="round_trip") if path.is_file() else None
    if shifts is None or shifts.empty:
        return "<p>No realization of the last level exceeds the threshold, or no key is drawn: nothing to rank.</p>"
    rows = [[str(int(r.rank)), f"<code>{e(r.key)}</code>", g(r.median_shift, 3), g(r.ks_distance, 3)]
            for r in shifts.itertuples(index=False)]
    n = int(shifts["realizations"].iloc[0])
    return (f"<h3>What the rare event is made of</h3><p>Among the {n} realizations of the last level above the "
            "threshold, each drawn key's prior distribution function at their values: its median's shift from 0.5 "
            "(positive: the event takes the key's high values) and its Kolmogorov-Smirnov distance from the uniform "
            "law (0: the event does not depend on the key).</p>"
            + table(("rank", "drawn key", "median shift (prior quantiles)", "KS distance"), rows, numeric=(0, 2, 3)))
