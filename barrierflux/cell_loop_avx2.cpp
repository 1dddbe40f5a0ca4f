// The cell loop for AVX2, compiled with -mavx2 and without FMA (run only where portmath::isaAvailable).
#define BARRIERFLUX_ISA avx2
#include "barrierflux/cell_loop.h"
