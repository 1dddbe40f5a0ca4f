#!/usr/bin/python3
"""Reads one finished radial flow run and prints, for every report step,
the time (days) and the top layer's pressure (bar) and gas saturation,
inner ring first, as JSON.

    /usr/bin/python3 read_radial.py CASE NX   (CASE: the run's path without suffix)

OPM's readers are GPL-3: this runs as a program of its own, so the process
that loads the plug-ins never loads them.  Every cell of the deck is
active, so the first NX values of an array are the top layer's.
"""
import json
import sys

from opm.io.ecl import ERst


def main(case, nx):
    rst = ERst(case + ".UNRST")
    steps = []
    for step in rst.report_steps:
        steps.append({
            "days": float(rst["DOUBHEAD", step][0]),
            "pressure": [float(v) for v in rst["PRESSURE", step][:nx]],
            "sgas": [float(v) for v in rst["SGAS", step][:nx]],
        })
    print(json.dumps({"steps": steps}))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
