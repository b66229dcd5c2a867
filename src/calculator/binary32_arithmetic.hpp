// Every figure of the program is worked out in binary32, and its digits are only the same
// on every machine if each operation rounds to binary32 as written. Where the compiler
// would evaluate float expressions in a wider format (the x87 unit's FLT_EVAL_METHOD 2),
// the last bit of a result would depend on when the compiler spills a register. The double
// arithmetic of the logarithm's error bounds needs the same: FLT_EVAL_METHOD 0 evaluates
// every operation in its own type.
//
// Fast math breaks it too: reassociated sums, reciprocals in place of divisions and zeros
// without a sign change the last bits. GCC names each of its value-changing fast-math flags
// in a macro; Clang defines only __FAST_MATH__ and __FINITE_MATH_ONLY__, so CMake refuses
// its other flags by name (cmake/binary32.cmake). -fno-math-errno and -fno-trapping-math
// change no result and are let through.
#pragma once

#include <cfloat>

#if defined(__FAST_MATH__) || (defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__ != 0) || \
    defined(__ASSOCIATIVE_MATH__) || defined(__RECIPROCAL_MATH__) || defined(__NO_SIGNED_ZEROS__)
#error "fast math (-ffast-math, -Ofast or a flag they imply) changes the answers: build without it"
#elif !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "each float operation must round to binary32: on 32-bit x86, use -msse2 -mfpmath=sse"
#endif
