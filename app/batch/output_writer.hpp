// The writing side of a run: processed chunks written in input order, the
// progress line, the spool of a run with adjusted P-values, and the run's
// outcome.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "decimal_format.hpp"
#include "record_processor.hpp"
#include "stream_runner.hpp"
#include "work_item.hpp"

namespace quadrantial::batch {

// The progress line on standard error: only when asked for, and only once
// the run has lasted a moment.
class progress_meter {
 public:
  using clock = std::chrono::steady_clock;

  explicit progress_meter(const stream_output& output)
      : output_(output), enabled_(output.show_progress), start_(clock::now()) {}

  void update(std::uint64_t records, const work_item& item) {
    if (!enabled_) {
      return;
    }
    const clock::time_point now = clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(200)) {
      return;
    }
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line =
        "quadrantial-batch: " + std::to_string(records) + " records, " +
        std::to_string(static_cast<std::uint64_t>(static_cast<double>(records) / seconds)) +
        " a second";
    if (item.source_size && *item.source_size > 0) {
      line += ", " + std::to_string(item.end_offset * 100 / *item.source_size) + "% of " +
              std::string(item.origin.source_name);
    }
    show(line);
  }

  // Removes the line, before a message or at the end.
  void clear() {
    if (width_ > 0) {
      std::string blank(width_ + 2, ' ');
      blank.front() = '\r';
      blank.back() = '\r';
      output_.message(blank);
      width_ = 0;
    }
  }

 private:
  void show(const std::string& line) {
    std::string text = "\r" + line;
    if (line.size() < width_) {
      text.append(width_ - line.size(), ' ');
    }
    width_ = std::max(width_, line.size());
    output_.message(text);
  }

  const stream_output& output_;
  bool enabled_;
  clock::time_point start_;
  clock::time_point last_{};
  std::size_t width_ = 0;
};

// The output of a run with adjusted P-values, held until every P-value is
// known: an unlinked temporary file, so that memory holds only a few bytes
// per record.
class spool_file {
 public:
  spool_file() = default;
  spool_file(const spool_file&) = delete;
  spool_file& operator=(const spool_file&) = delete;
  ~spool_file() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  // Empty, or the message when it cannot be written.
  std::string append(std::string_view text) {
    if (fd_ < 0) {
      std::string problem = create();
      if (!problem.empty()) {
        return problem;
      }
    }
    while (!text.empty()) {
      const ssize_t n = ::write(fd_, text.data(), text.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return failure("cannot write the temporary file in", n < 0 ? errno : ENOSPC);
      }
      text.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::uint64_t>(n);
    }
    return {};
  }

  // Reads up to size bytes from offset: their count, or -1 with errno set.
  std::ptrdiff_t read(char* buffer, std::size_t size, std::uint64_t offset) const {
    ssize_t n = 0;
    do {
      n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
  }

  std::uint64_t size() const { return size_; }

  std::string failure(std::string_view what, int error) const {
    return "quadrantial-batch: " + std::string(what) + " " + folder_ + ": " + std::strerror(error) +
           "\n";
  }

 private:
  // In the system's folder for temporary files (TMPDIR, else /tmp).
  std::string create() {
    try {
      folder_ = std::filesystem::temp_directory_path().string();
    } catch (const std::filesystem::filesystem_error& problem) {
      return "quadrantial-batch: cannot use the folder for temporary files (TMPDIR): " +
             std::string(std::strerror(problem.code().value())) + "\n";
    }
    std::string path = (std::filesystem::path(folder_) / "quadrantial-batch-XXXXXX").string();
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      return failure("cannot make a temporary file in", errno);
    }
    ::unlink(path.c_str());
    return {};
  }

  std::string folder_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Writes processed chunks in order and keeps the run's outcome.
class output_writer {
 public:
  output_writer(const stream_output& output, const record_settings& settings)
      : output_(output), progress_(output), settings_(settings) {}

  // False when the run must stop: an input or the output failed, or a
  // strict run met a bad record.
  bool write(const work_item& item) {
    if (item.out_of_memory) {
      return fail(OUT_OF_MEMORY);
    }
    if (!item.fatal_error.empty()) {
      return fail(item.fatal_error);
    }
    const chunk_result& result = item.result;
    if (!settings_.adjustments.empty()) {
      const std::string problem = spool(result);
      if (!problem.empty()) {
        return fail(problem);
      }
    } else if (!result.output.empty()) {
      const std::string problem = output_.write(result.output);
      if (!problem.empty()) {
        return fail("quadrantial-batch: cannot write to standard output: " + problem + "\n");
      }
    }
    if (bad_records_ == 0 && result.bad_records > 0) {
      first_bad_ =
          std::string(item.origin.source_name) + ":" + std::to_string(result.first_bad_line);
      hint_ = result.hint;
    }
    records_ += result.records;
    bad_records_ += result.bad_records;
    if (!result.diagnostics.empty()) {
      progress_.clear();
      output_.message(result.diagnostics);
    }
    progress_.update(records_, item);
    stopped_ = stopped_ || result.stopped;
    return !result.stopped;
  }

  // With adjustments, once every chunk is written: the spooled output with
  // each record's adjusted P-values inserted. Nothing when the run stopped
  // early, which would adjust over a part of the records.
  void write_adjusted() {
    if (settings_.adjustments.empty() || stopped_) {
      return;
    }
    std::vector<std::vector<double>> adjusted;
    adjusted.reserve(settings_.adjustments.size());
    for (const adjustment method : settings_.adjustments) {
      adjusted.push_back(adjust_p_values(p_values_, method));
    }
    std::vector<double>().swap(p_values_);
    const std::string problem = copy_spool(adjusted);
    if (!problem.empty()) {
      fail(problem);
    }
  }

  void stopped() const {
    if (output_.stopped) {
      output_.stopped();
    }
  }

  bool fail(std::string_view message) {
    stopped_ = true;
    progress_.clear();
    output_.message(message);
    fatal_ = true;
    return false;
  }

  int exit_status() {
    progress_.clear();
    if (fatal_) {
      return 2;
    }
    return bad_records_ > 0 ? 1 : 0;
  }

  // The run's last words on standard error, when records were bad.
  void summarize() {
    if (bad_records_ == 0 || summarized_) {
      return;
    }
    summarized_ = true;
    progress_.clear();
    std::string text = "quadrantial-batch: " + std::to_string(bad_records_) + " of " +
                       std::to_string(records_) + (records_ == 1 ? " record" : " records") +
                       (bad_records_ == 1 ? " was" : " were") + " bad, the first at " + first_bad_ +
                       "\n";
    if (!hint_.empty()) {
      text += "quadrantial-batch: hint: " + std::string(hint_) + "\n";
    }
    output_.message(text);
  }

 private:
  std::string spool(const chunk_result& result) {
    for (const chunk_result::adjusted_record& record : result.p_values) {
      offsets_.push_back(spool_.size() + record.offset);
      p_values_.push_back(record.p_value);
    }
    return spool_.append(result.output);
  }

  // Copies the spool to the output in blocks, the adjusted columns inserted
  // at each record's offset.
  std::string copy_spool(const std::vector<std::vector<double>>& adjusted) {
    constexpr std::size_t BLOCK = 64 * KIB;
    const char delimiter = output_delimiter(settings_);
    const int digits = settings_.classic ? 6 : settings_.digits;
    std::string out;
    out.reserve(2 * BLOCK);
    std::string block(BLOCK, '\0');
    std::uint64_t block_start = 0;
    std::size_t block_length = 0;
    std::uint64_t pos = 0;
    for (std::size_t k = 0; pos < spool_.size() || k < offsets_.size();) {
      const std::uint64_t stop = k < offsets_.size() ? offsets_[k] : spool_.size();
      while (pos < stop) {
        if (pos >= block_start + block_length) {
          const std::ptrdiff_t n = spool_.read(block.data(), BLOCK, pos);
          if (n <= 0) {
            return spool_.failure("cannot read the temporary file in", n < 0 ? errno : EIO);
          }
          block_start = pos;
          block_length = static_cast<std::size_t>(n);
        }
        const auto length =
            static_cast<std::size_t>(std::min(stop, block_start + block_length) - pos);
        out.append(block, static_cast<std::size_t>(pos - block_start), length);
        pos += length;
      }
      if (k < offsets_.size()) {
        for (const std::vector<double>& column : adjusted) {
          append_number(delimiter, column[k], digits, out);
        }
        ++k;
      }
      if (out.size() >= BLOCK || (pos == spool_.size() && k == offsets_.size())) {
        const std::string problem = output_.write(out);
        if (!problem.empty()) {
          return "quadrantial-batch: cannot write to standard output: " + problem + "\n";
        }
        out.clear();
      }
    }
    return {};
  }

  static void append_number(char delimiter, double x, int digits, std::string& out) {
    out += delimiter;
    if (std::isnan(x)) {
      out += "NA";
      return;
    }
    const std::size_t at = out.size();
    out.resize(at + FORMATTED_SIZE);
    out.resize(at + write_double(x, digits, &out[at]));
  }

  const stream_output& output_;
  progress_meter progress_;
  const record_settings& settings_;
  spool_file spool_;
  std::vector<std::uint64_t> offsets_;  // of each record's adjusted columns
  std::vector<double> p_values_;
  bool stopped_ = false;
  std::uint64_t records_ = 0;
  std::uint64_t bad_records_ = 0;
  std::string first_bad_;  // its input and line
  std::string_view hint_;
  bool summarized_ = false;
  bool fatal_ = false;
};

}  // namespace quadrantial::batch
