#!/usr/bin/python3
"""Reads one finished flow run and prints what the comparison needs as JSON:
the summary vectors (TIME and the inter-region flows, per time step) and,
at the last report step, the depth, pressure (bar) and gas saturation of
every active cell.

    /usr/bin/python3 read_run.py CASE     (CASE: the run's path without suffix)

OPM's readers are GPL-3: this runs as a program of its own, so the process
that loads the plug-ins never loads them.
"""
import json
import sys

from opm.io.ecl import ERst, ESmry, EclFile


def main(case):
    summary = ESmry(case + ".SMSPEC")
    vectors = {key: [float(v) for v in summary[key]] for key in summary.keys()}
    rst = ERst(case + ".UNRST")
    last = rst.report_steps[-1]
    init = EclFile(case + ".INIT")
    print(json.dumps({
        "vectors": vectors,
        "depth": [float(v) for v in init["DEPTH"]],
        "pressure": [float(v) for v in rst["PRESSURE", last]],
        "sgas": [float(v) for v in rst["SGAS", last]],
    }))


if __name__ == "__main__":
    main(sys.argv[1])
