/* Prints the constants of src/calculator/log10_binary32.cpp, computed with MPFR at 256 bits and
 * rounded once to nearest: the reduction table, log10(2) in two parts, 1/ln(10) and 1/3 as
 * double-double values, and the coefficients of the fast polynomial. It also prints the
 * largest |r| the reduction leaves, which the error bounds of that file rely on.
 *
 *   cc -O2 -o log10_tables tools/log10_tables.c -lmpfr -lgmp && ./log10_tables
 *
 * The reduction writes a positive binary32 x as 2^k * z with the bit pattern of z in
 * [OFFSET, OFFSET + 2^23), so z lies in [0.70117, 1.40234), and splits that range into 128
 * bins of 2^16 bit patterns. Bin i gets c, the binary32 value nearest to the reciprocal of
 * the bin's midpoint (exactly 1 for bin 76, which holds 1.0, so that x near 1 leaves no
 * table term to cancel against), and -log10(c) as a double-double value. */
#include <math.h>
#include <mpfr.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { PRECISION = 256, BINS = 128 };
static const uint32_t OFFSET = 0x3f338000u;
static const uint32_t BIN_WIDTH = 1u << 16;

static float float_of_bits(uint32_t bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

/* Prints v rounded to double, then (if lo) the rounded remainder. */
static void print_double_double(const char* name, mpfr_t v, int with_low) {
  mpfr_t rest;
  mpfr_init2(rest, PRECISION);
  double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  if (with_low) {
    printf("%s: %a, %a\n", name, hi, mpfr_get_d(rest, MPFR_RNDN));
  } else {
    printf("%s: %a\n", name, hi);
  }
  mpfr_clear(rest);
}

int main(void) {
  mpfr_t v, w, r;
  mpfr_inits2(PRECISION, v, w, r, (mpfr_ptr)0);

  /* log10(2) = a + b, a with 45 significant bits so that k * a is exact for |k| < 2^8. */
  mpfr_set_ui(v, 2, MPFR_RNDN);
  mpfr_log10(v, v, MPFR_RNDN);
  mpfr_set(w, v, MPFR_RNDN);
  mpfr_prec_round(w, 45, MPFR_RNDN);
  printf("log10(2) a (45 bits): %a\n", mpfr_get_d(w, MPFR_RNDN));
  mpfr_sub(v, v, w, MPFR_RNDN);
  printf("log10(2) b: %a\n", mpfr_get_d(v, MPFR_RNDN));
  mpfr_set_prec(w, PRECISION);

  /* 1/ln(10) as a double-double, and the fast polynomial's coefficients
   * (-1)^(n+1) / (n ln(10)), n = 1 to 7. */
  mpfr_set_ui(v, 10, MPFR_RNDN);
  mpfr_log(v, v, MPFR_RNDN);
  mpfr_ui_div(v, 1, v, MPFR_RNDN);
  print_double_double("1/ln(10)", v, 1);
  for (int n = 1; n <= 7; ++n) {
    mpfr_div_si(w, v, (n % 2 == 1) ? n : -n, MPFR_RNDN);
    printf("coefficient %d: %a\n", n, mpfr_get_d(w, MPFR_RNDN));
  }
  mpfr_set_ui(v, 1, MPFR_RNDN);
  mpfr_div_ui(v, v, 3, MPFR_RNDN);
  print_double_double("1/3", v, 1);

  /* The table, and the largest |z * c - 1| over every z of every bin. */
  double largest_r = 0.0;
  puts("table {c, -log10(c) high, -log10(c) low}:");
  for (uint32_t i = 0; i < BINS; ++i) {
    const uint32_t first = OFFSET + i * BIN_WIDTH;
    const uint32_t last = first + BIN_WIDTH - 1;
    float c = 1.0f;
    if (!(float_of_bits(first) <= 1.0f && 1.0f <= float_of_bits(last))) {
      mpfr_set_flt(v, float_of_bits(first), MPFR_RNDN);
      mpfr_set_flt(w, float_of_bits(last + 1), MPFR_RNDN);
      mpfr_add(v, v, w, MPFR_RNDN);
      mpfr_ui_div(v, 2, v, MPFR_RNDN);
      c = mpfr_get_flt(v, MPFR_RNDN);
    }
    mpfr_set_flt(v, c, MPFR_RNDN);
    mpfr_log10(v, v, MPFR_RNDN);
    mpfr_neg(v, v, MPFR_RNDN);
    /* + 0.0 turns the -0 of bin 76 into +0. */
    double hi = mpfr_get_d(v, MPFR_RNDN) + 0.0;
    mpfr_sub_d(w, v, hi, MPFR_RNDN);
    printf("    {%a, %a, %a},\n", (double)c, hi, mpfr_get_d(w, MPFR_RNDN) + 0.0);
    /* z * c - 1 is monotonic in z, so the ends of the bin bound it. */
    const float ends[2] = {float_of_bits(first), float_of_bits(last)};
    for (int end = 0; end < 2; ++end) {
      mpfr_set_flt(r, ends[end], MPFR_RNDN);
      mpfr_mul_d(r, r, (double)c, MPFR_RNDN);
      mpfr_sub_ui(r, r, 1, MPFR_RNDN);
      const double magnitude = fabs(mpfr_get_d(r, MPFR_RNDN));
      if (magnitude > largest_r) {
        largest_r = magnitude;
      }
    }
  }
  printf("largest |r|: %a (%.9g)\n", largest_r, largest_r);

  mpfr_clears(v, w, r, (mpfr_ptr)0);
  mpfr_free_cache();
  return 0;
}
