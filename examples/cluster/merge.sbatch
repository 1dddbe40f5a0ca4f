#!/bin/bash
# Joins the shards of examples/cluster/shards.sbatch into Results/; refuses
# (exit 2) a shard that is missing, incomplete or truncated.
#   sbatch --dependency=afterok:$jobid examples/cluster/merge.sbatch 10
#SBATCH --job-name=sealhost-merge
#SBATCH --ntasks=1
#SBATCH --time=00:30:00
set -euo pipefail
export PATH=$HOME/sealflow/bin:$PATH
shards=${1:?number of shards}
sealhost merge $(for t in $(seq 1 "$shards"); do echo "shard-$t/Results"; done) -o Results
