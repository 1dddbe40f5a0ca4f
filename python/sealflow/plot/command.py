"""Figures of a study's results.

write_figures draws those a results folder holds into a folder; main is
`python3 -m sealflow.plot`.
"""
import argparse
import sys
from pathlib import Path

from ..study import Study, read_results
from .convergence import convergence_figure
from .exceedance import exceedance_figure
from .exceedance_drivers import exceedance_drivers_figure
from .leakage import leakage_figure
from .maps import maps_figure
from .rare_event import rare_event_figure
from .sensitivity import sensitivity_figure
from .site_maps import site_maps_over_time_figure


def write_figures(results="Results", output=None, *, dpi=120):
    """Draws the figures of a results folder into a folder.

    Parameters
    ----------
    results : str, path-like or Study, default "Results"
        A results folder, or a Study read from one.
    output : str or path-like, optional
        The folder the PNGs are written into (created when missing); by
        default the results folder.
    dpi : int, default 120
        Resolution of the PNGs.

    Returns
    -------
    list of pathlib.Path
        The files written: those of the figures the folder's results give
        (a subset study's rare_event.png alone).

    Raises
    ------
    OSError
        When a file cannot be written.
    """
    study = results if isinstance(results, Study) else read_results(results)
    folder = Path(output) if output is not None else study.path
    folder.mkdir(parents=True, exist_ok=True)
    written = []
    figures = (("leakage.png", leakage_figure), ("exceedance.png", exceedance_figure),
               ("sensitivity.png", sensitivity_figure), ("exceedance_drivers.png", exceedance_drivers_figure),
               ("convergence.png", convergence_figure),
               ("maps.png", maps_figure), ("maps_over_time.png", site_maps_over_time_figure))
    # A subset study's realizations are not a sample of its law: only its
    # own figure describes it.
    if (study.path / "rare_event.csv").exists():
        figures = (("rare_event.png", rare_event_figure),)
    for name, draw in figures:
        fig = draw(study)
        if fig is None:
            continue
        fig.savefig(folder / name, dpi=dpi)
        written.append(folder / name)
    return written


def main(argv=None):
    """`python3 -m sealflow.plot [RESULTS] [--output DIR]`: writes the figures.

    Parameters
    ----------
    argv : list of str, optional
        The command's arguments (default: sys.argv[1:]).

    Returns
    -------
    int
        The exit code: 0, 2 when the folder holds no whole results, 1 when
        the figures cannot be written.
    """
    parser = argparse.ArgumentParser(prog="python3 -m sealflow.plot", description=__doc__.split("\n\n")[0])
    parser.add_argument("results", nargs="?", default="Results", help="results folder of a run (default: Results)")
    parser.add_argument("--output", "-o", help="folder for the PNGs (default: the results folder)")
    args = parser.parse_args(argv)
    try:
        study = read_results(args.results)
    except (FileNotFoundError, ValueError) as e:
        print(f"error: {e}", file=sys.stderr)
        return 2
    try:
        written = write_figures(study, args.output)
    except OSError as e:
        where = e.filename if e.filename is not None else args.output or study.path
        print(f"error: cannot write the figures to {where}: {e.strerror or e}", file=sys.stderr)
        return 1
    print("wrote " + ", ".join(str(p) for p in written))
    return 0
