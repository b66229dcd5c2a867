// The base-10 logarithm of a binary32 value, correctly rounded.
#pragma once

// log10(x) rounded to the nearest binary32 value, ties to even, for every x, without the C
// math library: the same bits on every machine and with every C library. Exact at the
// powers of ten 1 to 1e10. log10(±0) is -inf, a negative x (-inf included) gives NaN,
// log10(+inf) is +inf and a NaN gives NaN.
float log10_binary32(float x);

namespace log10_binary32_detail {

// Whether the fast evaluation settles the rounding of log10(x); when it does not,
// log10_binary32 takes the accurate path. For the tests, which count and pin those
// arguments. x is positive and finite.
bool fast_path_rounds(float x);

}  // namespace log10_binary32_detail
