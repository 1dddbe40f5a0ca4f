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
# The threads of each rank are the cores the allocation gives its task (Slurm
# sets SLURM_CPUS_PER_TASK from --cpus-per-task, else each node's CPUs are
# shared by its tasks).  srun is given them explicitly: since Slurm 22.05 it
# no longer takes --cpus-per-task from the batch allocation, and a rank then
# gets one core for all its threads.
threads=${SLURM_CPUS_PER_TASK:-$(( ${SLURM_CPUS_ON_NODE:-1} / ${SLURM_NTASKS_PER_NODE:-1} ))}
srun --mpi=pmix --cpus-per-task="$threads" \
  sealhost run "${1:?scenario file}" --jobs "$threads" --resume
