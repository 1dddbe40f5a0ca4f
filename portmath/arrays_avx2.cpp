// The array loops for AVX2, compiled with -mavx2 and without FMA, so that
// they give the bits of the SSE2 loops (called only where isaAvailable).
#define PORTMATH_ISA avx2
#include "portmath/arrays.h"
