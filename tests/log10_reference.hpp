// log10 correctly rounded to binary32, as the tests of log10_binary32 take it.
#pragma once

// log10(x) rounded to the nearest binary32 value, for x positive and finite. Sets
// *asked_mpfr to whether the quick double filter left the answer to MPFR.
float reference_log10(float x, bool* asked_mpfr);

// MPFR's log10(x), correctly rounded to binary32 whatever x is.
float mpfr_log10_binary32(float x);
