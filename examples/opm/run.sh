#!/usr/bin/env bash
# The example site above a simulated reservoir, end to end, in OUTDIR
# (default opm-example):
#   1. OPM Flow runs the deck serially (byte-reproducible) into OUTDIR/flow;
#   2. tools/eclipse_states.py converts the run into OUTDIR/states.nc;
#   3. the driver runs scenario.toml, copied beside states.nc, in OUTDIR
#      (results in OUTDIR/Results).
#
#   examples/opm/run.sh [--states-only] [OUTDIR]
#     --states-only   stop after step 2
#     SEALHOST        the driver (default build/sealhost)
#     DECK            the deck in examples/opm (default SITE.DATA; SITE_FINE.DATA
#                     is the same site on 100 x 100 x 10 cells)
#
# OPM Flow and its readers (GPL-3) run as programs of their own; the driver
# and the plug-ins never link them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; }
states_only=false
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  --states-only) states_only=true; shift ;;
  -*) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
esac
case "${1:-}" in -*) echo "run.sh: OUTDIR may not start with -: $1" >&2; exit 2 ;; esac
out=${1:-opm-example}
deck=${DECK:-SITE.DATA}
sealhost=${SEALHOST:-$repo/build/sealhost}
case $sealhost in /*) ;; *) sealhost=$PWD/$sealhost ;; esac

command -v flow >/dev/null || { echo "run.sh: flow not found (Debian package libopm-simulators-bin; tools/install-deps.sh --tests)" >&2; exit 1; }
mkdir -p "$out/flow"
out=$(cd "$out" && pwd)
case=${deck%.*}

echo "== flow $deck (serial) -> $out/flow"
if ! flow "$here/$deck" --output-dir="$out/flow" --threads-per-process=1 >"$out/flow/flow.log" 2>&1; then
  tail -n 20 "$out/flow/flow.log" >&2
  echo "run.sh: flow failed, log in $out/flow/flow.log" >&2
  exit 1
fi
grep -E "^Total time" "$out/flow/flow.log" || true

echo "== states -> $out/states.nc"
/usr/bin/python3 "$repo/tools/eclipse_states.py" "$out/flow/$case" "$out/states.nc"
$states_only && exit 0

echo "== sealhost run scenario.toml in $out"
cp "$here/scenario.toml" "$out/scenario.toml"
cd "$out"
"$sealhost" run scenario.toml
