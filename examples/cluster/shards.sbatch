#!/bin/bash
# A study as a job array of independent shards, one folder each, then one
# merge once all of them are done:
#   study=$(realpath study.toml)
#   jobid=$(sbatch --parsable --array=1-10 examples/cluster/shards.sbatch "$study" 100)
#   sbatch --dependency=afterok:$jobid examples/cluster/merge.sbatch 10
# Task T runs realizations (T-1)*SIZE+1 .. T*SIZE (run.realizations = 10 x SIZE).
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
mkdir -p "shard-$task" && cd "shard-$task"
sealhost run "$study" --jobs "$SLURM_CPUS_PER_TASK" --resume \
  --realizations "$(( (task - 1) * size + 1 )):$size"
