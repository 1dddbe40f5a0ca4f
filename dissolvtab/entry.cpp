/*
 * Exports Solubility, which hands each call to the shared dispatcher with this plug-in's
 * calculation.
 */
#include "dissolvtab/dissolvtab.h"

SEALFLOW_ENTRY void Solubility(int method, int* status, const double* in, double* out) {
    entryframe::dispatch(dissolvtab::info, &dissolvtab::calculate, method, status, in, out);
}
