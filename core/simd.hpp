#pragma once

// SSE2 is part of every x86-64 processor; elsewhere, or built with
// ASE2HEAT_NO_SIMD (as the tests also do), plain loops give the same results.
#if defined(__SSE2__) && !defined(ASE2HEAT_NO_SIMD)
#define ASE2HEAT_SSE2 1
#include <emmintrin.h>
#endif
