// An independent oracle for small tables: exact integer binomials.
//
// With margins fixed, P_i = C(r1, i) C(n - r1, c1 - i) / C(n, c1). By
// Vandermonde's identity every numerator is at most the common denominator
// C(n, c1), which fits in 64 bits for n up to 62, so every probability, every
// tail and the two-tailed selection are exact rationals with one denominator.
#pragma once

#include <cstdint>
#include <vector>

namespace oracle {

inline std::uint64_t binomial(std::int64_t n, std::int64_t k) {
  if (k < 0 || k > n) {
    return 0;
  }
  k = (k > n - k) ? n - k : k;
  std::uint64_t c = 1;
  for (std::int64_t j = 1; j <= k; ++j) {
    c = c / static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(n - k + j) +
        c % static_cast<std::uint64_t>(j) * static_cast<std::uint64_t>(n - k + j) /
            static_cast<std::uint64_t>(j);
  }
  return c;
}

struct exact_results {
  long double point;
  long double lower;
  long double upper;
  long double two;  // tables whose exact probability does not exceed the observed one
};

inline exact_results exact_test(int a, int b, int c, int d) {
  const int r1 = a + b;
  const int c1 = a + c;
  const int n = a + b + c + d;
  const std::uint64_t denominator = binomial(n, c1);
  const auto numerator = [&](int i) { return binomial(r1, i) * binomial(n - r1, c1 - i); };
  const std::uint64_t observed = numerator(a);
  std::uint64_t lower = 0;
  std::uint64_t upper = 0;
  std::uint64_t two = 0;
  for (int i = 0; i <= c1; ++i) {
    const std::uint64_t x = numerator(i);
    lower += (i <= a) ? x : 0;
    upper += (i >= a) ? x : 0;
    two += (x <= observed) ? x : 0;
  }
  const auto ratio = [&](std::uint64_t x) {
    return static_cast<long double>(x) / static_cast<long double>(denominator);
  };
  return {ratio(observed), ratio(lower), ratio(upper), ratio(two)};
}

// Calls visit(a, b, c, d) for every table with grand total at most total.
template <typename Visit>
void for_each_table_up_to(int total, Visit visit) {
  for (int n = 0; n <= total; ++n) {
    for (int a = 0; a <= n; ++a) {
      for (int b = 0; a + b <= n; ++b) {
        for (int c = 0; a + b + c <= n; ++c) {
          visit(a, b, c, n - a - b - c);
        }
      }
    }
  }
}

}  // namespace oracle
