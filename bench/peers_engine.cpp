// The engine's time per table, in-process, for one quantity over a file of
// tables ("a b c d" per line): the point probability alone (the fixed cost
// of a call), the one-sided P-value P(t <= a) alone, the two-tailed P-value
// alone, or the four values (point, lower, upper, two-tailed). Prints
// seconds per table. Used by peers_compare.sh.
//   peers_engine point|one_sided|two_sided|four FILE
// `bits` prints instead, per table, the table and its seven P-values and
// mid-P values exactly (hexadecimal mantissa and binary exponent), each
// also as a request of that kind alone returns it: two builds' outputs
// differ by a line wherever a change of the engine changes a bit.
//   peers_engine bits FILE > before.txt
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace {

using namespace quadrantial;

struct table {
  std::int32_t a, b, c, d;
};

bool request_for(const char* quantity, fisher_request& request) {
  if (std::strcmp(quantity, "four") == 0) {
    return true;
  }
  request.p_values = false;
  if (std::strcmp(quantity, "point") == 0) {
    request.p_value_kinds = p_value_bit(p_value_kind::point);
  } else if (std::strcmp(quantity, "one_sided") == 0) {
    request.p_value_kinds = p_value_bit(p_value_kind::lower);
  } else if (std::strcmp(quantity, "two_sided") == 0) {
    request.p_value_kinds = p_value_bit(p_value_kind::two_tail);
  } else {
    return false;
  }
  return true;
}

constexpr double MIN_SECONDS = 0.3;

constexpr p_value_kind ALL_KINDS[] = {
    p_value_kind::point,        p_value_kind::lower,     p_value_kind::upper,
    p_value_kind::two_tail,     p_value_kind::mid_lower, p_value_kind::mid_upper,
    p_value_kind::mid_two_tail,
};

void print_bits(const table& t) {
  fisher_request all;
  all.mid_p_values = true;
  fisher_result r;
  fisher_test(t.a, t.b, t.c, t.d, all, r);
  std::printf("%d %d %d %d", t.a, t.b, t.c, t.d);
  for (const p_value_kind kind : ALL_KINDS) {
    fisher_request one;
    one.p_values = false;
    one.p_value_kinds = p_value_bit(kind);
    fisher_result alone;
    fisher_test(t.a, t.b, t.c, t.d, one, alone);
    const wide_probability p = p_value_of(r, kind);
    const wide_probability q = p_value_of(alone, kind);
    std::printf(" %a*2^%lld", p.mantissa, static_cast<long long>(p.exponent));
    if (q.mantissa != p.mantissa || q.exponent != p.exponent) {
      std::printf("(alone %a*2^%lld)", q.mantissa, static_cast<long long>(q.exponent));
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  fisher_request request;
  const bool bits = argc == 3 && std::strcmp(argv[1], "bits") == 0;
  if (argc != 3 || (!bits && !request_for(argv[1], request))) {
    std::fprintf(stderr, "usage: peers_engine point|one_sided|two_sided|four|bits FILE\n");
    return 2;
  }
  std::vector<table> tables;
  std::ifstream in(argv[2]);
  for (table t{}; in >> t.a >> t.b >> t.c >> t.d;) {
    tables.push_back(t);
  }
  if (tables.empty()) {
    std::fprintf(stderr, "peers_engine: no tables in %s\n", argv[2]);
    return 2;
  }
  if (bits) {
    for (const table& t : tables) {
      print_bits(t);
    }
    return 0;
  }
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  double seconds = 0.0;
  double checksum = 0.0;
  std::int64_t calls = 0;
  fisher_result r;  // overwritten by every call, as a caller of many tables keeps one
  while (seconds < MIN_SECONDS) {
    for (const table& t : tables) {
      fisher_test(t.a, t.b, t.c, t.d, request, r);
      checksum += r.lower.mantissa + r.two_tail.mantissa;
    }
    calls += static_cast<std::int64_t>(tables.size());
    seconds = std::chrono::duration<double>(clock::now() - start).count();
  }
  std::printf("%.6g\n", seconds / static_cast<double>(calls));
  return checksum < 0.0 ? 1 : 0;
}
