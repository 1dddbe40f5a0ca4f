/*
 * Exports the plug-in's entry and forwards each call to the shared dispatcher.
 */
#include "plumefield/plumefield.h"

SEALFLOW_ENTRY void plumeField(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(plumefield::info, &plumefield::computePlumeField, method, status, in, out);
}
