#!/usr/bin/env bash
# A large plain study of the built-in scenario, shortened: what the driver
# leaves and what it costs.  Runs N realizations (default 1000000) of 5
# years in half-year steps on J threads (default 8), then prints the wall
# time and peak memory of the run, the size of the results folder and of
# its files, and of the kept journal; then opens the study from Python
# (tools/bench/read_large.py) and draws its figures.
#   tools/bench/large_study.sh [SEALHOST] [N] [J] [FOLDER]
set -euo pipefail
sealhost=$(realpath "${1:-build/sealhost}")
count=${2:-1000000}
jobs=${3:-8}
work=${4:-$(mktemp -d)}
here=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
cat > "$work/study.toml" <<TOML
[run]
realizations = $count
duration = 5.0
time_step = 0.5
report_interval = 1
TOML
cd "$work"
/usr/bin/time -v "$sealhost" run study.toml -j "$jobs" > run.out 2> run.err
grep -E "Elapsed|Maximum resident" run.err
grep -E "^journal:" run.out
du -sh Results
ls -l Results | awk 'NR > 1 {printf "  %12d  %s\n", $5, $9}'
ls -l .Results.journal | awk '{printf "kept journal: %d bytes\n", $5}'
PYTHONPATH=$here/python /usr/bin/python3 "$here/tools/bench/read_large.py" Results
