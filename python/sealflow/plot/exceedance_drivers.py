"""exceedance_drivers.png: what makes each threshold's exceedance likely,
the keys whose draws differ most between the realizations above it and
the others.
"""
import numpy as np
from matplotlib.figure import Figure

from .base import describe, _final_co2, PHASE_COLOUR, PHASE_LABEL


EXCEEDANCE_KEYS = 4


def exceedance_drivers_figure(study):
    """What makes each threshold's exceedance likely, or None without
    thresholds or drawn keys: for every threshold of sensitivity.csv (its
    ks_distance rows at the final time), the empirical distribution of the
    draws of the four keys with the largest Kolmogorov-Smirnov distance
    among the realizations above the threshold and among the others.

    Parameters
    ----------
    study : Study
        The results of a run (read_results).

    Returns
    -------
    matplotlib.figure.Figure or None
        None without thresholds or drawn keys.
    """
    if study.sensitivity is None or study.samples is None or not study.drawn_keys:
        return None
    table = study.sensitivity
    final = table[np.isclose(table["time_years"], table["time_years"].max()) & (table["measure"] == "ks_distance")]
    criteria = list(dict.fromkeys(final["output"]))
    if not criteria:
        return None
    fig = Figure(figsize=(3.6 * EXCEEDANCE_KEYS, 0.6 + 3.0 * len(criteria)), layout="constrained")
    axes = fig.subplots(len(criteria), EXCEEDANCE_KEYS, squeeze=False)
    for row, criterion in zip(axes, criteria):
        phase = "brine" if criterion.startswith("brine") else "co2"
        final_q = _independent_rows(study, _final_co2(study, phase))
        threshold = _criterion_tonnes(study, criterion)
        above = final_q > threshold
        rows = final[final["output"] == criterion].set_index("input")["value"].astype(float)
        p_values = table[np.isclose(table["time_years"], table["time_years"].max()) & (table["output"] == criterion)
                         & (table["measure"] == "ks_p_value")].set_index("input")["value"].astype(float)
        keys = list(rows.sort_values(ascending=False, kind="stable").index[:EXCEEDANCE_KEYS])
        for i, ax in enumerate(row):
            if i >= len(keys) or not above.any() or above.all():
                ax.set_axis_off()
                if i == 0:
                    ax.text(0.5, 0.5, f"{criterion}: " + ("no realization above" if not above.any()
                                                          else "every realization above"),
                            ha="center", va="center", transform=ax.transAxes)
                continue
            key = keys[i]
            x = study.samples[key].reindex(final_q.index).to_numpy(dtype=np.float64)
            for mask, colour, label in ((above.to_numpy(), PHASE_COLOUR[phase], f"above ({mask_count(above)})"),
                                        (~above.to_numpy(), "0.4", f"at or below ({mask_count(~above)})")):
                values = np.sort(x[mask])
                ax.step(values, np.arange(1, values.size + 1) / values.size, where="post", color=colour, label=label)
            finite = x[np.isfinite(x)]
            if finite.size and (finite > 0).all() and finite.max() > 10 * finite.min():
                ax.set_xscale("log")
            ax.set_ylim(0, 1.02)
            unit = study.sample_unit(key)
            ax.set_xlabel(key + (f" ({unit})" if unit else ""), fontsize=9)
            ax.set_title(f"{key}\nKS {rows[key]:.2f}, p {p_values.get(key, np.nan):.2g}", fontsize=9)
            ax.grid(True, alpha=0.3)
            if i == 0:
                ax.set_ylabel(f"{PHASE_LABEL[phase]} above {threshold:g} t\ncumulative share of draws")
                ax.legend(loc="lower right", fontsize=8)
    fig.suptitle(f"What makes the leakage at {study.end_time:g} years exceed each threshold\n{describe(study)}",
                 fontsize=12)
    return fig


def _independent_rows(study, values):
    """The realizations of independent draws (of a Saltelli design its A and
    B rows), those the regional sensitivity is over."""
    return values[study.independent(values.index.to_numpy())]


def mask_count(mask):
    """The number of realizations a selection holds.

    Parameters
    ----------
    mask : array_like of bool
        The selection.

    Returns
    -------
    int
    """
    return int(np.asarray(mask).sum())


def _criterion_tonnes(study, criterion):
    """The threshold in tonnes of a criterion of sensitivity.csv
    ("co2_tonnes 1000", "co2_fraction 0.01"), from exceedance.csv."""
    name, _, value = criterion.partition(" ")
    table = study.exceedance
    if table is not None:
        rows = table[(table["criterion"] == criterion) | ((table["criterion"] == name)
                                                          & np.isclose(table["threshold_tonnes"], float(value)))]
        if len(rows):
            return float(rows["threshold_tonnes"].iloc[0])
    return float(value)
