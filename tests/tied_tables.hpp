// Constructed tables whose probability ties exactly with a table of their
// family that is not their mirror image, far away in the first cell.
//
// (a, b, c, d) and (b - 1, a + 1, d - 2, c + 2) share their margins when
// b + d = a + c + 3, and their factorials differ by the factors (a + 1),
// b, (c + 1)(c + 2) and d (d - 1), so they tie exactly when
// b d (d - 1) = (a + 1)(c + 1)(c + 2). With the distance g = b - 1 - a and
// m = 2c + 3 - g this is a + 1 = ((m - g)^2 - 1) / (4m): m must divide
// g^2 - 1 = (g - 1)(g + 1), which a divisor search of two numbers near g finds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tied_tables {

struct tied_table {
  std::int64_t a, b, c, d;
  [[nodiscard]] std::int64_t partner() const { return b - 1; }  // the tied table's first cell
  [[nodiscard]] std::int64_t distance() const { return b - 1 - a; }
};

inline std::vector<std::int64_t> prime_factors(std::int64_t x) {
  std::vector<std::int64_t> factors;
  for (std::int64_t p = 2; p * p <= x; ++p) {
    while (x % p == 0) {
      factors.push_back(p);
      x /= p;
    }
  }
  if (x > 1) {
    factors.push_back(x);
  }
  return factors;
}

// Every divisor of the product of the factors.
inline std::vector<std::int64_t> divisors(const std::vector<std::int64_t>& factors) {
  std::vector<std::int64_t> found = {1};
  for (std::size_t k = 0; k < factors.size();) {
    std::size_t repeat = k;
    while (repeat < factors.size() && factors[repeat] == factors[k]) {
      ++repeat;
    }
    const std::size_t before = found.size();
    __extension__ using wide = unsigned __int128;
    for (std::size_t m = 0; m < before; ++m) {
      wide power = 1;
      for (std::size_t e = k; e < repeat; ++e) {
        power *= static_cast<wide>(factors[k]);
        const wide value = static_cast<wide>(found[m]) * power;
        if (value >> 62 != 0) {
          break;
        }
        found.push_back(static_cast<std::int64_t>(value));
      }
    }
    k = repeat;
  }
  return found;
}

// The constructed tables at exactly distance g with every count at most
// largest (2^31 - 1 for tables of four 32-bit counts).
inline std::vector<tied_table> tables_at_distance(std::int64_t g, std::int64_t largest) {
  std::vector<std::int64_t> factors = prime_factors(g - 1);
  for (const std::int64_t p : prime_factors(g + 1)) {
    factors.push_back(p);
  }
  std::sort(factors.begin(), factors.end());
  std::vector<tied_table> tables;
  __extension__ using wide = __int128;
  for (const std::int64_t m : divisors(factors)) {
    if (m <= g || (m + g) % 2 == 0) {
      continue;
    }
    const wide square = wide{m - g} * (m - g) - 1;
    if (square % (4 * wide{m}) != 0) {
      continue;
    }
    const auto a = static_cast<std::int64_t>(square / (4 * wide{m})) - 1;
    const std::int64_t c = (m - 3 + g) / 2;
    const tied_table t{a, a + g + 1, c, c + 2 - g};
    if (t.a >= 0 && t.d >= 2 && t.b <= largest && t.c <= largest && t.d <= largest) {
      tables.push_back(t);
    }
  }
  std::sort(tables.begin(), tables.end(),
            [](const tied_table& x, const tied_table& y) { return x.a < y.a; });
  return tables;
}

// The first constructed table at a distance of at least g.
inline tied_table first_table_from(std::int64_t g, std::int64_t largest) {
  for (;; ++g) {
    const std::vector<tied_table> found = tables_at_distance(g, largest);
    if (!found.empty()) {
      return found.front();
    }
  }
}

}  // namespace tied_tables
