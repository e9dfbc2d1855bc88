#include "command_line.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "arguments.hpp"
#include "quadrantial/exact_test.hpp"
#include "result_format.hpp"
#include "usage.hpp"

namespace quadrantial {

namespace {

std::int32_t mode_from_selector(std::int32_t selector) {
  if (selector == 1) {
    return lower_tail;
  }
  if (selector == 2) {
    return upper_tail;
  }
  return two_tail;
}

// The one-line reason why the table cannot be tested, if there is one.
std::optional<std::string> table_problem(const std::array<std::int32_t, 4>& cells) {
  static constexpr std::array<char, 4> names{'a', 'b', 'c', 'd'};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] < 0) {
      return "quadrantial: count " + std::string(1, names[i]) + " is " + std::to_string(cells[i]) +
             "; counts cannot be negative\n";
    }
  }
  const std::int64_t total = std::int64_t{cells[0]} + cells[1] + cells[2] + cells[3];
  if (total > MAX_GRAND_TOTAL) {
    return "quadrantial: grand total a+b+c+d is " + std::to_string(total) +
           "; the largest supported is " + std::to_string(MAX_GRAND_TOTAL) + "\n";
  }
  return std::nullopt;
}

}  // namespace

run_outcome run_command_line(int argc, const char* const* argv) {
  std::int32_t mode = point_probability;
  if (argc == 6) {
    mode = mode_from_selector(read_integer(argv[5]));
  } else if (argc != 5) {
    return {0, std::string(usage_screen()), {}};
  }
  const std::array<std::int32_t, 4> cells{read_integer(argv[1]), read_integer(argv[2]),
                                          read_integer(argv[3]), read_integer(argv[4])};
  if (auto problem = table_problem(cells)) {
    return {1, {}, std::move(*problem)};
  }
  const double result = exact_test(cells[0], cells[1], cells[2], cells[3], mode);
  return {0, format_probability(result), {}};
}

}  // namespace quadrantial
