/*
 * Exported entry that hands rhotab's identity and calculation to entryframe::dispatch.
 */
#include "rhotab/rhotab.h"

SEALFLOW_ENTRY void CO2Density(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(rhotab::info, &rhotab::calculate, method, status, in, out);
}
