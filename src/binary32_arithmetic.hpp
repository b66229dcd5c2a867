// Every figure of the program is worked out in binary32, and its digits are only the same
// on every machine if each operation rounds to binary32 as written. Where the compiler
// would evaluate float expressions in a wider format (the x87 unit's FLT_EVAL_METHOD 2),
// the last bit of a result would depend on when the compiler spills a register. The double
// arithmetic of the logarithm's error bounds needs the same: FLT_EVAL_METHOD 0 evaluates
// every operation in its own type.
#pragma once

#include <cfloat>

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "each float operation must round to binary32: on 32-bit x86, use -msse2 -mfpmath=sse"
#endif
