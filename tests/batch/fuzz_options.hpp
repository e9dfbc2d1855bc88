// A command line of quadrantial-batch drawn from fuzz bytes: any options, in
// any order, repeated, with long result lists; parsed as the program parses
// it. Shared by the record-core and the stream fuzzers.
#pragma once

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "batch_options.hpp"
#include "result_columns.hpp"

namespace fuzz_options {

// Reads bytes in order; past the end every byte is 0.
class byte_reader {
 public:
  byte_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  unsigned next() { return pos_ < size_ ? data_[pos_++] : 0U; }
  bool done() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

inline std::string column_list(byte_reader& bytes) {
  const auto& columns = quadrantial::batch::all_columns();
  const unsigned count = 1 + bytes.next() % 64;
  std::string list;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) {
      list += ',';
    }
    // Two choices more: the columns that follow the alternative.
    const std::size_t choice = bytes.next() % (columns.size() + 2);
    list += choice == columns.size()       ? quadrantial::batch::P_VALUE_NAME
            : choice == columns.size() + 1 ? quadrantial::batch::LOG10_P_VALUE_NAME
                                           : quadrantial::batch::column_name(columns[choice]);
  }
  return list;
}

// Any byte but those that results are written with (digits, letters, point
// and signs), which the contracts could not tell from a delimiter.
inline char delimiter(unsigned byte) {
  const auto ch = static_cast<char>(byte);
  const bool in_results =
      std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '.' || ch == '-' || ch == '+';
  return in_results ? ',' : ch;
}

// The arguments that the option bytes spell: each byte chooses an option,
// the bytes after it its value.
inline std::vector<std::string> arguments_of(byte_reader bytes) {
  std::vector<std::string> words{"quadrantial-batch"};
  while (!bytes.done()) {
    const unsigned choice = bytes.next();
    switch (choice % 15) {
      case 0:
        words.insert(words.end(), {"-r", column_list(bytes)});
        break;
      case 1:  // 0 and 18 are usage errors
        words.insert(words.end(), {"--digits", std::to_string(bytes.next() % 19)});
        break;
      case 2:
        words.insert(words.end(), {"-d", std::string(1, delimiter(bytes.next()))});
        break;
      case 3: {
        // Numbers, or names that a header may hold (a usage error without
        // --header).
        const bool by_name = bytes.next() % 2 == 1;
        std::string fields;
        for (int k = 0; k < 4; ++k) {
          if (k > 0) {
            fields += ',';
          }
          const unsigned field = bytes.next() % 8;
          fields +=
              by_name ? std::string(1, static_cast<char>('a' + field)) : std::to_string(1 + field);
        }
        words.insert(words.end(), {"-c", fields});
        break;
      }
      case 4:
        words.insert(words.end(), {"--level", std::to_string((1 + bytes.next()) / 257.0)});
        break;
      case 5: {
        const char* const alternatives[] = {"two_sided", "less", "greater"};
        words.insert(words.end(), {"--alternative", alternatives[bytes.next() % 3]});
        break;
      }
      case 6:
        words.emplace_back("--classic");
        break;
      case 7:
        words.emplace_back("--strict");
        break;
      case 8:
        words.emplace_back("--header");
        break;
      case 9:
        words.emplace_back("--max-line=" + std::to_string(1 + bytes.next() % 200));
        break;
      case 10:
        words.emplace_back("-j" + std::to_string(1 + bytes.next() % 8));
        break;
      case 11:
        words.emplace_back("--quiet");
        break;
      case 12: {
        // Repeated or unknown methods are usage errors.
        const char* const methods[] = {"bonferroni", "holm", "hochberg", "bh", "BY", "fdr", "x"};
        std::string list = methods[bytes.next() % 7];
        for (unsigned more = bytes.next() % 3; more > 0; --more) {
          list += std::string(",") + methods[bytes.next() % 7];
        }
        words.insert(words.end(), {"--adjust", list});
        break;
      }
      case 13: {
        // 0 and a negative ratio are usage errors, as is any ratio but 1
        // with --classic.
        const char* const ratios[] = {"1", "2", "0.25", "1e-3", "1000", "0", "-1"};
        words.insert(words.end(), {"--odds-ratio", ratios[bytes.next() % 7]});
        break;
      }
      default:
        words.insert(words.end(), {"-d", "\\t"});
    }
  }
  return words;
}

// The options of the drawn command line; the defaults when it is a usage
// error.
inline quadrantial::batch::batch_options options_of(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> words = arguments_of(byte_reader(data, size));
  std::vector<const char*> argv;
  argv.reserve(words.size());
  for (const std::string& word : words) {
    argv.push_back(word.c_str());
  }
  quadrantial::batch::parsed_command_line parsed =
      quadrantial::batch::parse_command_line(static_cast<int>(argv.size()), argv.data());
  if (parsed.what != quadrantial::batch::parsed_command_line::action::run) {
    return {};
  }
  return parsed.options;
}

}  // namespace fuzz_options
