#include "log10_reference.hpp"

#include <mpfr.h>

#include <cmath>

// Asking MPFR costs about 3.5 µs an argument, too slow for every binary32 value. A double
// approximation settles most of them: y = log2(x) · log10(2), from the C library's double
// log2, a computation separate from the program's. glibc (2.28 on) states an error under
// 0.55 ulp for log2 and its tables of measured errors list at most 1 ulp for it, so y is
// within 2^-50 |y| of log10(x) after the two further roundings. The filter allows 2^-40 |y|,
// a thousand times that: when every value within 2^-40 |y| of y rounds to the same binary32
// value, so does log10(x); otherwise log10(x) may lie near a midpoint between two binary32
// values, and MPFR decides. A double is the wrong tool only for such a close case, and
// those always go to MPFR.

namespace {

constexpr double filter_margin = 0x1p-40;
constexpr double log10_of_2 = 0x1.34413509f79ffp-2;

}  // namespace

float mpfr_log10_binary32(float x) {
  // 24 bits and one rounding to nearest: the exact logarithm rounded to binary32. The
  // exponent range is wide enough that neither overflow nor subnormal results arise.
  mpfr_t value;
  mpfr_init2(value, 24);
  mpfr_t argument;
  mpfr_init2(argument, 24);
  mpfr_set_flt(argument, x, MPFR_RNDN);
  mpfr_log10(value, argument, MPFR_RNDN);
  const float result = mpfr_get_flt(value, MPFR_RNDN);
  mpfr_clear(argument);
  mpfr_clear(value);
  return result;
}

float reference_log10(float x, bool* asked_mpfr) {
  const double y = std::log2(static_cast<double>(x)) * log10_of_2;
  const double margin = std::fabs(y) * filter_margin;
  const auto below = static_cast<float>(y - margin);
  const auto above = static_cast<float>(y + margin);
  *asked_mpfr = below != above;
  return *asked_mpfr ? mpfr_log10_binary32(x) : below;
}

double log10_midpoint_distance(float x) {
  mpfr_t value;
  mpfr_t midpoint;
  mpfr_init2(value, 160);
  mpfr_init2(midpoint, 160);
  mpfr_set_flt(value, x, MPFR_RNDN);
  mpfr_log10(value, value, MPFR_RNDN);
  // The binary32 values either side, and their mean, which is exact at 160 bits.
  mpfr_set_flt(midpoint, mpfr_get_flt(value, MPFR_RNDD), MPFR_RNDN);
  mpfr_add_d(midpoint, midpoint, static_cast<double>(mpfr_get_flt(value, MPFR_RNDU)), MPFR_RNDN);
  mpfr_div_2ui(midpoint, midpoint, 1, MPFR_RNDN);
  mpfr_sub(midpoint, value, midpoint, MPFR_RNDN);
  mpfr_div(midpoint, midpoint, value, MPFR_RNDN);
  const double distance = std::fabs(mpfr_get_d(midpoint, MPFR_RNDN));
  mpfr_clear(midpoint);
  mpfr_clear(value);
  return distance;
}
