#include "command_line.hpp"

#include <array>
#include <cstdint>
#include <optional>

#include "arguments.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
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

// The one-line reason why the engine cannot test the table, if it cannot.
std::optional<std::string> table_problem(const std::array<std::int32_t, 4>& cells) {
  if (is_valid_table(cells[0], cells[1], cells[2], cells[3])) {
    return std::nullopt;
  }
  static constexpr std::array<char, 4> names{'a', 'b', 'c', 'd'};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] < 0) {
      return "quadrantial: count " + std::string(1, names[i]) + " is " + std::to_string(cells[i]) +
             "; counts cannot be negative\n";
    }
  }
  return "quadrantial: the table cannot be tested\n";
}

// Up to MAX_GRAND_TOTAL the program prints the classic doubles; beyond, where
// they are not defined, the accurate value correctly rounded to six digits.
std::string printed_result(const std::array<std::int32_t, 4>& cells, std::int32_t mode) {
  const std::int64_t total = std::int64_t{cells[0]} + cells[1] + cells[2] + cells[3];
  if (total <= MAX_GRAND_TOTAL) {
    return format_probability(exact_test(cells[0], cells[1], cells[2], cells[3], mode));
  }
  fisher_result result;
  fisher_test(cells[0], cells[1], cells[2], cells[3], fisher_request{}, result);
  // mode is one of the four result modes (mode_from_selector gives no other).
  static constexpr std::array<p_value_kind, 4> kinds{p_value_kind::point, p_value_kind::lower,
                                                     p_value_kind::upper, p_value_kind::two_tail};
  const p_value_kind kind = kinds[static_cast<std::size_t>(mode)];
  char text[FORMATTED_SIZE];
  const std::size_t length = write_p_value(result, kind, 6, text);
  return {text, length};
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
  return {0, printed_result(cells, mode), {}};
}

}  // namespace quadrantial
