#include "work_item.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quadrantial::batch {

memory_plan plan_memory(const batch_options& options, const std::vector<stream_input>& inputs,
                        unsigned workers) {
  std::size_t longest_name = 0;
  for (const stream_input& input : inputs) {
    longest_name = std::max(longest_name, input.name.size());
  }
  const record_settings& records = options.records;
  // A number has the digits, a sign, a point and an exponent of up to ten
  // digits (a column name is shorter); the line end may gain a line feed. A
  // message names the input and line and quotes a short field.
  memory_plan plan;
  plan.row_bytes =
      records.columns.size() * (static_cast<std::size_t>(std::max(records.digits, 6)) + 16) + 2;
  plan.message_bytes = longest_name + 320;
  plan.max_line = options.max_line;
  const std::size_t per_line = plan.row_bytes + plan.message_bytes;
  plan.max_lines = std::max<std::size_t>(1, RESULT_BYTES / per_line);
  // The text with the carry, and the output and messages reserved whole
  // (see reserve_results).
  plan.chunk_charge = 3 * CHUNK_BYTES + (plan.max_lines + 1) * per_line;
  plan.budget = std::max(MEMORY_BUDGET, 5 * options.max_line);
  plan.max_chunks = 8 * std::size_t{workers} + 8;
  return plan;
}

std::string cannot_read(std::string_view name, int error) {
  if (error == EPIPE) {
    // Reading never fails so: the input was left waiting when the output
    // went away.
    return "quadrantial-batch: cannot write to standard output: " +
           std::string(std::strerror(error)) + "\n";
  }
  return "quadrantial-batch: cannot read " + std::string(name) + ": " + std::strerror(error) + "\n";
}

}  // namespace quadrantial::batch
