/*
 * Entry point that computes nothing itself: entryframe::dispatch receives computeFractureField by
 * address, alongside the caller's untouched arguments.
 */
#include "crackgrid/crackgrid.h"

SEALFLOW_ENTRY void crackGrid(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(crackgrid::info, &crackgrid::computeFractureField, method, status, in, out);
}
