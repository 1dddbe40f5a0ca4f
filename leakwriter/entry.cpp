/*
 * Passes the leakwriter identity and calculation to the shared entry dispatcher.
 */
#include "leakwriter/leakwriter.h"

SEALFLOW_ENTRY void leakWriter(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(leakwriter::info, &leakwriter::writeLeakReport, method, status, in, out);
}
