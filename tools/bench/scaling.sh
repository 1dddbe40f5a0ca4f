#!/usr/bin/env bash
# Scaling of sealhost over MPI ranks and over threads, on a study of 2000
# realizations (the built-in site, 20 half-year steps):
#   R ranks of one thread (mpirun -n R ... --jobs 1) against one process of
#   R threads (--jobs R), for R = 1, 2, 4, 8; each run's wall time, speed-up
#   and parallel efficiency against one process of one thread, and a check
#   that every layout wrote the same bytes.
#   tools/bench/scaling.sh [SEALHOST] [RANKS...]
set -euo pipefail
sealhost=$(realpath "${1:-build/sealhost}")
shift || true
counts=("${@:-1 2 4 8}")
counts=(${counts[*]})
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/study.toml" <<'TOML'
[run]
realizations = 2000
duration = 10.0
time_step = 0.5
TOML
if [ "$(id -u)" = 0 ]; then export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1; fi

run() {  # folder, command...
  local folder=$work/$1
  shift
  mkdir -p "$folder"
  local start end
  start=$(date +%s.%N)
  (cd "$folder" && "$@" >/dev/null 2>&1)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

base=$(run t1 "$sealhost" run "$work/study.toml" --jobs 1)
printf '| layout | wall (s) | speed-up | efficiency |\n|---|---|---|---|\n'
printf '| 1 process, 1 thread | %.1f | 1.00 | 100 %% |\n' "$base"
for n in "${counts[@]}"; do
  [ "$n" = 1 ] && continue
  for kind in threads ranks; do
    if [ $kind = threads ]; then
      t=$(run "t$n" "$sealhost" run "$work/study.toml" --jobs "$n")
      label="1 process, $n threads"
    else
      t=$(run "r$n" mpirun --oversubscribe -n "$n" "$sealhost" run "$work/study.toml" --jobs 1)
      label="$n ranks, 1 thread each"
    fi
    printf '| %s | %.1f | %.2f | %.0f %% |\n' "$label" "$t" "$(echo "$base / $t" | bc -l)" \
      "$(echo "100 * $base / $t / $n" | bc -l)"
  done
done
for d in "$work"/t* "$work"/r*; do
  cmp -s "$work/t1/Results/timeseries.csv" "$d/Results/timeseries.csv" &&
    cmp -s "$work/t1/Results/statistics.csv" "$d/Results/statistics.csv" ||
    { echo "$(basename "$d"): other results than one thread" >&2; exit 1; }
done
echo "all layouts wrote the same timeseries.csv and statistics.csv"
