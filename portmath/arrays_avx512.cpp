// The array loops for AVX-512 (foundation, DQ, BW, VL), compiled without
// FMA and with 512-bit vectors, so that they give the bits of the SSE2
// loops (called only where isaAvailable).
#define PORTMATH_ISA avx512
#include "portmath/arrays.h"
