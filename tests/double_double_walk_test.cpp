// The P-values anchored at the observed table (accurate/double_double_walk.hpp)
// against two independent references: their digits against exact rationals,
// and their values against sums over the whole support in MPFR at 256 bits,
// within the bound each value carries.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "accurate/double_double_walk.hpp"
#include "accurate/exact_rationals.hpp"
#include "accurate/refinement.hpp"
#include "random_tables.hpp"
#include "tied_tables.hpp"

namespace {

using quadrantial::p_value_kind;
using quadrantial::table_family;

constexpr p_value_kind ALL_KINDS[] = {p_value_kind::point,       p_value_kind::lower,
                                      p_value_kind::upper,       p_value_kind::two_tail,
                                      p_value_kind::mid_lower,   p_value_kind::mid_upper,
                                      p_value_kind::mid_two_tail};

struct table {
  std::int64_t a, b, c, d;
};

std::string text_of(const quadrantial::decimal_digits& d) {
  return std::string(d.digits, static_cast<std::size_t>(d.count)) + "e" +
         std::to_string(d.exponent);
}

std::string name_of(const table& t, p_value_kind kind) {
  return std::to_string(t.a) + " " + std::to_string(t.b) + " " + std::to_string(t.c) + " " +
         std::to_string(t.d) + " kind " + std::to_string(static_cast<int>(kind));
}

// The seven P-values of a family from every table of its support, in MPFR:
// the first table's probability from log-gamma values, every other one from
// the one before by the exact ratio. Tables within 2^-200 of P(a) count as
// tied with it: true ties are exact, and probabilities of these families that
// differ do so by far more.
class support_sums {
 public:
  static constexpr mpfr_prec_t PRECISION = 256;

  explicit support_sums(const table_family& f) {
    for (mpfr_t& v : values_) {
      mpfr_init2(v, PRECISION);
      mpfr_set_zero(v, 1);
    }
    mpfr_inits2(PRECISION, p_, observed_, tied_, scratch_, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_zero(tied_, 1);
    log_probability(f, f.observed, observed_);
    mpfr_exp(observed_, observed_, MPFR_RNDN);
    log_probability(f, f.support.first, p_);
    mpfr_exp(p_, p_, MPFR_RNDN);
    for (std::int64_t i = f.support.first;; ++i) {
      add_table(f, i);
      if (i == f.support.last) {
        break;
      }
      mpfr_mul_ui(p_, p_, static_cast<unsigned long>((f.r1 - i) * (f.c1 - i)), MPFR_RNDN);
      mpfr_div_ui(p_, p_, static_cast<unsigned long>(i + 1), MPFR_RNDN);
      mpfr_div_ui(p_, p_, static_cast<unsigned long>(i + 1 + f.shift), MPFR_RNDN);
    }
    const auto at = [this](p_value_kind kind) { return values_[static_cast<int>(kind)]; };
    mpfr_set(at(p_value_kind::point), observed_, MPFR_RNDN);
    mpfr_div_2ui(scratch_, observed_, 1, MPFR_RNDN);
    mpfr_sub(at(p_value_kind::mid_lower), at(p_value_kind::lower), scratch_, MPFR_RNDN);
    mpfr_sub(at(p_value_kind::mid_upper), at(p_value_kind::upper), scratch_, MPFR_RNDN);
    mpfr_div_2ui(scratch_, tied_, 1, MPFR_RNDN);
    mpfr_sub(at(p_value_kind::mid_two_tail), at(p_value_kind::two_tail), scratch_, MPFR_RNDN);
  }
  ~support_sums() {
    for (mpfr_t& v : values_) {
      mpfr_clear(v);
    }
    mpfr_clears(p_, observed_, tied_, scratch_, static_cast<mpfr_ptr>(nullptr));
  }
  support_sums(const support_sums&) = delete;
  support_sums& operator=(const support_sums&) = delete;

  [[nodiscard]] mpfr_srcptr value(p_value_kind kind) const {
    return values_[static_cast<int>(kind)];
  }

 private:
  void log_probability(const table_family& f, std::int64_t i, mpfr_ptr out) {
    const std::int64_t plus[] = {f.r1, f.n - f.r1, f.c1, f.n - f.c1};
    const std::int64_t minus[] = {f.n, i, f.r1 - i, f.c1 - i, i + f.shift};
    mpfr_set_zero(out, 1);
    for (const std::int64_t k : plus) {
      log_factorial(k, scratch_);
      mpfr_add(out, out, scratch_, MPFR_RNDN);
    }
    for (const std::int64_t k : minus) {
      log_factorial(k, scratch_);
      mpfr_sub(out, out, scratch_, MPFR_RNDN);
    }
  }
  static void log_factorial(std::int64_t k, mpfr_ptr out) {
    mpfr_set_ui(out, static_cast<unsigned long>(k + 1), MPFR_RNDN);
    mpfr_lngamma(out, out, MPFR_RNDN);
  }

  void add_table(const table_family& f, std::int64_t i) {
    if (i <= f.observed) {
      mpfr_add(values_[static_cast<int>(p_value_kind::lower)],
               values_[static_cast<int>(p_value_kind::lower)], p_, MPFR_RNDN);
    }
    if (i >= f.observed) {
      mpfr_add(values_[static_cast<int>(p_value_kind::upper)],
               values_[static_cast<int>(p_value_kind::upper)], p_, MPFR_RNDN);
    }
    // |P(i) / P(a) - 1| against 2^-200.
    mpfr_div(scratch_, p_, observed_, MPFR_RNDN);
    mpfr_sub_ui(scratch_, scratch_, 1, MPFR_RNDN);
    const bool tied = mpfr_zero_p(scratch_) || mpfr_get_exp(scratch_) < -200;
    if (tied || mpfr_sgn(scratch_) < 0) {
      mpfr_add(values_[static_cast<int>(p_value_kind::two_tail)],
               values_[static_cast<int>(p_value_kind::two_tail)], p_, MPFR_RNDN);
    }
    if (tied) {
      mpfr_add(tied_, tied_, p_, MPFR_RNDN);
    }
  }

  mpfr_t values_[7];
  mpfr_t p_, observed_, tied_, scratch_;
};

// |v - exact| / exact for the anchored value v.
double relative_distance(const quadrantial::bounded_value& v, mpfr_srcptr exact) {
  mpfr_t x;
  mpfr_init2(x, support_sums::PRECISION);
  mpfr_set_d(x, v.mantissa.hi, MPFR_RNDN);
  mpfr_add_d(x, x, v.mantissa.lo, MPFR_RNDN);
  mpfr_mul_2si(x, x, static_cast<long>(v.exponent), MPFR_RNDN);
  mpfr_sub(x, x, exact, MPFR_RNDN);
  mpfr_div(x, x, exact, MPFR_RNDN);
  const double distance = std::abs(mpfr_get_d(x, MPFR_RNDN));
  mpfr_clear(x);
  return distance;
}

// The first table of the tied pair and its partner, symmetric margins (every
// table ties with its mirror image), peaks as probable as the next table
// (20 35 36 59: the ratio from 20 to 21 is 1) with a at either, tables at
// and next to the peak,
// supports of one or two tables, and far tails, some far below the double
// range, up to grand totals of 10^7 (supports up to about 10^5).
std::vector<table> bound_tables() {
  const tied_tables::tied_table tie = tied_tables::first_table_from(2000, 1 << 30);
  std::vector<table> tables = {
      {tie.a, tie.b, tie.c, tie.d},
      {tie.partner(), tie.a + tie.b - tie.partner(), tie.a + tie.c - tie.partner(),
       tie.d - tie.a + tie.partner()},
      {10, 40, 40, 10},
      {24000, 26000, 26000, 24000},
      {25000, 25000, 25000, 25000},
      {20, 35, 36, 59},
      {21, 34, 35, 60},
      {1, 2, 2, 1},
      {2, 1, 1, 2},
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {1, 0, 0, 1},
      {0, 5, 0, 9},
      {11, 706, 886, 69},
      {3000, 97000, 97000, 9803000},
      {1000, 99000, 99000, 9801000},
      {1200, 98800, 98800, 9801200},
      {0, 100000, 100000, 9800000},
      {40000, 10000, 10000, 40000},
      {5, 3, 4, 67108900},
      {3, 40000, 30000, 9000000},
  };
  return tables;
}

// Seeded random tables of grand totals up to 10^5 (mostly far tails), their
// supports short enough for the sums.
std::vector<table> random_bound_tables() {
  std::mt19937_64 random(53);
  std::vector<table> tables;
  for (const std::int64_t largest : {30, 3000, 100000}) {
    for (int sample = 0; sample < 12; ++sample) {
      const auto cells = quadrantial::split_uniformly(random, largest);
      tables.push_back({cells[0], cells[1], cells[2], cells[3]});
    }
  }
  return tables;
}

TEST(AnchoredPValues, WithinTheirBoundOfTheSupportSums) {
  std::vector<table> tables = bound_tables();
  for (const table& t : random_bound_tables()) {
    tables.push_back(t);
  }
  for (const table& t : tables) {
    const table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
    const support_sums exact(f);
    for (const p_value_kind kind : ALL_KINDS) {
      quadrantial::bounded_value v;
      ASSERT_TRUE(quadrantial::anchored_p_value(f, kind, v)) << name_of(t, kind);
      // Tight enough to settle 17 digits nearly always: ln k! up to 1.5e8.
      EXPECT_LT(v.relative_error, 1e-19) << name_of(t, kind);
      // The sums' own error, from ln n! up to 2^28 at 256 bits, stays below 1e-60.
      EXPECT_LE(relative_distance(v, exact.value(kind)), v.relative_error + 1e-60)
          << name_of(t, kind);
    }
  }
}

// Seeded random tables of grand totals up to 300, and the structured ones
// above where the exact rationals stay quick: every kind at every precision.
TEST(AnchoredDecimalDigits, AgreeWithExactRationals) {
  std::mt19937_64 random(47);
  std::vector<table> tables;
  for (const table& t : bound_tables()) {
    if (t.a + t.b + t.c + t.d <= 2000) {
      tables.push_back(t);
    }
  }
  for (int sample = 0; sample < 60; ++sample) {
    const auto cells = quadrantial::split_uniformly(random, 1 + sample * 5);
    tables.push_back({cells[0], cells[1], cells[2], cells[3]});
  }
  int answered = 0;
  int asked = 0;
  for (const table& t : tables) {
    const table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
    for (const p_value_kind kind : ALL_KINDS) {
      for (int digits = 1; digits <= quadrantial::MAX_DIGITS; ++digits) {
        quadrantial::decimal_digits d;
        ++asked;
        if (quadrantial::anchored_decimal_digits(f, kind, digits, d)) {
          ++answered;
          ASSERT_EQ(text_of(d),
                    text_of(quadrantial::exact_rational_decimal_digits(f, kind, digits)))
              << name_of(t, kind) << " digits " << digits;
        }
      }
    }
  }
  EXPECT_GT(answered, asked * 99 / 100);
}

// Where the tables that carry a value are too many to walk, the anchored way
// declines, and the digits still come from the refinement.
TEST(AnchoredPValues, DeclineFamiliesTooWideToWalk) {
  const table t{1000000000, 1000000000, 1000000000, 1000000000};
  const table_family f = quadrantial::family_of(t.a, t.b, t.c, t.d);
  quadrantial::bounded_value v;
  EXPECT_FALSE(quadrantial::anchored_p_value(f, p_value_kind::two_tail, v));
  quadrantial::decimal_digits d;
  EXPECT_FALSE(quadrantial::anchored_decimal_digits(f, p_value_kind::upper, 17, d));
}

}  // namespace
