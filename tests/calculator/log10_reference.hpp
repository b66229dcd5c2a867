// log10 correctly rounded to binary32, as the tests of log10_binary32 take it.
#pragma once

// log10(x) rounded to the nearest binary32 value, for x positive and finite. Sets
// *asked_mpfr to whether the quick double filter left the answer to MPFR.
float reference_log10(float x, bool* asked_mpfr);

// MPFR's log10(x), correctly rounded to binary32 whatever x is.
float mpfr_log10_binary32(float x);

// |log10(x) - m| / |log10(x)|, m the midpoint between two binary32 values nearest to
// log10(x), from MPFR at 160 bits: how hard log10(x) is to round. x positive and finite,
// and log10(x) not itself a binary32 value.
double log10_midpoint_distance(float x);
