/*
 * Forwards each call, with this plug-in's info and calculate function, to entryframe::dispatch.
 */
#include "sitewriter/sitewriter.h"

SEALFLOW_ENTRY void siteWriter(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(sitewriter::info, &sitewriter::writeSiteReport, method, status, in, out);
}
