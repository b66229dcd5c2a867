#include "band_report.hpp"

#include <cstddef>
#include <string_view>

#include "binary32_arithmetic.hpp"
#include "log10_binary32.hpp"

// Every figure is binary32 and each operation rounds as written: the build keeps the
// compiler from fusing a multiply and an add, which would change the last bit of the UHF
// figures on CPUs that have the fused instruction. The logarithm is the program's own and
// correctly rounded, so the figures do not depend on the C library either.

namespace {

constexpr std::string_view channel_before = "Channel ";
constexpr std::string_view frequency_before = "Channel frequency is ";
constexpr std::string_view frequency_after = " MHz";
constexpr std::string_view fpfs_before = "Full Power NL Field Strength is ";
constexpr std::string_view lpfs_before = "Low Power Service Field Strength is ";
// The mu is U+03BC GREEK SMALL LETTER MU.
constexpr std::string_view field_strength_after = " dB\u03BCV/m";

// 615 MHz is the reference frequency of the half-wave dipole factor 20·log10(615 / f).
constexpr float dipolereference = 615.0f;

constexpr float uhffirst = 14.0f;
constexpr float uhflast = 36.0f;
constexpr float uhfbasefrequency = 473.0f;
constexpr float uhfbasefpfs = 41.0f;
constexpr float uhfbaselpfs = 51.0f;

constexpr float hvhffirst = 7.0f;
constexpr float hvhflast = 13.0f;
constexpr float hvhfbasefrequency = 177.0f;
constexpr float hvhffpfs = 36.0f;
constexpr float hvhflpfs = 48.0f;

constexpr float lvhffirst = 2.0f;
constexpr float lvhflast = 6.0f;
constexpr float lvhffreqlist[] = {57.0f, 63.0f, 69.0f, 79.0f, 85.0f};
constexpr float lvhffpfs = 28.0f;
constexpr float lvhflpfs = 43.0f;

// Both bands space their channels 6 MHz apart.
constexpr float channelwidth = 6.0f;

void report_uhf(float channel, line_writer write_line) {
  write_line(channel_before, channel, " is UHF");
  const float uhffrequency = uhf_frequency(channel);
  const float freqratio = uhf_frequency_ratio(uhffrequency);
  const float dipolefactor = 20.0f * log10_binary32(freqratio);
  const float uhffpfs = uhfbasefpfs - dipolefactor;
  const float uhflpfs = uhfbaselpfs - dipolefactor;
  write_line(frequency_before, uhffrequency, frequency_after);
  write_line(fpfs_before, uhffpfs, field_strength_after);
  write_line(lpfs_before, uhflpfs, field_strength_after);
}

void report_high_vhf(float channel, line_writer write_line) {
  write_line(channel_before, channel, " is High VHF");
  const float hvhffrequency = hvhfbasefrequency + ((channel - hvhffirst) * channelwidth);
  write_line(frequency_before, hvhffrequency, frequency_after);
  write_line(fpfs_before, hvhffpfs, field_strength_after);
  write_line(lpfs_before, hvhflpfs, field_strength_after);
}

void report_low_vhf(float channel, line_writer write_line) {
  write_line(channel_before, channel, " is Low VHF");
  // The nearest channel, halfway cases away from zero (2.5 is channel 3). The conversion
  // truncates the positive channel to its whole part, and the fraction is exact, since
  // channelwhole <= channel <= 2·channelwhole (Sterbenz): a fraction of one half is seen as
  // exactly that, and the next value below 2.5 is channel 2.
  const auto channelwhole = static_cast<unsigned>(channel);
  const float channelfraction = channel - static_cast<float>(channelwhole);
  const unsigned channelint = channelwhole + (channelfraction >= 0.5f ? 1u : 0u);
  const float lvhffrequency = lvhffreqlist[channelint - 2];
  write_line(frequency_before, lvhffrequency, frequency_after);
  write_line(fpfs_before, lvhffpfs, field_strength_after);
  write_line(lpfs_before, lvhflpfs, field_strength_after);
}

}  // namespace

float uhf_frequency(float channel) {
  return uhfbasefrequency + ((channel - uhffirst) * channelwidth);
}

float uhf_frequency_ratio(float uhffrequency) {
  return dipolereference / uhffrequency;
}

void report_band(float channel, line_writer write_line) {
  // A NaN fails every comparison and so lies in no band.
  if (channel >= uhffirst && channel <= uhflast) {
    report_uhf(channel, write_line);
  } else if (channel >= hvhffirst && channel <= hvhflast) {
    report_high_vhf(channel, write_line);
  } else if (channel >= lvhffirst && channel <= lvhflast) {
    report_low_vhf(channel, write_line);
  }
}
