// What the stream runner must do with any bytes, read in any pieces, at any
// number of threads: write what one thread writes from one read, and a line
// for every line. Shared by the stream fuzzer and the test that replays its
// corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "batch_contract.hpp"
#include "fuzz_options.hpp"
#include "stream_runner.hpp"

namespace stream_contract {

// The first byte says how many bytes after it spell the command line
// (fuzz_options); the next how many bytes after it plan the reads, each a
// read's size and whether more input is ready after it; the next whether
// and where the text is cut into two inputs; the rest is the text.
struct stream_case {
  quadrantial::batch::batch_options options;
  std::vector<std::size_t> read_sizes{1};
  std::vector<bool> ready{true};
  std::vector<std::string> texts;  // one for each input
};

inline stream_case decode(const std::uint8_t* data, std::size_t size) {
  stream_case c;
  std::size_t pos = 0;
  const auto take = [&](std::size_t wanted) {
    const std::size_t start = std::min(pos, size);
    pos = std::min(size, start + wanted);
    return std::string_view(reinterpret_cast<const char*>(data) + start, pos - start);
  };
  const auto next_byte = [&]() -> unsigned {
    const std::string_view byte = take(1);
    return byte.empty() ? 0U : static_cast<unsigned char>(byte[0]);
  };
  const std::string_view option_bytes = take(next_byte());
  c.options = fuzz_options::options_of(reinterpret_cast<const std::uint8_t*>(option_bytes.data()),
                                       option_bytes.size());
  const std::string_view plan = take(next_byte());
  if (!plan.empty()) {
    c.read_sizes.clear();
    c.ready.clear();
  }
  for (const char byte : plan) {
    const auto b = static_cast<unsigned char>(byte);
    // Mostly reads of a few bytes, some of many kilobytes.
    c.read_sizes.push_back(b < 192 ? 1U + b % 24U : (b - 191U) * 2048U);
    c.ready.push_back(b % 3 != 0);
  }
  const unsigned split = next_byte();
  const std::string_view text = take(size);
  if (split % 2 == 1) {
    const std::size_t at = (split / 2) % (text.size() + 1);
    c.texts = {std::string(text.substr(0, at)), std::string(text.substr(at))};
  } else {
    c.texts = {std::string(text)};
  }
  return c;
}

struct outcome {
  std::string output;
  std::string messages;
  int status = -1;
  bool operator==(const outcome& other) const {
    return output == other.output && messages == other.messages && status == other.status;
  }
};

// A run at jobs threads; in_pieces reads by the plan, otherwise each input
// comes in one read.
inline outcome run(const stream_case& c, unsigned jobs, bool in_pieces) {
  quadrantial::batch::batch_options options = c.options;
  options.jobs = jobs;
  std::size_t reads = 0;
  std::size_t answers = 0;
  std::vector<std::size_t> positions(c.texts.size());
  std::vector<quadrantial::batch::stream_input> inputs(c.texts.size());
  for (std::size_t k = 0; k < c.texts.size(); ++k) {
    inputs[k].name = "input" + std::to_string(k + 1);
    inputs[k].read = [&, k](char* buffer, std::size_t size) -> std::ptrdiff_t {
      std::size_t n =
          in_pieces ? std::min(size, c.read_sizes[reads++ % c.read_sizes.size()]) : size;
      n = std::min(n, c.texts[k].size() - positions[k]);
      std::memcpy(buffer, c.texts[k].data() + positions[k], n);
      positions[k] += n;
      return static_cast<std::ptrdiff_t>(n);
    };
    if (in_pieces) {
      inputs[k].more_ready = [&] { return static_cast<bool>(c.ready[answers++ % c.ready.size()]); };
    }
  }
  outcome result;
  quadrantial::batch::stream_output output;
  output.write = [&result](std::string_view text) {
    result.output += text;
    return std::string();
  };
  output.message = [&result](std::string_view text) { result.messages += text; };
  result.status = quadrantial::batch::run_streams(options, inputs, output);
  return result;
}

// The lines of an input as the program reads them.
inline std::size_t line_count(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  return batch_contract::lines_of(text).size();
}

// Empty when the contract holds.
inline std::string contract_problem(const stream_case& c) {
  const outcome reference = run(c, 1, false);
  for (const unsigned jobs : {1U, 3U, 8U}) {
    if (!(run(c, jobs, true) == reference)) {
      return "reading in pieces at -j" + std::to_string(jobs) + " changes the run";
    }
  }
  const bool stopped = reference.status == 2 || (c.options.records.strict && reference.status == 1);
  std::size_t lines = 0;
  // A record that spans lines and is longer than --max-line is written as
  // one line.
  bool may_read_past_lines = false;
  for (const std::string& text : c.texts) {
    lines += line_count(text);
    may_read_past_lines = may_read_past_lines ||
                          (batch_contract::records_span_lines(c.options.records) &&
                           text.find('"') != std::string::npos && text.size() > c.options.max_line);
  }
  if (!stopped && !may_read_past_lines &&
      batch_contract::lines_of(reference.output).size() != lines) {
    return "the output has " + std::to_string(batch_contract::lines_of(reference.output).size()) +
           " lines for " + std::to_string(lines);
  }
  return {};
}

}  // namespace stream_contract
