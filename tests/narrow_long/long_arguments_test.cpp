// The helpers of accurate/long_arguments.hpp taken the narrow way (this file
// is compiled with QUADRANTIAL_NARROW_LONG), against GMP and MPFR values
// read from decimal text: integers on both sides of 2^32, up to 2^63.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "accurate/big_numbers.hpp"
#include "accurate/long_arguments.hpp"

namespace {

using quadrantial::big_float;
using quadrantial::big_integer;

// Checks the helpers that take 64-bit arguments in the form meant for a 32-bit long. The
// references are built from decimal text and combined by GMP and MPFR calls on whole big integers,
// so they do not depend on the width of a long. The tests cover integer assignment, products and
// quotients, then binomials, then floats under directed rounding, and last the exponent range. The
// assertion stops the build if the narrow form is not selected, since the tests would then
// exercise other code.
static_assert(quadrantial::NARROW_LONG, "compiled the narrow way");

// The values sit at the edges of the word sizes: 2^31 - 1, 2^32 - 1, then 2^32 as the first to
// need 33 bits. The last has its top bit set and does not fit a signed 64-bit integer.
const std::uint64_t VALUES[] = {0,
                                1,
                                0x7fffffffU,
                                0xffffffffU,
                                std::uint64_t{1} << 32,
                                (std::uint64_t{1} << 33) - 4,
                                (std::uint64_t{1} << 62) + 3,
                                (std::uint64_t{1} << 63) + 12345};

void from_text(mpz_ptr out, std::uint64_t x) { mpz_set_str(out, std::to_string(x).c_str(), 10); }

TEST(NarrowLongArguments, IntegersBeyondAnUnsignedLong) {
  for (const std::uint64_t x : VALUES) {
    big_integer got;
    big_integer want;
    quadrantial::assign(got.get(), x);
    from_text(want.get(), x);
    EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << x;
    // (3^40 x) / x
    big_integer product;
    // 3^40 is about 1.2e19 and takes 64 bits by itself, so its product with a large x spans
    // several words.
    mpz_ui_pow_ui(product.get(), 3, 40);
    big_integer expected;
    mpz_mul(expected.get(), product.get(), want.get());
    quadrantial::multiply(product.get(), x);
    EXPECT_EQ(mpz_cmp(product.get(), expected.get()), 0) << x;
    // Zero cannot be a divisor; for the other values the product is a multiple of x, as exact
    // division requires.
    if (x != 0) {
      quadrantial::divide_exactly(product.get(), x);
      mpz_ui_pow_ui(expected.get(), 3, 40);
      EXPECT_EQ(mpz_cmp(product.get(), expected.get()), 0) << x;
    }
  }
}

TEST(NarrowLongArguments, BinomialsOfLargeTops) {
  // C(n, k) = n (n - 1) ... (n - k + 1) / k!, and C(n, n - k) the same.
  const std::uint64_t n = (std::uint64_t{1} << 33) - 4;
  for (const std::uint64_t k : {0U, 1U, 2U, 7U}) {
    big_integer want;
    mpz_set_ui(want.get(), 1);
    big_integer factor;
    for (std::uint64_t j = 0; j < k; ++j) {
      from_text(factor.get(), n - j);
      mpz_mul(want.get(), want.get(), factor.get());
    }
    // A product of k consecutive integers is a multiple of k!, so dividing by 2, 3 and so on up to
    // k leaves no remainder at any step.
    for (std::uint64_t j = 2; j <= k; ++j) {
      mpz_divexact_ui(want.get(), want.get(), static_cast<unsigned long>(j));
    }
    big_integer got;
    quadrantial::binomial(got.get(), n, k);
    EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << k;
    // Here the lower argument is beyond 32 bits too: for k = 7 it is 2^33 - 11.
    quadrantial::binomial(got.get(), n, n - k);
    EXPECT_EQ(mpz_cmp(got.get(), want.get()), 0) << k;
  }
  big_integer none;
  quadrantial::binomial(none.get(), n, n + 1);
  EXPECT_EQ(mpz_sgn(none.get()), 0);
}

TEST(NarrowLongArguments, FloatsExactAndRoundedOnce) {
  for (const std::uint64_t x : VALUES) {
    big_integer want;
    from_text(want.get(), x);
    // A precision of 64 bits holds each of VALUES exactly, so the assignment has nothing to round.
    big_float value(64);
    quadrantial::assign(value.get(), x);
    EXPECT_EQ(mpfr_cmp_z(value.get(), want.get()), 0) << x;
    for (const bool negative : {false, true}) {
      // Halving first keeps the number within a signed 64-bit integer: 2^63 + 12345 becomes 2^62 +
      // 6172.
      const auto k = static_cast<std::int64_t>(x >> 1) * (negative ? -1 : 1);
      big_integer k_integer;
      mpz_set_str(k_integer.get(), std::to_string(k).c_str(), 10);
      big_float signed_value(64);
      quadrantial::assign_signed(signed_value.get(), k);
      EXPECT_EQ(mpfr_cmp_z(signed_value.get(), k_integer.get()), 0) << k;
    }
    if (x == 0) {
      continue;
    }
    // Directed modes expose a helper that rounds twice, because two roundings the same way can end
    // one step beyond the single rounding of the reference.
    for (const mpfr_rnd_t rnd : {MPFR_RNDD, MPFR_RNDU}) {
      // 1/3 times and over x at 80 bits, against the same with x as a float.
      big_float third(80);
      mpfr_set_ui(third.get(), 1, MPFR_RNDN);
      mpfr_div_ui(third.get(), third.get(), 3, MPFR_RNDN);
      big_float expected(80);
      big_float got(80);
      mpfr_mul_z(expected.get(), third.get(), want.get(), rnd);
      mpfr_set(got.get(), third.get(), MPFR_RNDN);
      quadrantial::multiply(got.get(), x, rnd);
      EXPECT_TRUE(mpfr_equal_p(got.get(), expected.get())) << x;
      mpfr_div_z(expected.get(), third.get(), want.get(), rnd);
      mpfr_set(got.get(), third.get(), MPFR_RNDN);
      quadrantial::divide(got.get(), x, rnd);
      EXPECT_TRUE(mpfr_equal_p(got.get(), expected.get())) << x;
      // With a negative factor, rounding down moves away from zero, so applying rnd to the
      // magnitude alone would round the wrong way.
      const auto k = -static_cast<std::int64_t>(x >> 1);
      big_integer k_integer;
      mpz_set_str(k_integer.get(), std::to_string(k).c_str(), 10);
      mpfr_mul_z(expected.get(), third.get(), k_integer.get(), rnd);
      mpfr_set(got.get(), third.get(), MPFR_RNDN);
      quadrantial::multiply_signed(got.get(), k, rnd);
      EXPECT_TRUE(mpfr_equal_p(got.get(), expected.get())) << k;
    }
  }
}

TEST(NarrowLongArguments, ExponentRangeOfA32BitLong) {
  EXPECT_EQ(quadrantial::lowest_exponent(), -((mpfr_exp_t{1} << 30) - 1));
  EXPECT_EQ(quadrantial::highest_exponent(), (mpfr_exp_t{1} << 30) - 1);
  big_float half(53);
  mpfr_set_d(half.get(), 0.5, MPFR_RNDN);  // exponent 0
  const std::int64_t limit = (std::int64_t{1} << 30) - 1;
  // MPFR gives 0.5 the exponent 0, so the shift becomes the new exponent. Landing on either end of
  // the range is refused, and one step inside it is accepted.
  EXPECT_TRUE(quadrantial::scale_within_range(half.get(), -limit + 1));
  EXPECT_FALSE(quadrantial::scale_within_range(half.get(), -limit));
  EXPECT_TRUE(quadrantial::scale_within_range(half.get(), limit - 1));
  EXPECT_FALSE(quadrantial::scale_within_range(half.get(), limit));
  // The low 32 bits of -2^35 are all zero, so a shift cut to 32 bits would look like no shift at
  // all.
  EXPECT_FALSE(quadrantial::scale_within_range(half.get(), -(std::int64_t{1} << 35)));
}

}  // namespace
