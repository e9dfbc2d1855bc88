// Seeded random tables for the tests: a grand total split into four counts
// at three cuts drawn uniformly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

namespace quadrantial {

// The counts a, b, c, d of a table of grand total n, its three cuts uniform
// in 0 ... n.
inline std::array<std::int64_t, 4> split_uniformly(std::mt19937_64& random, std::int64_t n) {
  std::array<std::int64_t, 3> cuts{};
  for (std::int64_t& cut : cuts) {
    cut = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 1));
  }
  std::sort(cuts.begin(), cuts.end());
  return {cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], n - cuts[2]};
}

}  // namespace quadrantial
