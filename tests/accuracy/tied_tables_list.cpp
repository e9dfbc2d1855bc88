// Prints constructed tables that tie exactly with a table far away in their
// family (tied_tables.hpp), one per line as "a b c d partner": at the first
// distance from each power of ten from 10 to 10^9, and from 2e9, that has
// such tables of four 32-bit counts, the first and the last of them.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tied_tables.hpp"

int main() {
  constexpr std::int64_t largest_count = 2147483647;
  std::vector<std::int64_t> distances;
  for (std::int64_t g = 10; g <= 1000000000; g *= 10) {
    distances.push_back(g);
  }
  distances.push_back(2000000000);
  for (std::int64_t g : distances) {
    std::vector<tied_tables::tied_table> found;
    for (; found.empty(); ++g) {
      found = tied_tables::tables_at_distance(g, largest_count);
    }
    for (const tied_tables::tied_table& t : {found.front(), found.back()}) {
      std::printf("%lld %lld %lld %lld %lld\n", static_cast<long long>(t.a),
                  static_cast<long long>(t.b), static_cast<long long>(t.c),
                  static_cast<long long>(t.d), static_cast<long long>(t.partner()));
    }
  }
  return 0;
}
