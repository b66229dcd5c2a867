/*
 * Checks report_band through the callback it writes with, so no process is started. One callback
 * turns each piece into a line of text, to be compared with the whole expected report, digits
 * included; the other keeps the frequency as a number, cheap enough to try every channel from 2 to
 * 6. Both put what they get in variables of the namespace, which must be reset before each call.
 */
#include "band_report.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.hpp"
#include "number_text.hpp"

namespace {

// The lines report_band writes, captured without a process.
std::vector<std::string> captured;

// Joins the three pieces of a line: "Channel frequency is ", 473 and " MHz" become one string.
void capture_line(std::string_view before, float value, std::string_view after) {
  char text[value_text_capacity];
  // The length comes from format_value, so text needs no terminating null.
  captured.push_back(std::string(before) + std::string(text, format_value(value, text)) +
                     std::string(after));
}

std::vector<std::string> report(float channel) {
  // Lines of an earlier case would otherwise stay in front, and a channel without a band would
  // seem to have a report.
  captured.clear();
  report_band(channel, capture_line);
  return captured;
}

// The numbers are passed as text, so a change in the last digit written fails the test too.
std::vector<std::string> expected_report(const std::string& channel, const std::string& band,
                                         const std::string& frequency, const std::string& fpfs,
                                         const std::string& lpfs) {
  // The two escapes are the UTF-8 bytes of the Greek mu. The second ends at V only because V is no
  // hexadecimal digit: a letter from A to F there would be taken into it.
  return {"Channel " + channel + " is " + band, "Channel frequency is " + frequency + " MHz",
          "Full Power NL Field Strength is " + fpfs + " dB\xCE\xBCV/m",
          "Low Power Service Field Strength is " + lpfs + " dB\xCE\xBCV/m"};
}

struct BandCase {
  float channel;
  // Empty where nothing may be written.
  std::vector<std::string> lines;
};

// Found by GoogleTest through the namespace of BandCase; a failure then names the channel.
void PrintTo(const BandCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.channel);
}

class ReportBand : public testing::TestWithParam<BandCase> {};

TEST_P(ReportBand, WritesTheBandOfTheChannel) {
  EXPECT_EQ(report(GetParam().channel), GetParam().lines);
}

// The frequency rises by 6 MHz a channel from 473 at 14, fractions kept: 17.5 gives 473 + 3.5 * 6
// = 494.
INSTANTIATE_TEST_SUITE_P(
    Uhf, ReportBand,
    testing::Values(BandCase{14.0f, expected_report("14", "UHF", "473", "38.71972", "48.71972")},
                    BandCase{14.5f,
                             expected_report("14.5", "UHF", "476", "38.774635", "48.774635")},
                    BandCase{36.0f, expected_report("36", "UHF", "605", "40.857605", "50.857605")},
                    // A logarithm one unit in the last place off, as some C libraries' log10f give,
                    // would write 39.097034 and 40.186256.
                    BandCase{17.5f, expected_report("17.5", "UHF", "494", "39.09704", "49.09704")},
                    BandCase{28.5f, expected_report("28.5", "UHF", "560", "40.18626", "50.18626")}),
    CaseNames{});

// Fractions count here too: 7.1 gives 177 + 0.1 * 6 = 177.6.
INSTANTIATE_TEST_SUITE_P(
    HighVhf, ReportBand,
    testing::Values(BandCase{7.0f, expected_report("7", "High VHF", "177", "36", "48")},
                    BandCase{7.1f, expected_report("7.1", "High VHF", "177.6", "36", "48")},
                    BandCase{7.5f, expected_report("7.5", "High VHF", "180", "36", "48")},
                    BandCase{13.0f, expected_report("13", "High VHF", "213", "36", "48")}),
    CaseNames{});

// 2.5 and 4.5 tell rounding away from zero from rounding to even, which would give channels 2 and
// 4, so 57 and 69 instead of 63 and 79.
INSTANTIATE_TEST_SUITE_P(
    LowVhf, ReportBand,
    testing::Values(BandCase{2.0f, expected_report("2", "Low VHF", "57", "28", "43")},
                    BandCase{3.0f, expected_report("3", "Low VHF", "63", "28", "43")},
                    BandCase{4.0f, expected_report("4", "Low VHF", "69", "28", "43")},
                    BandCase{5.0f, expected_report("5", "Low VHF", "79", "28", "43")},
                    BandCase{6.0f, expected_report("6", "Low VHF", "85", "28", "43")},
                    // Rounded for the table only, halfway cases away from zero.
                    BandCase{2.4f, expected_report("2.4", "Low VHF", "57", "28", "43")},
                    BandCase{2.5f, expected_report("2.5", "Low VHF", "63", "28", "43")},
                    BandCase{3.5f, expected_report("3.5", "Low VHF", "69", "28", "43")},
                    BandCase{4.5f, expected_report("4.5", "Low VHF", "79", "28", "43")},
                    BandCase{5.5f, expected_report("5.5", "Low VHF", "85", "28", "43")},
                    // The nearest values either side of a half.
                    BandCase{std::nextafter(2.5f, 0.0f),
                             expected_report("2.4999998", "Low VHF", "57", "28", "43")},
                    BandCase{std::nextafter(3.5f, 0.0f),
                             expected_report("3.4999998", "Low VHF", "63", "28", "43")},
                    BandCase{std::nextafter(3.5f, 4.0f),
                             expected_report("3.5000002", "Low VHF", "69", "28", "43")},
                    BandCase{std::nextafter(5.5f, 0.0f),
                             expected_report("5.4999995", "Low VHF", "79", "28", "43")}),
    CaseNames{});

// The limits apply to the channel before rounding: 6.4 and 1.9 get nothing, though they round to 6
// and 2.
INSTANTIATE_TEST_SUITE_P(NoBand, ReportBand,
                         testing::Values(BandCase{6.4f, {}}, BandCase{6.5f, {}},
                                         BandCase{13.5f, {}}, BandCase{1.9f, {}},
                                         BandCase{36.5f, {}}, BandCase{0.0f, {}},
                                         BandCase{-14.0f, {}},
                                         // The nearest values outside each band.
                                         BandCase{std::nextafter(2.0f, 0.0f), {}},
                                         BandCase{std::nextafter(6.0f, 7.0f), {}},
                                         BandCase{std::nextafter(7.0f, 0.0f), {}},
                                         BandCase{std::nextafter(13.0f, 14.0f), {}},
                                         BandCase{std::nextafter(14.0f, 0.0f), {}},
                                         BandCase{std::nextafter(36.0f, 37.0f), {}},
                                         BandCase{std::numeric_limits<float>::quiet_NaN(), {}},
                                         BandCase{std::numeric_limits<float>::infinity(), {}}),
                         CaseNames{});

// The frequency line of the last report, without formatting.
float reported_frequency = 0.0f;

void capture_frequency(std::string_view before, float value, std::string_view /*after*/) {
  if (before == "Channel frequency is ") {
    reported_frequency = value;
  }
}

// Every binary32 channel from 2 to 6 gets the frequency of the nearest whole channel,
// halfway cases away from zero, as the C library's round gives it.
TEST(ReportBand, GivesEveryLowVhfChannelTheFrequencyOfItsNearestWholeChannel) {
  constexpr float lvhffreqlist[] = {57.0f, 63.0f, 69.0f, 79.0f, 85.0f};
  int wrong = 0;
  // Bit patterns of positive floats are ordered as their values, so adding one gives the next
  // float: 12,582,913 channels, both ends included.
  for (auto pattern = std::bit_cast<std::uint32_t>(2.0f);
       pattern <= std::bit_cast<std::uint32_t>(6.0f); ++pattern) {
    const auto channel = std::bit_cast<float>(pattern);
    // Zero is in no table entry, so a channel that reports no frequency counts as wrong instead of
    // passing on the previous one's.
    reported_frequency = 0.0f;
    report_band(channel, capture_frequency);
    // Channel 2 is at index 0: 2.5 rounds to 3, index 1, 63 MHz.
    const float expected = lvhffreqlist[static_cast<int>(std::round(channel)) - 2];
    // Counts each mismatch but prints only the first ten; the check after the loop gives the
    // total.
    if (reported_frequency != expected && ++wrong <= 10) {
      ADD_FAILURE() << "channel " << channel << ": " << reported_frequency << " MHz, not "
                    << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
