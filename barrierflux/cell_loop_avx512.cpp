// The cell loop for AVX-512, compiled without FMA (run only where portmath::isaAvailable).
#define BARRIERFLUX_ISA avx512
#include "barrierflux/cell_loop.h"
