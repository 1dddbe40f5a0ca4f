/*
 * Passes the layerwriter identity and calculation to the shared entry dispatcher.
 */
#include "layerwriter/layerwriter.h"

SEALFLOW_ENTRY void layerWriter(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(layerwriter::info, &layerwriter::writeLayerReport, method, status, in, out);
}
