// The frame of the exhaustive tests: the range of bit patterns from the command line, and
// a walk of it split across every core.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

struct BitPatternRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0xFFFFFFFFU;
};

// [FIRST LAST] in hexadecimal, every pattern without them; nothing, after a usage line on
// standard error, for any other arguments.
inline std::optional<BitPatternRange> bit_pattern_range(int argc, char** argv) {
  BitPatternRange range;
  if (argc == 3) {
    range.first = std::strtoull(argv[1], nullptr, 16);
    range.last = std::strtoull(argv[2], nullptr, 16);
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [FIRST LAST]\n", argv[0]);
    return std::nullopt;
  }
  return range;
}

struct WalkTiming {
  unsigned threads;
  long long seconds;
};

// Calls walk(first, last, threads, index, tally) on one thread per core, index 0 to
// threads - 1, each thread taking every threads-th pattern; the tally is shared.
template <typename Walk, typename Tally>
WalkTiming walk_on_every_core(const BitPatternRange& range, Walk walk, Tally& tally) {
  const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back(walk, range.first, range.last, threads, t, std::ref(tally));
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const auto elapsed = std::chrono::steady_clock::now() - started;
  return {threads, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()};
}
