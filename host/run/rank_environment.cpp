#include <cstdlib>

#include "host/run/mpi_backend.h"

namespace host {

// mpirun and srun set one of these in every rank's environment.
bool startedAsRank() {
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v)) return true;
    return false;
}

}  // namespace host
