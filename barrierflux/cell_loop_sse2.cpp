// The cell loop for the x86-64 baseline, SSE2.
#define BARRIERFLUX_ISA sse2
#include "barrierflux/cell_loop.h"
