/*
 * Exports the plug-in's entry point and hands its calls to entryframe::dispatch.
 */
#include "porewriter/porewriter.h"

SEALFLOW_ENTRY void poreWriter(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(porewriter::info, &porewriter::writePoreReport, method, status, in, out);
}
