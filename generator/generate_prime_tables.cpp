// Writes the engine's constant tables as C++ source.
//
// Every table is derived from its definition and checked a second way before
// anything is written; the generator fails loudly rather than emit a wrong
// slot. The natural logarithms are computed in double-double arithmetic, so
// the nearest double to ln p is decided without trusting the host's log, and
// every build on every machine carries the same bits.

#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "prime_tables.hpp"

namespace {

using quadrantial::EXPONENT_TABLE_SIZE;
using quadrantial::LOG_CENTER_COUNT;
using quadrantial::LOG_FACTORIAL_TABLE_SIZE;
using quadrantial::PRIME_COUNT;
using quadrantial::PRIME_LIMIT;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "generate_prime_tables: " << what << '\n';
  std::exit(1);
}

void require(bool condition, const std::string& what) {
  if (!condition) {
    fail(what);
  }
}

std::vector<std::int32_t> sieve_primes() {
  std::vector<bool> composite(PRIME_LIMIT, false);
  std::vector<std::int32_t> primes;
  for (std::int32_t n = 2; n < PRIME_LIMIT; ++n) {
    if (composite[static_cast<std::size_t>(n)]) {
      continue;
    }
    primes.push_back(n);
    for (std::int64_t m = std::int64_t{n} * n; m < PRIME_LIMIT; m += n) {
      composite[static_cast<std::size_t>(m)] = true;
    }
  }
  return primes;
}

bool is_prime_by_trial_division(std::int32_t n) {
  if (n < 2) {
    return false;
  }
  for (std::int32_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) {
      return false;
    }
  }
  return true;
}

// Exponent of p in (m p)!: m + floor(m / p) + floor(m / p^2) + ...
std::int32_t legendre_exponent(std::int32_t m, std::int32_t p) {
  std::int32_t e = 0;
  for (std::int32_t q = m; q > 0; q /= p) {
    e += q;
  }
  return e;
}

std::int32_t multiplicity(std::int32_t m, std::int32_t p) {
  std::int32_t e = 0;
  while (m % p == 0) {
    m /= p;
    ++e;
  }
  return e;
}

// ---- double-double arithmetic (about 104 significant bits) ----

struct double_double {
  double hi;
  double lo;
};

double_double quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

double_double two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

double_double two_product(double a, double b) {
  const double p = a * b;
  return {p, std::fma(a, b, -p)};
}

double_double operator+(double_double x, double_double y) {
  double_double s = two_sum(x.hi, y.hi);
  const double_double t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

double_double operator*(double_double x, double_double y) {
  double_double p = two_product(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return quick_two_sum(p.hi, p.lo);
}

double_double operator-(double_double x) { return {-x.hi, -x.lo}; }

double_double operator/(double_double x, double_double y) {
  const double q1 = x.hi / y.hi;
  const double_double r1 = x + -(y * double_double{q1, 0.0});
  const double q2 = r1.hi / y.hi;
  const double_double r2 = r1 + -(y * double_double{q2, 0.0});
  const double q3 = r2.hi / y.hi;
  return quick_two_sum(q1, q2) + double_double{q3, 0.0};
}

// ln(x) = 2 atanh(t) with t = (x - 1) / (x + 1); x is a double near 1.
double_double log_near_one(double x) {
  const double_double t = double_double{x - 1.0, 0.0} / double_double{x + 1.0, 0.0};
  const double_double t2 = t * t;
  double_double power = t;
  double_double sum{0.0, 0.0};
  for (int k = 0; k < 60; ++k) {
    sum = sum + power / double_double{2.0 * k + 1.0, 0.0};
    power = power * t2;
  }
  return sum + sum;
}

const double_double& log_two() {
  static const double_double value = log_near_one(2.0);  // t = 1/3
  return value;
}

// ln p = k ln 2 + ln(p / 2^k), with p / 2^k in [0.75, 1.5).
double_double log_of(std::int32_t p) {
  int k = 0;
  double x = static_cast<double>(p);
  while (x >= 1.5) {
    x /= 2.0;
    ++k;
  }
  return log_two() * double_double{static_cast<double>(k), 0.0} + log_near_one(x);
}

// The double nearest to ln p, after checking that the double-double value is
// far enough from a rounding boundary for its error not to matter.
double nearest_double_log(std::int32_t p) {
  const double_double v = log_of(p);
  const double up = std::nextafter(v.hi, INFINITY) - v.hi;
  const double down = v.hi - std::nextafter(v.hi, -INFINITY);
  const double error_bound = std::ldexp(std::fabs(v.hi), -96);
  require(v.lo < up / 2 - error_bound && v.lo > -down / 2 + error_bound,
          "ln " + std::to_string(p) + " lies too close to a rounding boundary");
  const double host = static_cast<double>(std::log(static_cast<long double>(p)));
  require(std::fabs(host - v.hi) <= up,
          "ln " + std::to_string(p) + " disagrees with the long double logarithm");
  return v.hi;
}

// ---- double-double constants, from 256-bit MPFR values ----
//
// Each is the pair (hi, lo) with hi the double nearest to the value and lo
// the double nearest to the rest, so hi + lo carries about 107 bits.

constexpr mpfr_prec_t WIDE_PRECISION = 256;

struct mpfr_value {
  mpfr_t x;
  mpfr_value() { mpfr_init2(x, WIDE_PRECISION); }
  ~mpfr_value() { mpfr_clear(x); }
  mpfr_value(const mpfr_value&) = delete;
  mpfr_value& operator=(const mpfr_value&) = delete;
};

double_double split_into_double_double(const mpfr_value& v) {
  mpfr_value rest;
  const double hi = mpfr_get_d(v.x, MPFR_RNDN);
  mpfr_sub_d(rest.x, v.x, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(rest.x, MPFR_RNDN);
  require(std::fabs(lo) <= std::ldexp(std::fabs(hi), -53), "double-double split is not normal");
  return {hi, lo};
}

// ln k! for k = 0 ... LOG_FACTORIAL_TABLE_SIZE - 1.
std::vector<double_double> log_factorials() {
  std::vector<double_double> values;
  mpfr_value v;
  mpfr_value sum;
  mpfr_set_ui(sum.x, 0, MPFR_RNDN);
  for (std::int32_t k = 0; k < LOG_FACTORIAL_TABLE_SIZE; ++k) {
    if (k >= 2) {
      mpfr_log_ui(v.x, static_cast<unsigned long>(k), MPFR_RNDN);
      mpfr_add(sum.x, sum.x, v.x, MPFR_RNDN);
    }
    values.push_back(split_into_double_double(sum));
  }
  // The running sum must agree with MPFR's own log-gamma at the far end.
  mpfr_set_ui(v.x, static_cast<unsigned long>(LOG_FACTORIAL_TABLE_SIZE), MPFR_RNDN);
  mpfr_lngamma(v.x, v.x, MPFR_RNDN);
  mpfr_sub(v.x, v.x, sum.x, MPFR_RNDN);
  require(mpfr_cmp_d(v.x, 1e-60) < 0 && mpfr_cmp_d(v.x, -1e-60) > 0,
          "the log-factorial sum disagrees with lngamma");
  return values;
}

// ln(1 + j / (LOG_CENTER_COUNT - 1)) for j = 0 ... LOG_CENTER_COUNT - 1.
std::vector<double_double> log_centers() {
  std::vector<double_double> values;
  mpfr_value v;
  for (std::int32_t j = 0; j < LOG_CENTER_COUNT; ++j) {
    mpfr_set_si(v.x, j, MPFR_RNDN);
    mpfr_div_si(v.x, v.x, LOG_CENTER_COUNT - 1, MPFR_RNDN);
    mpfr_log1p(v.x, v.x, MPFR_RNDN);
    values.push_back(split_into_double_double(v));
  }
  return values;
}

// ln 2 and (1/2) ln(2 pi).
std::vector<double_double> log_constants() {
  mpfr_value v;
  std::vector<double_double> values;
  mpfr_const_log2(v.x, MPFR_RNDN);
  values.push_back(split_into_double_double(v));
  mpfr_const_pi(v.x, MPFR_RNDN);
  mpfr_mul_ui(v.x, v.x, 2, MPFR_RNDN);
  mpfr_log(v.x, v.x, MPFR_RNDN);
  mpfr_div_ui(v.x, v.x, 2, MPFR_RNDN);
  values.push_back(split_into_double_double(v));
  return values;
}

// The rest ln p - prime_logs[i] of each prime's logarithm.
std::vector<double> prime_log_tails(const std::vector<std::int32_t>& primes,
                                    const std::vector<double>& logs) {
  std::vector<double> tails;
  mpfr_value v;
  for (std::size_t i = 0; i < primes.size(); ++i) {
    mpfr_log_ui(v.x, static_cast<unsigned long>(primes[i]), MPFR_RNDN);
    const double_double pair = split_into_double_double(v);
    require(pair.hi == logs[i],
            "MPFR and double-double disagree on ln " + std::to_string(primes[i]));
    tails.push_back(pair.lo);
  }
  return tails;
}

// ---- the tables ----

struct tables {
  std::vector<std::int32_t> primes;
  std::vector<std::int32_t> offsets;
  std::vector<std::int32_t> exponents;
  std::vector<double> logs;
  std::vector<std::uint16_t> smallest_factor;
  std::vector<std::uint32_t> smallest_prime_power;
  std::vector<double> log_tails;
  std::vector<double_double> log_factorials;
  std::vector<double_double> log_centers;
  std::vector<double_double> log_constants;
};

tables build_tables() {
  tables t;
  t.primes = sieve_primes();
  require(static_cast<std::int32_t>(t.primes.size()) == PRIME_COUNT, "prime count is not 9592");
  require(t.primes.front() == 2 && t.primes.back() == 99991, "first or last prime is wrong");
  for (const std::int32_t p : t.primes) {
    require(is_prime_by_trial_division(p), std::to_string(p) + " is not prime");
  }

  std::int32_t offset = 0;
  for (const std::int32_t p : t.primes) {
    t.offsets.push_back(offset);
    std::int32_t running = 0;  // exponent of p in ((m - 1) p)!, grown one block at a time
    for (std::int32_t m = 1; m <= PRIME_LIMIT / p; ++m) {
      running += 1 + multiplicity(m, p);
      const std::int32_t slot = (std::int64_t{m} * p < PRIME_LIMIT) ? legendre_exponent(m, p) : 0;
      require(slot == 0 || slot == running,
              "Legendre's formula disagrees for p = " + std::to_string(p));
      t.exponents.push_back(slot);
    }
    offset += PRIME_LIMIT / p;
  }
  require(offset == EXPONENT_TABLE_SIZE, "exponent table size is not 266400");
  require(t.offsets[1] == 50000 && t.offsets[2] == 83333 && t.offsets[3] == 103333,
          "exponent offsets of 3, 5 or 7 are wrong");
  std::int32_t zero_slots = 0;
  for (const std::int32_t e : t.exponents) {
    zero_slots += (e == 0) ? 1 : 0;
  }
  require(zero_slots == 2, "the exponent table must hold exactly two zero slots");

  for (const std::int32_t p : t.primes) {
    t.logs.push_back(nearest_double_log(p));
  }

  // Index (into the prime table) of the smallest prime factor of each n >= 2.
  t.smallest_factor.assign(PRIME_LIMIT, 0);
  std::vector<bool> assigned(PRIME_LIMIT, false);
  for (std::size_t i = 0; i < t.primes.size(); ++i) {
    const std::int32_t p = t.primes[i];
    for (std::int32_t m = p; m < PRIME_LIMIT; m += p) {
      if (!assigned[static_cast<std::size_t>(m)]) {
        assigned[static_cast<std::size_t>(m)] = true;
        t.smallest_factor[static_cast<std::size_t>(m)] = static_cast<std::uint16_t>(i);
      }
    }
  }
  for (std::int32_t m = 2; m < PRIME_LIMIT; ++m) {
    const std::int32_t p = t.primes[t.smallest_factor[static_cast<std::size_t>(m)]];
    require(m % p == 0 && (p == m || p * p <= m), "smallest factor of " + std::to_string(m));
  }
  // For each m >= 2 with smallest prime p^e || m: (m / p^e) << 5 | e, so that
  // factorising needs no division.
  t.smallest_prime_power.assign(PRIME_LIMIT, 0);
  for (std::int32_t m = 2; m < PRIME_LIMIT; ++m) {
    const std::int32_t p = t.primes[t.smallest_factor[static_cast<std::size_t>(m)]];
    std::int32_t rest = m;
    std::uint32_t e = 0;
    while (rest % p == 0) {
      rest /= p;
      ++e;
    }
    require(e < 32, "smallest prime power of " + std::to_string(m));
    t.smallest_prime_power[static_cast<std::size_t>(m)] =
        (static_cast<std::uint32_t>(rest) << 5) | e;
  }
  t.log_tails = prime_log_tails(t.primes, t.logs);
  t.log_factorials = log_factorials();
  t.log_centers = log_centers();
  t.log_constants = log_constants();
  return t;
}

std::string hex_double(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%a", x);
  require(std::strtod(buffer, nullptr) == x, "hexadecimal literal does not read back");
  return buffer;
}

template <typename T, typename Format>
void write_array(std::ostream& out, const char* declaration, const std::vector<T>& values,
                 Format format) {
  out << declaration << " = {";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out << (i % 12 == 0 ? "\n    " : " ") << format(values[i]) << ',';
  }
  out << "\n};\n\n";
}

void write_source(std::ostream& out, const tables& t) {
  const auto integer = [](auto v) { return std::to_string(v); };
  out << "// Generated by generate_prime_tables. Do not edit.\n"
         "#include \"prime_tables.hpp\"\n\n"
         "namespace quadrantial {\n\n";
  write_array(out, "const std::int32_t prime_table[PRIME_COUNT]", t.primes, integer);
  write_array(out, "const std::int32_t exponent_offsets[PRIME_COUNT]", t.offsets, integer);
  write_array(out, "const std::int32_t exponent_table[EXPONENT_TABLE_SIZE]", t.exponents, integer);
  write_array(out, "const double prime_logs[PRIME_COUNT]", t.logs, hex_double);
  write_array(out, "const std::uint16_t smallest_factor_index[PRIME_LIMIT]", t.smallest_factor,
              integer);
  write_array(out, "const std::uint32_t smallest_prime_power[PRIME_LIMIT]", t.smallest_prime_power,
              integer);
  const auto pair = [](const double_double& v) {
    std::string text(1, '{');
    text += hex_double(v.hi);
    text += ", ";
    text += hex_double(v.lo);
    text += '}';
    return text;
  };
  write_array(out, "const double prime_log_tails[PRIME_COUNT]", t.log_tails, hex_double);
  write_array(out, "const double_pair log_factorial_table[LOG_FACTORIAL_TABLE_SIZE]",
              t.log_factorials, pair);
  write_array(out, "const double_pair log_center_table[LOG_CENTER_COUNT]", t.log_centers, pair);
  write_array(out, "const double_pair log_constant_table[2]", t.log_constants, pair);
  out << "}  // namespace quadrantial\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fail("usage: generate_prime_tables OUTPUT.cpp");
  }
  const tables t = build_tables();
  std::ostringstream source;
  write_source(source, t);
  std::ofstream file(argv[1], std::ios::binary);
  file << source.str();
  file.close();
  require(static_cast<bool>(file), std::string("cannot write ") + argv[1]);
  return 0;
}
