/*
 * Hands the host's call to entryframe::dispatch, with computeSealFlow as the calculate step.
 */
#include "barrierflux/barrierflux.h"

SEALFLOW_ENTRY void barrierFlux(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(barrierflux::info, &barrierflux::computeSealFlow, method, status, in, out);
}
