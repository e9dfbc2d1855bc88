// A request for some P-values only: each value computed alone is the one
// computed with all the others, to the bit, and the kinds not asked for stay
// as a default result has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "quadrantial/fisher.hpp"
#include "random_tables.hpp"

namespace quadrantial {
namespace {

using table = std::array<std::int32_t, 4>;

constexpr p_value_kind KINDS[] = {
    p_value_kind::point,        p_value_kind::lower,     p_value_kind::upper,
    p_value_kind::two_tail,     p_value_kind::mid_lower, p_value_kind::mid_upper,
    p_value_kind::mid_two_tail,
};

fisher_result computed(const table& t, const fisher_request& request) {
  fisher_result result;
  EXPECT_TRUE(fisher_test(t[0], t[1], t[2], t[3], request, result));
  return result;
}

std::string written(const fisher_result& result, p_value_kind kind) {
  char buffer[FORMATTED_SIZE];
  return {buffer, write_p_value(result, kind, 6, buffer)};
}

void expect_alone_as_with_all(const table& t) {
  fisher_request all;
  all.mid_p_values = true;
  const fisher_result with_all = computed(t, all);
  for (const p_value_kind kind : KINDS) {
    fisher_request one;
    one.p_values = false;
    one.p_value_kinds = p_value_bit(kind);
    const fisher_result alone = computed(t, one);
    for (const p_value_kind other : KINDS) {
      const wide_probability value = p_value_of(alone, other);
      const wide_probability expected =
          other == kind ? p_value_of(with_all, other) : wide_probability{};
      EXPECT_TRUE(value.mantissa == expected.mantissa && value.exponent == expected.exponent)
          << "kind " << static_cast<int>(other) << " when asking for kind "
          << static_cast<int>(kind) << " alone, table " << t[0] << ' ' << t[1] << ' ' << t[2] << ' '
          << t[3] << ": " << value.mantissa << " * 2^" << value.exponent << " against "
          << expected.mantissa << " * 2^" << expected.exponent;
    }
    EXPECT_EQ(written(alone, kind), written(with_all, kind));
  }
}

// A seeded table of grand total at most max_n, its cuts uniform; with
// max_n = 0, four counts uniform below 2^31.
table random_table(std::mt19937_64& random, std::int64_t max_n) {
  if (max_n == 0) {
    return {static_cast<std::int32_t>(random() >> 33), static_cast<std::int32_t>(random() >> 33),
            static_cast<std::int32_t>(random() >> 33), static_cast<std::int32_t>(random() >> 33)};
  }
  const std::int64_t n =
      1 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(max_n));
  const std::array<std::int64_t, 4> counts = split_uniformly(random, n);
  return {static_cast<std::int32_t>(counts[0]), static_cast<std::int32_t>(counts[1]),
          static_cast<std::int32_t>(counts[2]), static_cast<std::int32_t>(counts[3])};
}

TEST(PValueRequest, EachValueAloneIsTheValueWithAllOnSeededTables) {
  std::mt19937_64 random(20261225);
  for (const std::int64_t max_n : {100LL, 1000LL, 100000LL, 10000000LL, 0LL}) {
    for (int k = 0; k < 40; ++k) {
      expect_alone_as_with_all(random_table(random, max_n));
    }
  }
}

// Tables tied exactly with another: mirror images in symmetric families, near
// the peak and far out in a tail, in both arithmetics; (a, b, c, d) tied with
// (b - 1, a + 1, d - 2, c + 2), which is not its mirror image; a table as
// probable as the peak next to it, in both arithmetics; a far tail walked
// through the peak; the ends of a support.
TEST(PValueRequest, EachValueAloneIsTheValueWithAllOnTies) {
  const table tables[] = {
      {3, 7, 7, 3},
      {0, 272, 287, 18},
      {1, 10, 13, 7},
      {0, 2, 2, 3},
      {1, 1, 1, 1},
      {4990, 5010, 5010, 4990},
      {100, 9900, 9900, 100},
      {20, 60, 60, 20},
      {0, 5, 5, 0},
      {5, 0, 0, 5},
      {0, 0, 0, 0},
      {2000000, 3000000, 3000000, 2000000},
      {1, 2147483646, 2147483646, 1},
      {1, 1, 2999, 4000},
      {1, 1, 9000, 9000},
  };
  for (const table& t : tables) {
    expect_alone_as_with_all(t);
  }
}

TEST(PValueRequest, TheGroupsAndSingleKindsAddUp) {
  const table t{11, 706, 886, 69};
  fisher_request groups;
  groups.mid_p_values = true;
  fisher_request kinds;
  kinds.p_values = false;
  kinds.p_value_kinds = P_VALUES | MID_P_VALUES;
  fisher_request mixed;
  mixed.p_value_kinds = MID_P_VALUES;
  EXPECT_EQ(wanted_p_values(groups), P_VALUES | MID_P_VALUES);
  EXPECT_EQ(wanted_p_values(kinds), P_VALUES | MID_P_VALUES);
  EXPECT_EQ(wanted_p_values(mixed), P_VALUES | MID_P_VALUES);
  EXPECT_EQ(wanted_p_values(fisher_request{}), P_VALUES);
  const fisher_result a = computed(t, groups);
  const fisher_result b = computed(t, kinds);
  for (const p_value_kind kind : KINDS) {
    EXPECT_EQ(p_value_of(a, kind).mantissa, p_value_of(b, kind).mantissa);
    EXPECT_EQ(p_value_of(a, kind).exponent, p_value_of(b, kind).exponent);
  }
  fisher_request none;
  none.p_values = false;
  EXPECT_EQ(written(computed(t, none), p_value_kind::lower), "nan");
}

}  // namespace
}  // namespace quadrantial
