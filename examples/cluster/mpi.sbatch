#!/bin/bash
# One MPI run of a study over several nodes: rank 0 writes Results/ in the
# submission folder, every rank computes realizations with its threads.
#   sbatch examples/cluster/mpi.sbatch study.toml
# Requeued or resubmitted after a node was lost, it resumes from the journal
# in Results.partial/ (--resume starts afresh when there is none).
#SBATCH --job-name=sealhost
#SBATCH --nodes=4
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=16
#SBATCH --time=04:00:00
#SBATCH --requeue
set -euo pipefail
# sealhost and its plug-ins installed with `cmake --install build --prefix $HOME/sealflow`
export PATH=$HOME/sealflow/bin:$PATH
srun --mpi=pmix sealhost run "${1:?scenario file}" --jobs "$SLURM_CPUS_PER_TASK" --resume
