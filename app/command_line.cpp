#include "command_line.hpp"

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "arguments.hpp"
#include "evaluation.hpp"
#include "quadrantial/exact_test.hpp"
#include "quadrantial/fisher.hpp"
#include "usage.hpp"

namespace quadrantial {

namespace {

// The fifth argument: 1 and 2 select the tails, anything else the
// two-tailed P-value; without it, the point probability.
request::quantity quantity_of_selector(std::optional<std::int32_t> selector) {
  if (!selector) {
    return request::quantity::classic_point;
  }
  if (*selector == 1) {
    return request::quantity::classic_lower;
  }
  if (*selector == 2) {
    return request::quantity::classic_upper;
  }
  return request::quantity::classic_two_tail;
}

// The one-line reason why the engine cannot test the table, if it cannot.
std::optional<std::string> table_problem(const std::array<std::int32_t, 4>& cells) {
  if (is_valid_table(cells[0], cells[1], cells[2], cells[3])) {
    return std::nullopt;
  }
  static constexpr std::array<char, 4> names{'a', 'b', 'c', 'd'};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] < 0) {
      char message[80];  // the longest, with -2147483648, takes 64
      const int length = std::snprintf(
          message, sizeof message,
          "quadrantial: count %c is %" PRId32 "; counts cannot be negative\n", names[i], cells[i]);
      return std::string(message, static_cast<std::size_t>(length));
    }
  }
  return "quadrantial: the table cannot be tested\n";
}

// The classic value to six digits (beyond the classic tables, the accurate
// value correctly rounded to six digits).
std::string printed_result(const std::array<std::int32_t, 4>& cells, request::quantity q) {
  const request::plan plan = request::plan_for({q}, 0.95, alternative::two_sided);
  request::table_values values;
  if (!request::evaluate_table(plan, cells[0], cells[1], cells[2], cells[3], values)) {
    return "nan";  // not reached: table_problem has checked the counts
  }
  char text[FORMATTED_SIZE];
  const std::size_t length = request::write_value(q, values, 6, text);
  return {text, length};
}

}  // namespace

run_outcome run_command_line(int argc, const char* const* argv) {
  std::optional<std::int32_t> selector;
  if (argc == 6) {
    selector = read_integer(argv[5]);
  } else if (argc != 5) {
    return {0, std::string(usage_screen()), {}};
  }
  const std::array<std::int32_t, 4> cells{read_integer(argv[1]), read_integer(argv[2]),
                                          read_integer(argv[3]), read_integer(argv[4])};
  if (auto problem = table_problem(cells)) {
    return {1, {}, std::move(*problem)};
  }
  return {0, printed_result(cells, quantity_of_selector(selector)), {}};
}

}  // namespace quadrantial
