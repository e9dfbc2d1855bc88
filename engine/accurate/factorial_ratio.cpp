// The runs of a quotient of factorials, and its exact test against 1.
//
// Every integer t of the runs lies below 2^34, so it has at most one prime
// factor above sqrt(t), with exponent 1. The exponent of a prime p in the
// quotient is the sum over the runs of weight times the exponent of p in the
// run's product:
//  - for p up to the square root of the largest integer (a few thousand
//    primes), Legendre's formula gives that exponent in a few divisions;
//  - a larger prime q divides an integer of a run at most once, so its
//    exponent in a run is the number of its multiples there, two divisions.
// Such a q has a non-zero exponent only if it divides some integer of a run,
// where it is what remains once the small primes are divided out. So the
// quotient is 1 exactly when the small primes cancel and so does the prime
// left over in every integer of every run: a segmented sieve finds those.
#include "accurate/factorial_ratio.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace quadrantial {

namespace {

using cells = std::array<std::int64_t, 4>;

cells cell_values(const table_family& f, std::int64_t i) {
  const table_cells t = cells_of(f, i);
  return {t.a, t.b, t.c, t.d};
}

int count_at_least(const cells& x, std::int64_t t) {
  return static_cast<int>(
      std::count_if(x.begin(), x.end(), [t](std::int64_t v) { return v >= t; }));
}

// The primes below the square root of 2^34.
constexpr std::int64_t SMALL_PRIME_LIMIT = std::int64_t{1} << 17;
// Integers sieved at a time: 256 KiB of remainders.
constexpr std::int64_t SIEVE_BLOCK = std::int64_t{1} << 15;

const std::vector<std::int64_t>& small_primes() {
  static const std::vector<std::int64_t> primes = [] {
    std::vector<bool> composite(static_cast<std::size_t>(SMALL_PRIME_LIMIT), false);
    std::vector<std::int64_t> found;
    for (std::int64_t p = 2; p < SMALL_PRIME_LIMIT; ++p) {
      if (composite[static_cast<std::size_t>(p)]) {
        continue;
      }
      found.push_back(p);
      for (std::int64_t m = p * p; m < SMALL_PRIME_LIMIT; m += p) {
        composite[static_cast<std::size_t>(m)] = true;
      }
    }
    return found;
  }();
  return primes;
}

// The exponent of p in k! (Legendre).
std::int64_t exponent_in_factorial(std::int64_t k, std::int64_t p) {
  std::int64_t e = 0;
  for (std::int64_t q = k / p; q > 0; q /= p) {
    e += q;
  }
  return e;
}

std::int64_t exponent_in_run(const factor_run& r, std::int64_t p) {
  return exponent_in_factorial(r.last, p) - exponent_in_factorial(r.first - 1, p);
}

std::int64_t integer_square_root(std::int64_t x) {
  auto s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
  while (s * s > x) {
    --s;
  }
  while ((s + 1) * (s + 1) <= x) {
    ++s;
  }
  return s;
}

struct ratio_runs {
  const factorial_ratio& ratio;
  [[nodiscard]] const factor_run* begin() const { return ratio.runs.data(); }
  [[nodiscard]] const factor_run* end() const { return ratio.runs.data() + ratio.count; }
};

// The exponent in the quotient of a prime whose square exceeds every integer
// of the runs.
std::int64_t exponent_of_large_prime(const factorial_ratio& ratio, std::int64_t q) {
  std::int64_t e = 0;
  for (const factor_run& r : ratio_runs{ratio}) {
    e += r.weight * (r.last / q - (r.first - 1) / q);
  }
  return e;
}

bool small_primes_cancel(const factorial_ratio& ratio, std::int64_t limit) {
  for (const std::int64_t p : small_primes()) {
    if (p > limit) {
      break;
    }
    std::int64_t e = 0;
    for (const factor_run& r : ratio_runs{ratio}) {
      e += r.weight * exponent_in_run(r, p);
    }
    if (e != 0) {
      return false;
    }
  }
  return true;
}

// Whether the large prime of every integer of first ... last (inside a run of
// ratio) cancels in the quotient. remainders has room for SIEVE_BLOCK values.
bool large_primes_cancel_in_block(const factorial_ratio& ratio, std::int64_t first,
                                  std::int64_t last, std::int64_t limit,
                                  std::vector<std::int64_t>& remainders) {
  const auto count = static_cast<std::size_t>(last - first + 1);
  for (std::size_t k = 0; k < count; ++k) {
    remainders[k] = first + static_cast<std::int64_t>(k);
  }
  for (const std::int64_t p : small_primes()) {
    if (p > limit) {
      break;
    }
    for (std::int64_t m = (first + p - 1) / p * p; m <= last; m += p) {
      std::int64_t& value = remainders[static_cast<std::size_t>(m - first)];
      do {
        value /= p;
      } while (value % p == 0);
    }
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (remainders[k] > 1 && exponent_of_large_prime(ratio, remainders[k]) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace

factorial_ratio ratio_of_tables(const table_family& f, std::int64_t i, std::int64_t j) {
  const cells x = cell_values(f, i);
  const cells y = cell_values(f, j);
  std::array<std::int64_t, 8> bounds{};
  std::copy(x.begin(), x.end(), bounds.begin());
  std::copy(y.begin(), y.end(), bounds.begin() + 4);
  std::sort(bounds.begin(), bounds.end());
  factorial_ratio ratio;
  std::int64_t previous = 1;  // the integers up to 1 contribute nothing
  for (const std::int64_t bound : bounds) {
    if (bound <= previous) {
      continue;
    }
    const int weight = count_at_least(y, bound) - count_at_least(x, bound);
    if (weight != 0) {
      const factor_run run{previous + 1, bound, weight};
      ratio.runs[ratio.count++] = run;
      ratio.factors += std::abs(weight) * run.length();
    }
    previous = bound;
  }
  return ratio;
}

bool ratio_is_one(const factorial_ratio& ratio) {
  std::int64_t largest = 1;
  for (const factor_run& r : ratio_runs{ratio}) {
    largest = std::max(largest, r.last);
  }
  const std::int64_t limit = integer_square_root(largest);
  if (!small_primes_cancel(ratio, limit)) {
    return false;
  }
  std::vector<std::int64_t> remainders(static_cast<std::size_t>(SIEVE_BLOCK));
  for (const factor_run& r : ratio_runs{ratio}) {
    for (std::int64_t first = r.first; first <= r.last; first += SIEVE_BLOCK) {
      const std::int64_t last = std::min(r.last, first + SIEVE_BLOCK - 1);
      if (!large_primes_cancel_in_block(ratio, first, last, limit, remainders)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace quadrantial
