// An independent oracle for small tables: exact integer binomials.
//
// With margins fixed, P_i = C(r1, i) C(n - r1, c1 - i) / C(n, c1). By
// Vandermonde's identity every numerator is at most the common denominator
// C(n, c1), which fits in 128 bits for n up to ORACLE_LIMIT, so every
// probability, every tail and the two-tailed selection are exact rationals
// with one denominator.
#pragma once

#include <cstdint>

namespace oracle {

__extension__ using exact_integer = unsigned __int128;

// The largest grand total whose binomials fit in exact_integer: C(130, 65)
// is below 2^127.
inline constexpr int ORACLE_LIMIT = 130;

template <typename Integer>
Integer binomial_in(std::int64_t n, std::int64_t k) {
  if (k < 0 || k > n) {
    return 0;
  }
  k = (k > n - k) ? n - k : k;
  Integer c = 1;
  for (std::int64_t j = 1; j <= k; ++j) {
    const std::int64_t factor_value = n - k + j;
    const auto factor = static_cast<Integer>(factor_value);
    const auto divisor = static_cast<Integer>(j);
    c = c / divisor * factor + c % divisor * factor / divisor;
  }
  return c;
}

// C(n, k) in 64 bits, exact for n up to 62.
inline std::uint64_t binomial(std::int64_t n, std::int64_t k) {
  return binomial_in<std::uint64_t>(n, k);
}

// C(r1, i) C(n - r1, c1 - i): P_i times C(n, c1).
inline exact_integer numerator(int r1, int c1, int n, int i) {
  return binomial_in<exact_integer>(r1, i) * binomial_in<exact_integer>(n - r1, c1 - i);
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
  const exact_integer denominator = binomial_in<exact_integer>(n, c1);
  const exact_integer observed = numerator(r1, c1, n, a);
  exact_integer lower = 0;
  exact_integer upper = 0;
  exact_integer two = 0;
  for (int i = 0; i <= c1; ++i) {
    const exact_integer x = numerator(r1, c1, n, i);
    lower += (i <= a) ? x : 0;
    upper += (i >= a) ? x : 0;
    two += (x <= observed) ? x : 0;
  }
  const auto ratio = [&](exact_integer x) {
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
