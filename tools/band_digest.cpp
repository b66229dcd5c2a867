// Walks single-precision channels in increasing bit-pattern order and prints a digest of
// what the program answers for them, so that builds for different processors can be
// compared over tens of millions of channels without moving gigabytes of text.
//
//   tvchan_band_digest MODE FIRST LAST [STRIDE]
//
// FIRST and LAST are channels (both included, neither negative), read as the program reads
// them; every STRIDE-th bit pattern from FIRST on is walked (1 by default). The modes:
//
//   band        the bytes of report_band's lines, built by the program's line builder;
//   log         the bits of log10_binary32 of each channel's UHF frequency ratio;
//   band-lines  the lines themselves, each after its channel and a tab;
//   log-lines   each channel, its ratio, the logarithm and its bits.
//
// The digests are one line per chunk of 65536 walked channels, "chunk FIRST COUNT HASH",
// then "total COUNT HASH". Two builds that disagree first disagree in a chunk; its lines,
// printed by the -lines mode over that chunk alone, name the channel.

#include <bit>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <variant>

#include "band_report.hpp"
#include "line_output.hpp"
#include "log10_binary32.hpp"
#include "number_text.hpp"

namespace {

constexpr std::uint64_t channels_per_chunk = 65536;

// FNV-1a, 64 bits: a byte at a time, so the digest is the same on every byte order.
constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325U;
constexpr std::uint64_t fnv_prime = 0x100000001b3U;

std::uint64_t fnv1a(std::uint64_t hash, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= fnv_prime;
  }
  return hash;
}

// The report's lines reach a plain function pointer, so what it writes to lives here.
std::uint64_t chunk_hash = fnv_offset_basis;
std::uint64_t total_hash = fnv_offset_basis;
float current_channel = 0.0f;

void hash_bytes(const char* bytes, std::size_t size) {
  chunk_hash = fnv1a(chunk_hash, bytes, size);
  total_hash = fnv1a(total_hash, bytes, size);
}

void print_value(float value) {
  char text[value_text_capacity];
  const char* end = format_value(value, text);
  std::fwrite(text, 1, static_cast<std::size_t>(end - text), stdout);
}

void hash_line(std::string_view before, float value, std::string_view after) {
  char line[line_capacity];
  const char* const end = build_line(before, value, after, line);
  hash_bytes(line, static_cast<std::size_t>(end - line));
}

void print_line(std::string_view before, float value, std::string_view after) {
  char line[line_capacity];
  const char* const end = build_line(before, value, after, line);
  print_value(current_channel);
  std::fputc('\t', stdout);
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), stdout);
}

// The frequency ratio of a UHF channel, by the report's own arithmetic.
float channel_frequency_ratio(float channel) {
  return uhf_frequency_ratio(uhf_frequency(channel));
}

void hash_logarithm(float channel) {
  const std::uint32_t bits =
      std::bit_cast<std::uint32_t>(log10_binary32(channel_frequency_ratio(channel)));
  // Least significant byte first, whatever the processor's byte order.
  const char bytes[] = {static_cast<char>(bits & 0xffU), static_cast<char>((bits >> 8) & 0xffU),
                        static_cast<char>((bits >> 16) & 0xffU), static_cast<char>(bits >> 24)};
  hash_bytes(bytes, sizeof bytes);
}

void print_logarithm(float channel) {
  const float ratio = channel_frequency_ratio(channel);
  const float logarithm = log10_binary32(ratio);
  print_value(channel);
  std::fputs("\tlog10(", stdout);
  print_value(ratio);
  std::fputs(") = ", stdout);
  print_value(logarithm);
  std::printf(" (0x%08" PRIx32 ")\n", std::bit_cast<std::uint32_t>(logarithm));
}

enum class walk_mode { band, log, band_lines, log_lines };

bool read_mode(std::string_view text, walk_mode& mode) {
  if (text == "band") {
    mode = walk_mode::band;
  } else if (text == "log") {
    mode = walk_mode::log;
  } else if (text == "band-lines") {
    mode = walk_mode::band_lines;
  } else if (text == "log-lines") {
    mode = walk_mode::log_lines;
  } else {
    return false;
  }
  return true;
}

// A channel as its bit pattern; bit patterns of non-negative floats increase with the value.
bool read_channel_bits(std::string_view text, std::uint32_t& bits) {
  const ParseResult result = parse_value(text);
  if (!std::holds_alternative<float>(result)) {
    return false;
  }
  bits = std::bit_cast<std::uint32_t>(std::get<float>(result));
  return bits < 0x7f800000U;
}

bool read_stride(std::string_view text, std::uint32_t& stride) {
  stride = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || stride > 0x7fffffffU / 10) {
      return false;
    }
    stride = stride * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return stride > 0;
}

void visit(walk_mode mode, float channel) {
  current_channel = channel;
  switch (mode) {
    case walk_mode::band:
      report_band(channel, hash_line);
      break;
    case walk_mode::log:
      hash_logarithm(channel);
      break;
    case walk_mode::band_lines:
      report_band(channel, print_line);
      break;
    case walk_mode::log_lines:
      print_logarithm(channel);
      break;
  }
}

void print_chunk(float first, std::uint64_t count) {
  std::fputs("chunk ", stdout);
  print_value(first);
  std::printf(" %" PRIu64 " %016" PRIx64 "\n", count, chunk_hash);
}

void walk(walk_mode mode, std::uint32_t first, std::uint32_t last, std::uint32_t stride) {
  const bool digest = mode == walk_mode::band || mode == walk_mode::log;
  std::uint64_t count = 0;
  std::uint64_t in_chunk = 0;
  float chunk_first = 0.0f;
  for (std::uint64_t bits = first; bits <= last; bits += stride) {
    const float channel = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (in_chunk == 0) {
      chunk_first = channel;
      chunk_hash = fnv_offset_basis;
    }
    visit(mode, channel);
    ++count;
    if (++in_chunk == channels_per_chunk) {
      if (digest) {
        print_chunk(chunk_first, in_chunk);
      }
      in_chunk = 0;
    }
  }
  if (digest) {
    if (in_chunk != 0) {
      print_chunk(chunk_first, in_chunk);
    }
    std::printf("total %" PRIu64 " %016" PRIx64 "\n", count, total_hash);
  }
}

}  // namespace

int main(int argc, char** argv) {
  walk_mode mode{};
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t stride = 1;
  if ((argc != 4 && argc != 5) || !read_mode(argv[1], mode) || !read_channel_bits(argv[2], first) ||
      !read_channel_bits(argv[3], last) || first > last ||
      (argc == 5 && !read_stride(argv[4], stride))) {
    std::fputs(
        "usage: tvchan_band_digest band|log|band-lines|log-lines FIRST LAST [STRIDE]\n"
        "  FIRST <= LAST, channels of zero or more\n",
        stderr);
    return 2;
  }
  walk(mode, first, last, stride);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
