// P-values against a hypothesised odds ratio psi0 != 1, against exact
// rationals: the noncentral weights C(r1, t) C(n - r1, c1 - t) psi0^t with
// psi0 taken as the exact dyadic rational its double is, the two-tailed
// selection and its ties decided by exact comparisons.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "accurate/big_numbers.hpp"
#include "quadrantial/fisher.hpp"

namespace {

using quadrantial::fisher_request;
using quadrantial::fisher_result;
using quadrantial::fisher_test;
using quadrantial::wide_probability;

using quadrantial::big_float;
using quadrantial::big_integer;
using quadrantial::big_rational;

// Checks fisher_test under a null odds ratio against a separate calculation in GMP rationals.
// find_exact_values weighs every table that shares the observed margins and reduces the weights to
// seven P-values; expect_exact pairs them with the engine's results, and within_bound judges each
// difference without rounding. Further tests compare written digits, the results at ratio 1 and
// the refusal of unusable ratios. The order of the seven values is shared by this array,
// computed_values, NAMES and the cast to p_value_kind, so these must change together.
struct exact_p_values {
  std::array<big_rational, 7> values;  // as fisher_result orders them
  int ties = 0;                        // tables as probable as the observed one
};

// The seven values into p, which starts out zero.
void find_exact_values(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d, double psi0,
                       exact_p_values& p) {
  const std::int64_t r1 = a + b;
  const std::int64_t c1 = a + c;
  const std::int64_t n = a + b + c + d;
  // The first cell t fixes the whole table once the margins are given, and these limits keep all
  // four cells from going negative. For 3 1 1 3, r1 = c1 = 4 and n = 8, so t runs from max(0, 4 -
  // 4) = 0 to 4.
  const std::int64_t first = std::max<std::int64_t>(0, c1 - (n - r1));
  const std::int64_t last = std::min(r1, c1);
  big_rational psi;
  mpq_set_d(psi.get(), psi0);
  std::vector<big_rational> weight(static_cast<std::size_t>(last - first + 1));
  big_integer x;
  big_integer y;
  big_rational power;
  for (std::int64_t t = first; t <= last; ++t) {
    big_rational& w = weight[static_cast<std::size_t>(t - first)];
    mpz_bin_uiui(x.get(), static_cast<unsigned long>(r1), static_cast<unsigned long>(t));
    mpz_bin_uiui(y.get(), static_cast<unsigned long>(n - r1), static_cast<unsigned long>(c1 - t));
    mpz_mul(x.get(), x.get(), y.get());
    mpq_set_z(w.get(), x.get());
    mpq_set_ui(power.get(), 1, 1);
    // The power is built by exact multiplication, and t = 0 leaves it at 1. For 3 1 1 3 at psi0 =
    // 2 the weights are 1, 32, 144, 128 and 16, with the total 321.
    for (std::int64_t k = 0; k < t; ++k) {
      mpq_mul(power.get(), power.get(), psi.get());
    }
    mpq_mul(w.get(), w.get(), power.get());
  }
  const big_rational& observed = weight[static_cast<std::size_t>(a - first)];
  big_rational total, below, above, lighter, equal;
  for (std::int64_t t = first; t <= last; ++t) {
    const big_rational& w = weight[static_cast<std::size_t>(t - first)];
    mpq_add(total.get(), total.get(), w.get());
    // Both sides leave out the observed table, so that its weight can be added later in full or by
    // half. In the example, below is 1 + 32 + 144 = 177 and above is 16.
    if (t < a) {
      mpq_add(below.get(), below.get(), w.get());
    }
    if (t > a) {
      mpq_add(above.get(), above.get(), w.get());
    }
    // The observed table is also compared with itself, so equal is never zero and ties is at least
    // 1. In the example, lighter is 1 + 32 + 16 = 49 and equal is 128.
    const int order = mpq_cmp(w.get(), observed.get());
    if (order < 0) {
      mpq_add(lighter.get(), lighter.get(), w.get());
    } else if (order == 0) {
      mpq_add(equal.get(), equal.get(), w.get());
      ++p.ties;
    }
  }
  // The mid values count half of the observed weight, and the two-tailed one half of the whole
  // tied group. In the example, mid_lower is (177 + 64) / 321 and mid_two_tail is (49 + 64) / 321.
  big_rational half_observed;
  mpq_div_2exp(half_observed.get(), observed.get(), 1);
  big_rational half_equal;
  mpq_div_2exp(half_equal.get(), equal.get(), 1);
  auto set = [&](std::size_t k, const big_rational& value, const big_rational* plus) {
    mpq_ptr v = p.values[k].get();
    if (plus != nullptr) {
      mpq_add(v, value.get(), plus->get());
    } else {
      mpq_set(v, value.get());
    }
    // The weights are divided by their sum only here, after the addition. With psi0 above zero
    // every weight in the range is positive, so total cannot be zero.
    mpq_div(v, v, total.get());
  };
  set(0, observed, nullptr);
  set(1, below, &observed);
  set(2, above, &observed);
  set(3, lighter, &equal);
  set(4, below, &half_observed);
  set(5, above, &half_observed);
  set(6, lighter, &half_equal);
}

// |got - exact| <= ACCURATE_RELATIVE_ERROR * exact, in exact arithmetic.
bool within_bound(wide_probability got, const big_rational& exact) {
  big_rational g;
  mpq_set_d(g.get(), got.mantissa);
  // The exponent is applied to the rational rather than through a double, so values too small for
  // a double keep their exact size. The shift count is unsigned, hence a branch for each sign.
  if (got.exponent >= 0) {
    mpq_mul_2exp(g.get(), g.get(), static_cast<mp_bitcnt_t>(got.exponent));
  } else {
    mpq_div_2exp(g.get(), g.get(), static_cast<mp_bitcnt_t>(-got.exponent));
  }
  big_rational difference;
  mpq_sub(difference.get(), g.get(), exact.get());
  mpq_abs(difference.get(), difference.get());
  big_rational bound;
  mpq_set_d(bound.get(), quadrantial::ACCURATE_RELATIVE_ERROR);
  mpq_mul(bound.get(), bound.get(), exact.get());
  return mpq_cmp(difference.get(), bound.get()) <= 0;
}

std::array<wide_probability, 7> computed_values(const fisher_result& r) {
  return {r.point, r.lower, r.upper, r.two_tail, r.mid_lower, r.mid_upper, r.mid_two_tail};
}

constexpr const char* NAMES[7] = {"point",     "lower",     "upper",       "two_tail",
                                  "mid_lower", "mid_upper", "mid_two_tail"};

void expect_exact(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, double psi0,
                  int* ties_seen = nullptr) {
  fisher_request request;
  request.mid_p_values = true;
  request.null_odds_ratio = psi0;
  fisher_result result;
  // A failed assertion leaves only this helper, so the caller's loop goes on to the next table.
  ASSERT_TRUE(fisher_test(a, b, c, d, request, result));
  exact_p_values exact;
  find_exact_values(a, b, c, d, psi0, exact);
  const std::array<wide_probability, 7> got = computed_values(result);
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_TRUE(within_bound(got[k], exact.values[k]))
        << NAMES[k] << " of " << a << " " << b << " " << c << " " << d << " at psi0 " << psi0
        << ": " << quadrantial::to_double(got[k]) << " against "
        << mpq_get_d(exact.values[k].get());
  }
  // A count of 1 is the observed table alone; more means that another table has the same weight.
  if (ties_seen != nullptr && exact.ties > 1) {
    ++*ties_seen;
  }
}

TEST(NullOddsRatio, AgreesWithExactRationalsOnEverySmallTable) {
  // Simple dyadic ratios make exact ties between tables common; 0.3 and 7
  // are not powers of two.
  int ties = 0;
  // Cells from 0 to 6 include empty rows and columns. The all-zero table has the single choice t =
  // 0 with weight 1, so its P-values are 1 and its mid values 1/2.
  for (const double psi0 : {2.0, 0.25, 1.5, 4.0, 0.3, 7.0}) {
    for (std::int32_t a = 0; a <= 6; ++a) {
      for (std::int32_t b = 0; b <= 6; ++b) {
        for (std::int32_t c = 0; c <= 6; ++c) {
          for (std::int32_t d = 0; d <= 6; ++d) {
            expect_exact(a, b, c, d, psi0, &ties);
          }
        }
      }
    }
  }
  // Without a tie, the equal branch would be tested only on the observed table itself. One example
  // is 1 0 0 2 at psi0 = 2, where t = 0 weighs C(2, 1) = 2 and t = 1 weighs 2^1 = 2.
  EXPECT_GT(ties, 0) << "no tie between two tables was exercised";
}

TEST(NullOddsRatio, AgreesWithExactRationalsOnLargerAndSkewedTables) {
  const std::array<std::array<std::int32_t, 4>, 8> tables{{{30, 40, 50, 60},
                                                           {3, 1, 1, 3},
                                                           {120, 5, 7, 300},
                                                           {0, 80, 90, 2},
                                                           {200, 200, 200, 200},
                                                           {1, 400, 350, 0},
                                                           {17, 250, 3, 90},
                                                           {600, 10, 20, 5}}};
  for (const auto& t : tables) {
    // The extreme ratios 1e-3 and 1e6 push the weight towards opposite ends of the range, which
    // makes some of the tails very small.
    for (const double psi0 : {2.0, 0.25, 1e-3, 37.5, 1e6}) {
      expect_exact(t[0], t[1], t[2], t[3], psi0);
    }
  }
}

// The exact value's digits as %g writes them (values from 1e-4 up, where
// no exponent is written); 300 bits hold every value here to far more than
// the digits compared.
std::string exact_digits(const big_rational& value, int digits) {
  big_float x(300);
  mpfr_set_q(x.get(), value.get(), MPFR_RNDN);
  // At 17 digits a value just above 1e-4 takes 22 characters, 0.000 and its digits, so 64 leaves
  // room to spare.
  std::array<char, 64> text{};
  mpfr_snprintf(text.data(), text.size(), "%.*Rg", digits, x.get());
  return text.data();
}

TEST(NullOddsRatio, WritesCorrectlyRoundedDigits) {
  for (const double psi0 : {2.0, 0.25, 0.3}) {
    for (std::int32_t a = 0; a <= 12; a += 3) {
      for (std::int32_t b = 1; b <= 40; b += 13) {
        const std::array<std::int32_t, 4> t{a, b, 9, 17};
        fisher_request request;
        request.mid_p_values = true;
        request.null_odds_ratio = psi0;
        fisher_result result;
        ASSERT_TRUE(fisher_test(t[0], t[1], t[2], t[3], request, result));
        exact_p_values exact;
        find_exact_values(t[0], t[1], t[2], t[3], psi0, exact);
        for (std::size_t k = 0; k < exact.values.size(); ++k) {
          if (mpq_get_d(exact.values[k].get()) < 1e-4) {
            continue;
          }
          // Six digits and seventeen round the same value at different places; the text must match
          // exactly, with no tolerance.
          for (const int digits : {6, 17}) {
            std::array<char, quadrantial::FORMATTED_SIZE> out{};
            const std::size_t length = quadrantial::write_p_value(
                result, static_cast<quadrantial::p_value_kind>(k), digits, out.data());
            // The text is cut at the returned length, so the comparison does not rely on a
            // terminator.
            EXPECT_EQ(std::string(out.data(), length), exact_digits(exact.values[k], digits))
                << NAMES[k] << " of " << t[0] << " " << t[1] << " at psi0 " << psi0;
          }
        }
      }
    }
  }
}

TEST(NullOddsRatio, OneGivesExactlyTheCentralValues) {
  fisher_request central;
  central.mid_p_values = true;
  fisher_request one = central;
  // The other request leaves the ratio at its default, so this also ties the default to an
  // explicit 1.
  one.null_odds_ratio = 1.0;
  for (const auto& t : std::array<std::array<std::int32_t, 4>, 3>{
           {{3, 1, 1, 3}, {120, 5, 7, 300}, {2000000, 1000000, 999999, 2000001}}}) {
    fisher_result x;
    fisher_result y;
    ASSERT_TRUE(fisher_test(t[0], t[1], t[2], t[3], central, x));
    ASSERT_TRUE(fisher_test(t[0], t[1], t[2], t[3], one, y));
    const auto u = computed_values(x);
    const auto v = computed_values(y);
    for (std::size_t k = 0; k < u.size(); ++k) {
      // Mantissa and exponent must be equal, not merely within the error bound. This also covers a
      // grand total of 6000000, far larger than the tables checked with rationals.
      EXPECT_EQ(u[k].mantissa, v[k].mantissa) << NAMES[k];
      EXPECT_EQ(u[k].exponent, v[k].exponent) << NAMES[k];
    }
  }
}

TEST(NullOddsRatio, RejectsRatiosThatAreNotFinitePositiveNumbers) {
  // NaN fails every ordered comparison, so a test for ratio <= 0 alone would let it through, and
  // infinity as well.
  for (const double psi0 : {0.0, -1.0, -0.0, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()}) {
    fisher_request request;
    request.null_odds_ratio = psi0;
    fisher_result result;
    EXPECT_FALSE(fisher_test(3, 1, 1, 3, request, result)) << psi0;
    // The refusal must be visible in the result too, for a caller that looks there and not at the
    // return value.
    EXPECT_FALSE(result.valid);
  }
}

}  // namespace
