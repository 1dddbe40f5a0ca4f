// The array loops for the x86-64 baseline, SSE2.
#define PORTMATH_ISA sse2
#include "portmath/arrays.h"
