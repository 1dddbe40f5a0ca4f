#!/bin/bash
# A study as a job array of independent shards, one folder each, then one
# merge once all of them are done:
#   study=$(realpath study.toml)
#   jobid=$(sbatch --parsable --array=1-10 examples/cluster/shards.sbatch "$study" 100)
#   sbatch --dependency=afterok:$jobid examples/cluster/merge.sbatch 10
# Task T runs realizations (T-1)*SIZE+1 .. T*SIZE (run.realizations = 10 x SIZE).
# Every task first checks that the array covers the study, tasks x SIZE =
# run.realizations, and stops with exit 2 before any work where it does not
# (a Saltelli design runs N (k + 3) realizations for its base N: there the
# merge finds a gap).
#SBATCH --job-name=sealhost-shard
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=16
#SBATCH --time=02:00:00
#SBATCH --requeue
set -euo pipefail
export PATH=$HOME/sealflow/bin:$PATH
study=${1:?scenario file (absolute path)}
size=${2:?realizations per shard}
task=$SLURM_ARRAY_TASK_ID
tasks=${SLURM_ARRAY_TASK_COUNT:?submit as a job array, --array=1-N}
if [ "${SLURM_ARRAY_TASK_MIN:-1}" != 1 ] || [ "${SLURM_ARRAY_TASK_MAX:-$tasks}" != "$tasks" ]; then
  echo "shards.sbatch: the array must be 1-$tasks, not ${SLURM_ARRAY_TASK_MIN}-${SLURM_ARRAY_TASK_MAX}" >&2
  exit 2
fi
# run.realizations and run.sampling of the scenario (the built-in 200 and
# "random" where it leaves them out).
read -r realizations sampling < <(python3 -c '
import sys, tomllib
run = tomllib.load(open(sys.argv[1], "rb")).get("run", {})
print(run.get("realizations", 200), run.get("sampling", "random"))' "$study")
if [ "$sampling" != saltelli ] && [ "$realizations" != $(( tasks * size )) ]; then
  echo "shards.sbatch: $tasks tasks of $size realizations make $(( tasks * size )), but run.realizations" \
       "of $study is $realizations: submit --array=1-$(( (realizations + size - 1) / size )) or change SIZE" >&2
  exit 2
fi
threads=${SLURM_CPUS_PER_TASK:-${SLURM_CPUS_ON_NODE:-1}}
mkdir -p "shard-$task" && cd "shard-$task"
sealhost run "$study" --jobs "$threads" --resume \
  --realizations "$(( (task - 1) * size + 1 )):$size"
