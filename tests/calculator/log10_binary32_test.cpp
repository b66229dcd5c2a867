#include "log10_binary32.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <vector>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "band_report.hpp"
#include "case_name.hpp"
#include "log10_reference.hpp"

namespace {

constexpr float infinity = std::numeric_limits<float>::infinity();

std::uint32_t bits_of(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

bool is_positive_finite(float x) {
  return x > 0.0f && x < infinity;
}

struct Log10Case {
  float x;
  float expected;
};

void PrintTo(const Log10Case& c, std::ostream* os) {
  char text[64];
  std::snprintf(text, sizeof text, "log10(%a)", static_cast<double>(c.x));
  *os << text;
}

class Log10Binary32Gives : public testing::TestWithParam<Log10Case> {};

TEST_P(Log10Binary32Gives, TheCorrectlyRoundedValue) {
  const Log10Case& c = GetParam();
  // Bits, so that the sign of zero and of infinity count.
  EXPECT_EQ(bits_of(log10_binary32(c.x)), bits_of(c.expected));
  if (is_positive_finite(c.x)) {
    EXPECT_EQ(bits_of(mpfr_log10_binary32(c.x)), bits_of(c.expected)) << "the table is wrong";
  }
}

// log10 is rational only at the powers of ten, and they are exact in binary32 up to 1e10.
INSTANTIATE_TEST_SUITE_P(PowersOfTen, Log10Binary32Gives,
                         testing::Values(Log10Case{1.0f, 0.0f}, Log10Case{10.0f, 1.0f},
                                         Log10Case{100.0f, 2.0f}, Log10Case{1e3f, 3.0f},
                                         Log10Case{1e4f, 4.0f}, Log10Case{1e5f, 5.0f},
                                         Log10Case{1e6f, 6.0f}, Log10Case{1e7f, 7.0f},
                                         Log10Case{1e8f, 8.0f}, Log10Case{1e9f, 9.0f},
                                         Log10Case{1e10f, 10.0f}),
                         CaseNames{});

// The ends of the binary32 range, and the neighbours of 1 and 10, where a reduction that
// lost relative accuracy or a table of the wrong bin would show. Values from MPFR.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Log10Binary32Gives,
    testing::Values(Log10Case{0x1p-149f, -0x1.66d3e8p+5f},        // Smallest subnormal.
                    Log10Case{0x1p-148f, -0x1.646b66p+5f},        // Its double.
                    Log10Case{0x1p-126f, -0x1.2f703p+5f},         // Smallest normal.
                    Log10Case{0x1.fffffep+127f, 0x1.344136p+5f},  // Largest finite.
                    Log10Case{0x1.fffffep-1f, -0x1.bcb7b2p-26f},  // Just below 1.
                    Log10Case{0x1.000002p+0f, 0x1.bcb7bp-25f},    // Just above 1.
                    Log10Case{0x1.3ffffep+3f, 0x1.fffffep-1f},    // Just below 10.
                    Log10Case{0x1.400002p+3f, 1.0f},              // Just above 10.
                    Log10Case{2.0f, 0x1.344136p-2f},              //
                    Log10Case{0.1f, -1.0f}),
    CaseNames{});  // 0.1 rounded.

// As C's log10f.
INSTANTIATE_TEST_SUITE_P(Specials, Log10Binary32Gives,
                         testing::Values(Log10Case{0.0f, -infinity}, Log10Case{-0.0f, -infinity},
                                         Log10Case{infinity, infinity}),
                         CaseNames{});

TEST(Log10Binary32, IsNanForNegativesAndNan) {
  for (const float x :
       {-1.0f, -infinity, -0x1p-149f, -0x1.fffffep+127f, std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::signaling_NaN()}) {
    const float result = log10_binary32(x);
    EXPECT_TRUE(result != result) << x << " gives " << result;
  }
}

// Arguments whose logarithm lies so near a midpoint between two binary32 values that the
// fast evaluation cannot round it, found by the walk over every binary32 value
// (exhaustive_log10_test.cpp): 172 of them. Values from MPFR.
constexpr Log10Case slow_path_cases[] = {
    {0x1.2f6c1ap-124f, -0x1.2a0802p+5f},  // Near the subnormals.
    {0x1.a5ce66p-7f, -0x1.e3ed1ep+0f},    //
    {0x1.bfbc36p-1f, -0x1.dd2c6ep-5f},    // k = 0: no log10(2) term.
    {0x1.66b06ap+1f, 0x1.ca3f98p-2f},     //
    {0x1.f451d2p+5f, 0x1.cbd0fap+0f},     //
    {0x1.c87d8ep+62f, 0x1.2ea40cp+4f},    //
    {0x1.4d83bap+70f, 0x1.52fdd8p+4f}};   // The nearest a midpoint: 2^-55.8 relative.

INSTANTIATE_TEST_SUITE_P(SlowPath, Log10Binary32Gives, testing::ValuesIn(slow_path_cases),
                         CaseNames{});

#if defined(__SSE__)
// Subnormal arguments with the processor told to read subnormal inputs as zero and flush
// subnormal results to zero, as the start-up code of a program linked with -Ofast does:
// the logarithm must not depend on that. The smallest and largest subnormals, each bit
// position of the leading one, with and without every bit below it set, and a few
// patterns between.
TEST(Log10Binary32, SubnormalsAreTheSameWhenTheyFlushToZero) {
  std::vector<float> arguments;
  for (std::uint32_t leading = 1; leading < 0x00800000u; leading <<= 1) {
    arguments.push_back(std::bit_cast<float>(leading));
    arguments.push_back(std::bit_cast<float>(leading | (leading - 1)));
  }
  for (const std::uint32_t pattern : {0x00000003u, 0x00012345u, 0x00400001u, 0x005a5a5au}) {
    arguments.push_back(std::bit_cast<float>(pattern));
  }
  // MPFR reads its argument through the floating-point unit: its answers are taken first.
  std::vector<float> expected;
  for (const float x : arguments) {
    expected.push_back(mpfr_log10_binary32(x));
  }
  constexpr unsigned flush_to_zero = 0x8000u;
  constexpr unsigned denormals_are_zero = 0x0040u;
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | flush_to_zero | denormals_are_zero);
  std::vector<float> results;
  results.reserve(arguments.size());
  for (const float x : arguments) {
    results.push_back(log10_binary32(x));
  }
  _mm_setcsr(saved);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(bits_of(results[i]), bits_of(expected[i]))
        << std::hexfloat << "log10(" << arguments[i] << ") is " << expected[i] << ", not "
        << results[i];
  }
}
#endif

TEST(Log10Binary32, TakesTheSlowPathOnlyWhereTheFastOneCannotRound) {
  for (const Log10Case& c : slow_path_cases) {
    EXPECT_FALSE(log10_binary32_detail::fast_path_rounds(c.x)) << std::hexfloat << c.x;
  }
  for (const float x : {1.0f, 2.0f, 1e10f, 0x1p-149f, 0x1.fffffep+127f}) {
    EXPECT_TRUE(log10_binary32_detail::fast_path_rounds(x)) << std::hexfloat << x;
  }
}

// Every frequency ratio 615 / f of the UHF band, worked out by the band report for
// every binary32 channel from 14 to 36, is rounded as MPFR rounds it. Many channels share
// a ratio, so each distinct one is checked once.
TEST(Log10Binary32, IsCorrectlyRoundedAtEveryUhfFrequencyRatio) {
  const std::uint32_t lowest = bits_of(uhf_frequency_ratio(uhf_frequency(36.0f)));
  const std::uint32_t highest = bits_of(uhf_frequency_ratio(uhf_frequency(14.0f)));
  std::vector<bool> seen(highest - lowest + 1);
  std::uint64_t channels = 0;
  std::uint64_t ratios = 0;
  std::uint64_t asked_mpfr = 0;
  std::uint64_t wrong = 0;
  for (std::uint32_t pattern = bits_of(14.0f); pattern <= bits_of(36.0f); ++pattern) {
    const float channel = std::bit_cast<float>(pattern);
    const float freqratio = uhf_frequency_ratio(uhf_frequency(channel));
    ++channels;
    const std::uint32_t index = bits_of(freqratio) - lowest;
    ASSERT_LE(index, highest - lowest) << channel;
    if (seen[index]) {
      continue;
    }
    seen[index] = true;
    ++ratios;
    bool asked = false;
    const float expected = reference_log10(freqratio, &asked);
    asked_mpfr += asked ? 1U : 0U;
    const float result = log10_binary32(freqratio);
    if (bits_of(result) != bits_of(expected) && ++wrong <= 10) {
      ADD_FAILURE() << "channel " << channel << ": log10(" << std::hexfloat << freqratio << ") is "
                    << expected << ", not " << result;
    }
  }
  EXPECT_EQ(wrong, 0U);
  std::printf("%llu channels, %llu distinct ratios, %llu settled by MPFR\n",
              static_cast<unsigned long long>(channels), static_cast<unsigned long long>(ratios),
              static_cast<unsigned long long>(asked_mpfr));
}

}  // namespace
