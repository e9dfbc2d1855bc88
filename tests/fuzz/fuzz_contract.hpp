// What every run of the program must do, whatever its arguments: shared by
// the fuzzer and by the test that replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "classic/enumeration.hpp"
#include "command_line.hpp"
#include "quadrantial/exact_test.hpp"
#include "usage.hpp"

namespace fuzz_contract {

// The first byte gives the number of arguments (0 to 7); the rest, split at
// zero bytes, gives their text. Missing arguments are empty.
inline std::vector<std::string> decode_arguments(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return {};
  }
  std::vector<std::string> arguments(data[0] % 8);
  std::size_t index = 0;
  for (std::size_t i = 1; i < size && index < arguments.size(); ++i) {
    if (data[i] == 0) {
      ++index;
    } else {
      arguments[index] += static_cast<char>(data[i]);
    }
  }
  return arguments;
}

inline quadrantial::run_outcome run(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quadrantial"};
  argv.reserve(arguments.size() + 2);
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  argv.push_back(nullptr);
  return quadrantial::run_command_line(static_cast<int>(arguments.size() + 1), argv.data());
}

// Empty when text is one number as the program writes it: at most six
// significant digits, no trailing zeros after a decimal point, scientific
// notation exactly when the exponent is below -4 or above 5, with a sign and
// three exponent digits, no line feed, and a value in [0, 1] within rounding.
inline std::string number_problem(const std::string& text) {
  const std::size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  std::size_t digits = 0;
  std::size_t points = 0;
  for (const char ch : mantissa) {
    if (ch == '.') {
      ++points;
    } else if (ch >= '0' && ch <= '9') {
      ++digits;
    } else {
      return "unexpected character in the mantissa";
    }
  }
  if (digits == 0 || points > 1 || mantissa.front() == '.' || mantissa.back() == '.') {
    return "malformed mantissa";
  }
  if (points == 1 && mantissa.back() == '0') {
    return "trailing zero after the decimal point";
  }
  // Zeros before the first non-zero digit are not significant; "0" has one digit.
  std::size_t significant = digits;
  for (std::size_t i = 0; i < mantissa.size() && (mantissa[i] == '0' || mantissa[i] == '.'); ++i) {
    significant -= (mantissa[i] == '0') ? 1U : 0U;
  }
  significant = std::max<std::size_t>(significant, 1);
  if (significant > 6) {
    return "more than six significant digits";
  }
  if (e != std::string::npos) {
    const std::string exponent = text.substr(e + 1);
    if (exponent.size() < 4 || (exponent[0] != '+' && exponent[0] != '-') ||
        exponent.find_first_not_of("0123456789", 1) != std::string::npos ||
        (exponent.size() > 4 && exponent[1] == '0')) {
      return "exponent is not a sign and at least three digits";
    }
    const long long value = std::strtoll(exponent.c_str(), nullptr, 10);
    if (value >= -4 && value < 6) {
      return "scientific notation for an exponent that fixed notation covers";
    }
    if (mantissa.find('.') != std::string::npos ? mantissa.find('.') != 1 : mantissa.size() != 1) {
      return "scientific mantissa is not one digit before the point";
    }
  } else if (mantissa.size() > 1 && mantissa[0] == '0' && mantissa[1] != '.') {
    return "leading zero";
  }
  const double value = std::strtod(text.c_str(), nullptr);  // 0 below the double range
  if (!(value >= 0.0 && value <= 1.0 + 1e-9)) {
    return "value outside [0, 1]";
  }
  return {};
}

// A plain reading of an argument to compare the program's with: the C
// library's strtoll, clamped to 32 bits.
inline std::int32_t reference_integer(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Tables up to this grand total are also checked against the definition.
constexpr std::int64_t VALUE_CHECK_LIMIT = 300;

struct reference_call {
  std::int32_t cells[4];
  std::int32_t mode;
  std::int64_t total;
  bool negative;
};

inline reference_call reference_reading(const std::vector<std::string>& arguments) {
  reference_call call{};
  for (std::size_t i = 0; i < 4; ++i) {
    call.cells[i] = reference_integer(arguments[i]);
    call.total += call.cells[i];
    call.negative = call.negative || call.cells[i] < 0;
  }
  const std::int32_t selector = arguments.size() == 5 ? reference_integer(arguments[4]) : -1;
  call.mode = arguments.size() == 4 ? quadrantial::point_probability
              : selector == 1       ? quadrantial::lower_tail
              : selector == 2       ? quadrantial::upper_tail
                                    : quadrantial::two_tailed;
  return call;
}

// The definition's double for the call: every table enumerated from scratch.
inline double defined_value(const reference_call& call) {
  const quadrantial::classic_results r = quadrantial::enumerate_all_results(
      call.cells[0], call.cells[1], call.cells[2], call.cells[3]);
  switch (call.mode) {
    case quadrantial::point_probability:
      return r.point;
    case quadrantial::lower_tail:
      return r.lower;
    case quadrantial::upper_tail:
      return r.upper;
    default:
      return r.two_tail;
  }
}

// The C library's %.6g, with the exponent widened to three digits.
inline std::string reference_text(double x) {
  char buffer[32];
  const int length = std::snprintf(buffer, sizeof buffer, "%.6g", x);
  std::string text(buffer, static_cast<std::size_t>(length));
  const std::size_t e = text.find('e');
  if (e != std::string::npos && text.size() - (e + 2) < 3) {
    text.insert(e + 2, 3 - (text.size() - (e + 2)), '0');
  }
  return text;
}

// Empty when the printed number is what the definition gives for the table
// as the reference reads it (checked for small tables only: the definition
// enumerates every table from scratch).
inline std::string value_problem(const reference_call& call, const std::string& printed) {
  if (call.negative || call.total > VALUE_CHECK_LIMIT) {
    return {};
  }
  const std::string expected = reference_text(defined_value(call));
  return printed == expected ? ""
                             : "printed '" + printed + "', the definition gives '" + expected + "'";
}

// Empty when the outcome of a run with these arguments keeps the contract.
inline std::string contract_problem(const std::vector<std::string>& arguments,
                                    const quadrantial::run_outcome& outcome) {
  const bool computes = arguments.size() == 4 || arguments.size() == 5;
  if (outcome.exit_status == 0) {
    if (!outcome.standard_error.empty()) {
      return "success with text on standard error";
    }
    if (!computes) {
      return outcome.standard_output == quadrantial::usage_screen() ? "" : "wrong usage screen";
    }
    const reference_call call = reference_reading(arguments);
    if (call.negative) {
      return "a negative count was not rejected";
    }
    const std::string problem = number_problem(outcome.standard_output);
    if (!problem.empty()) {
      return problem + ": '" + outcome.standard_output + "'";
    }
    return value_problem(call, outcome.standard_output);
  }
  if (outcome.exit_status == 1) {
    if (!computes) {
      return "rejection without a table";
    }
    if (!outcome.standard_output.empty()) {
      return "rejection with text on standard output";
    }
    if (!reference_reading(arguments).negative) {
      return "rejection of a table without a negative count";
    }
    const std::string& error = outcome.standard_error;
    if (error.empty() || error.find('\n') != error.size() - 1) {
      return "rejection message is not one line";
    }
    return {};
  }
  return "exit status " + std::to_string(outcome.exit_status);
}

}  // namespace fuzz_contract
