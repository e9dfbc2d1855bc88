#include "stream_runner.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "decimal_format.hpp"
#include "line_ends.hpp"
#include "quadrantial/fisher.hpp"
#include "record_ends.hpp"

namespace quadrantial::batch {

namespace {

constexpr std::size_t KIB = 1024;
// A chunk of short lines holds about this much text: a few thousand
// records, enough that waking a thread for it costs next to nothing beside
// them.
constexpr std::size_t CHUNK_BYTES = 64 * KIB;
constexpr std::size_t READ_BYTES = 64 * KIB;
// The rows and messages of one chunk stay below this, which bounds its
// number of lines.
constexpr std::size_t RESULT_BYTES = 2048 * KIB;
// The chunks in flight stay within this, unless --max-line needs more.
constexpr std::size_t MEMORY_BUDGET = 64 * KIB * KIB;
// Longer than the buffers of a chunk of short lines.
constexpr std::size_t MMAP_THRESHOLD = 1024 * KIB;
constexpr std::string_view STANDARD_INPUT_NAME = "(standard input)";
constexpr std::string_view OUT_OF_MEMORY = "quadrantial-batch: out of memory\n";

// The bounds that keep a run's memory within its budget whatever the input.
// Chunks of short lines are charged for the most their text, rows and
// messages can take, and take at most seven eighths of the budget; a line
// longer than a chunk is charged as it is read, and waits until its charge
// fits beside the chunks in flight (or until it is alone).
struct memory_plan {
  std::size_t max_line = DEFAULT_MAX_LINE;
  std::size_t max_lines = 1;      // in one chunk
  std::size_t chunk_charge = 0;   // of a chunk of short lines
  std::size_t row_bytes = 0;      // the most a line adds to its output
  std::size_t message_bytes = 0;  // the longest message about a line
  std::size_t budget = MEMORY_BUDGET;
  std::size_t max_chunks = 1;  // in flight

  // A long line's text, its copy in the output and their spare capacity.
  static std::size_t long_line_charge(std::size_t bytes) { return 4 * bytes; }
};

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
  plan.max_chunks = std::clamp<std::size_t>(plan.budget / 8 * 7 / plan.chunk_charge, 1,
                                            8 * std::size_t{workers} + 8);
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

enum class chunk_kind {
  lines,        // whole lines, to be processed
  unread_line,  // a line longer than the limit, read past
  read_error,   // reading failed after the lines before it
  end,          // the input is at its end
};

// A chunk on its way from the reader through a worker to the writer.
struct work_item {
  chunk_kind kind = chunk_kind::lines;
  std::string text;
  chunk_origin origin;
  bool crlf = false;             // of an unread line
  std::size_t lines = 0;         // at most, in a chunk of lines
  std::uint64_t end_offset = 0;  // bytes of the input up to the chunk's end
  std::optional<std::uint64_t> source_size;
  // The settings of the chunk's input (its header may have chosen the count
  // fields).
  std::shared_ptr<const record_settings> settings;
  chunk_result result;
  // A message that ends the run: a read error, or a strict run's unread
  // line.
  std::string fatal_error;
  bool out_of_memory = false;
  std::size_t extra_charge = 0;  // for a line longer than a chunk
  bool done = false;             // processed; guarded by the pipeline's lock
};

// Releases the buffers of an item that held a long line, so that the items
// kept for reuse stay within their charge.
void trim(work_item& item) {
  if (item.extra_charge > 0) {
    std::string().swap(item.text);
    std::string().swap(item.result.output);
    std::string().swap(item.result.diagnostics);
    item.extra_charge = 0;
  }
}

// Asks for bytes beyond a chunk's charge; false when the run is stopping.
using charge_request = std::function<bool(std::size_t bytes)>;

// How far the line ends of a chunk's text have been found.
class line_scan {
 public:
  explicit line_scan(std::optional<char> delimiter) : ends_(delimiter) {}

  // Finds the line ends up to the end of text, and not past the
  // max_lines-th; a final carriage return only when it is known to end its
  // line (a line feed may follow it).
  // It stops before a line longer than max_line.
  void advance(std::string_view text, bool final_carriage_return_ends, const memory_plan& plan) {
    limit_ = text.size();
    if (!final_carriage_return_ends && limit_ > 0 && text.back() == '\r') {
      --limit_;
    }
    while (lines_ < plan.max_lines && !long_line_end_) {
      const std::size_t end = ends_.find(text, scanned_, limit_);
      if (end - cut_ > plan.max_line) {
        long_line_end_ = end;
        return;
      }
      if (end == limit_) {
        scanned_ = limit_;
        return;
      }
      scanned_ = after_line_end(text, end);
      cut_ = scanned_;
      ++lines_;
    }
  }

  // Where the line after the cut, longer than max_line, ends: the end of
  // the text when it goes on beyond it.
  std::optional<std::size_t> long_line_end() const { return long_line_end_; }
  std::size_t lines() const { return lines_; }
  // Just after the last line end found; 0 when there is none.
  std::size_t cut() const { return cut_; }

 private:
  record_end_finder ends_;
  std::size_t scanned_ = 0;
  std::size_t limit_ = 0;
  std::size_t lines_ = 0;
  std::size_t cut_ = 0;
  std::optional<std::size_t> long_line_end_;
};

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";  // UTF-8

// The first record of text that is neither empty nor a comment, and the
// number of lines before it.
struct record_line {
  std::string_view text;
  std::size_t index = 0;
};

std::optional<record_line> first_record_line(std::string_view text, std::optional<char> delimiter) {
  record_end_finder ends(delimiter);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = ends.find(text, pos, text.size());
    const std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.front() != '#') {
      return record_line{line, line_ends_in(text.substr(0, pos))};
    }
    pos = after_line_end(text, end);
  }
  return std::nullopt;
}

// Cuts one input into chunks of whole lines, numbering them as it goes. A
// chunk ends at a line end, after CHUNK_BYTES or max_lines, or as soon as no
// more input is ready. A line longer than the limit is read past, not held.
// A UTF-8 byte-order mark at the start of the input is dropped.
class chunk_reader {
 public:
  chunk_reader(const stream_input& input, const memory_plan& plan, const batch_options& options)
      : input_(input),
        plan_(plan),
        header_pending_(options.header),
        count_field_names_(options.count_field_names),
        settings_(std::make_shared<record_settings>(options.records)) {}

  // Fills the item with the next chunk, the next unread line, the error
  // that ended reading (after the lines read before it) or the end.
  void next(work_item& item, const charge_request& charge) {
    item.fatal_error.clear();
    item.source_size = input_.size;
    if (!error_.empty() || (end_of_input_ && carry_.empty())) {
      item.kind = error_.empty() ? chunk_kind::end : chunk_kind::read_error;
      item.fatal_error = error_;
      return;
    }
    item.kind = chunk_kind::lines;
    std::string& text = item.text;
    text.clear();
    text.reserve(CHUNK_BYTES);
    text.append(carry_);
    carry_.clear();
    line_scan scan(settings_->delimiter);
    std::size_t allowed = CHUNK_BYTES;
    for (;;) {
      if (byte_order_mark_settled(text)) {
        scan.advance(text, end_of_input_, plan_);
        if (scan.long_line_end() && scan.cut() == 0) {
          read_past_long_line(item);
          return;
        }
        if (scan.long_line_end() || complete(text, scan)) {
          // A final carriage return may have shown complete() a line over
          // the limit at the start of the text.
          if (scan.long_line_end() && scan.cut() == 0) {
            read_past_long_line(item);
            return;
          }
          break;
        }
      }
      const std::size_t wanted = text.size() < CHUNK_BYTES ? CHUNK_BYTES - text.size() : READ_BYTES;
      if (text.size() + wanted > allowed) {
        // A line longer than a chunk.
        const std::size_t more =
            std::min(std::max(2 * allowed, text.size() + wanted), plan_.max_line + 2 * READ_BYTES);
        if (!charge(memory_plan::long_line_charge(more - allowed))) {
          item.kind = chunk_kind::end;
          return;
        }
        allowed = more;
        text.reserve(allowed);
      }
      if (!read_more(text, wanted)) {
        if (scan.cut() == 0) {
          item.kind = chunk_kind::read_error;
          item.fatal_error = error_;
          return;
        }
        // The lines before the error are written; the unfinished one is
        // lost with the error.
        text.resize(scan.cut());
        hand_out(item, scan.lines());
        return;
      }
    }
    const bool whole_text =
        end_of_input_ && scan.lines() < plan_.max_lines && !scan.long_line_end();
    const std::size_t cut = whole_text ? text.size() : scan.cut();
    carry_.assign(text, cut);
    text.resize(cut);
    if (text.empty()) {
      item.kind = chunk_kind::end;
      return;
    }
    hand_out(item, scan.lines());
  }

 private:
  // Whether the chunk is to be handed out now. When no more input is ready,
  // a final carriage return ends its line, and a line feed that follows it
  // later belongs to the same line end.
  bool complete(const std::string& text, line_scan& scan) {
    if (end_of_input_ || scan.lines() >= plan_.max_lines) {
      return true;
    }
    if (scan.cut() > 0 && text.size() >= CHUNK_BYTES) {
      return true;
    }
    const bool final_carriage_return = !text.empty() && text.back() == '\r';
    if ((scan.cut() == 0 && !final_carriage_return) || !input_.more_ready || input_.more_ready()) {
      return false;
    }
    // With the count fields named, nothing of an input is written before its
    // header has chosen them: the lines before it wait for it.
    if (header_pending_ && count_field_names_ &&
        !first_record_line(std::string_view(text).substr(0, scan.cut()), settings_->delimiter)) {
      return false;
    }
    if (final_carriage_return) {
      scan.advance(text, true, plan_);
      if (scan.cut() == 0 && !scan.long_line_end()) {
        return false;  // inside quotes, where it ends no record
      }
      skip_line_feed_ = scan.cut() == text.size();
    }
    return true;
  }

  // False while the text may be the start of a byte-order mark.
  bool byte_order_mark_settled(std::string& text) {
    if (mark_settled_) {
      return true;
    }
    if (text.size() < BYTE_ORDER_MARK.size() && !end_of_input_ &&
        BYTE_ORDER_MARK.starts_with(text)) {
      return false;
    }
    mark_settled_ = true;
    if (std::string_view(text).starts_with(BYTE_ORDER_MARK)) {
      // Spreadsheets begin their text exports with one; it is not data.
      text.erase(0, BYTE_ORDER_MARK.size());
    }
    return true;
  }

  void hand_out(work_item& item, std::size_t lines) {
    item.origin = {input_.name, next_line_, header_pending_};
    item.lines = lines + 1;  // with an unfinished last one
    item.end_offset = offset_;
    if (header_pending_) {
      const std::optional<record_line> header = first_record_line(item.text, settings_->delimiter);
      if (header) {
        header_pending_ = false;
        read_count_fields(header->text, next_line_ + header->index, item);
      }
    }
    item.settings = settings_;
    // With a delimiter a record may span lines.
    next_line_ += settings_->delimiter ? line_ends_in(item.text) : lines;
  }

  // With -c by names, the header chooses the count fields of this input; a
  // name it lacks ends the run before any of the input is written.
  void read_count_fields(std::string_view header, std::uint64_t line, work_item& item) {
    if (!count_field_names_) {
      return;
    }
    std::string problem;
    const auto fields = fields_named(*settings_, header, *count_field_names_, problem);
    if (!fields) {
      error_ = "quadrantial-batch: " + input_.name + ":" + std::to_string(line) + ": " + problem +
               " (see --fields)\n";
      item.kind = chunk_kind::read_error;
      item.fatal_error = error_;
      return;
    }
    auto settings = std::make_shared<record_settings>(*settings_);
    settings->count_fields = *fields;
    settings_ = std::move(settings);
  }

  // Reads past the rest of a record that is too long, which begins the
  // item's text, keeping only what follows it. Reading goes on after the
  // first line end past the limit, inside quotes or not, however much of
  // the record has been read: a quote never closed ends there.
  void read_past_long_line(work_item& item) {
    std::string& text = item.text;
    line_end_finder limit_ends;
    const std::size_t end =
        limit_ends.find(text, std::min(plan_.max_line, text.size()), text.size());
    item.kind = chunk_kind::unread_line;
    item.crlf = false;
    item.origin = {input_.name, next_line_, false};
    next_line_ += 1 + line_ends_in(std::string_view(text).substr(0, end));
    bool found = end < text.size();
    if (found) {
      note_line_end(text, end, item);
    }
    std::string().swap(text);
    std::string buffer;
    while (!found && !end_of_input_) {
      buffer.clear();
      if (!read_more(buffer, READ_BYTES)) {
        break;
      }
      line_end_finder ends;
      const std::size_t end_in_buffer = ends.find(buffer, 0, buffer.size());
      found = end_in_buffer < buffer.size();
      if (found) {
        note_line_end(buffer, end_in_buffer, item);
      }
    }
    item.end_offset = offset_;
  }

  // Keeps what follows the line end at end of text; a final carriage return
  // may be followed by a line feed of the same line end.
  void note_line_end(const std::string& text, std::size_t end, work_item& item) {
    item.crlf = text[end] == '\r';
    if (item.crlf && end + 1 == text.size()) {
      skip_line_feed_ = true;
    } else {
      carry_.assign(text, after_line_end(text, end));
    }
  }

  // Appends up to wanted bytes; false with error_ set when reading failed.
  bool read_more(std::string& text, std::size_t wanted) {
    const std::size_t old_size = text.size();
    text.resize(old_size + wanted);
    const std::ptrdiff_t n = input_.read(text.data() + old_size, wanted);
    if (n < 0) {
      error_ = cannot_read(input_.name, errno);
      text.resize(old_size);
      return false;
    }
    const auto got = static_cast<std::size_t>(n);
    text.resize(old_size + got);
    offset_ += got;
    end_of_input_ = got == 0;
    if (skip_line_feed_ && got > 0) {
      skip_line_feed_ = false;
      if (text[old_size] == '\n') {
        text.erase(old_size, 1);
      }
    }
    return true;
  }

  const stream_input& input_;
  const memory_plan& plan_;
  bool header_pending_;
  const std::optional<std::array<std::string, 4>>& count_field_names_;
  std::shared_ptr<const record_settings> settings_;
  bool end_of_input_ = false;
  bool mark_settled_ = false;
  bool skip_line_feed_ = false;
  std::string carry_;
  std::string error_;
  std::uint64_t offset_ = 0;
  std::uint64_t next_line_ = 1;
};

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
    return "quadrantial-batch: " + std::string(what) + " " + directory() + ": " +
           std::strerror(error) + "\n";
  }

 private:
  static std::string directory() {
    const char* const tmpdir = std::getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  }

  std::string create() {
    std::string path = directory() + "/quadrantial-batch-XXXXXX";
    fd_ = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd_ < 0) {
      return failure("cannot make a temporary file in", errno);
    }
    ::unlink(path.c_str());
    return {};
  }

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

struct run_context {
  const batch_options& options;
  const std::vector<stream_input>& inputs;
  fisher_request request;
  memory_plan plan;
};

void process_unread_line(const run_context& context, work_item& item) {
  const std::string message =
      "quadrantial-batch: " + std::string(item.origin.source_name) + ":" +
      std::to_string(item.origin.first_line) + ": the line is longer than " +
      std::to_string(context.options.max_line) + " bytes (see --max-line)\n";
  chunk_result& result = item.result;
  result = chunk_result{};
  if (context.options.records.strict) {
    item.fatal_error = message;
    return;
  }
  append_unread_record(context.options.records, item.crlf, result);
  if (!context.options.records.quiet) {
    result.diagnostics = message;
  }
  result.records = 1;
  result.bad_records = 1;
  result.first_bad_line = item.origin.first_line;
}

// Reserves what a chunk's rows and messages can take at most, so that they
// never grow into twice what they hold; pages not written stay unused.
void reserve_results(const memory_plan& plan, work_item& item) {
  item.result.output.reserve(item.text.size() + item.lines * plan.row_bytes);
  item.result.diagnostics.reserve(item.lines * plan.message_bytes);
}

void process(const run_context& context, work_item& item) {
  try {
    if (item.kind == chunk_kind::unread_line) {
      process_unread_line(context, item);
    } else if (item.kind == chunk_kind::lines) {
      reserve_results(context.plan, item);
      process_chunk(*item.settings, context.request, item.text, item.origin, item.result);
    }
  } catch (const std::bad_alloc&) {
    item.out_of_memory = true;
  }
}

// Every input in turn on the calling thread.
int run_sequentially(const run_context& context, output_writer& writer) {
  work_item item;
  const charge_request granted = [&item](std::size_t bytes) {
    item.extra_charge += bytes;
    return true;
  };
  for (const stream_input& input : context.inputs) {
    chunk_reader reader(input, context.plan, context.options);
    for (;;) {
      item.out_of_memory = false;
      reader.next(item, granted);
      if (item.kind == chunk_kind::end) {
        break;
      }
      process(context, item);
      const bool go_on = writer.write(item);
      trim(item);
      if (!go_on) {
        return writer.exit_status();
      }
    }
  }
  return writer.exit_status();
}

// The chunks in flight: read in input order on the calling thread,
// processed by the workers, written in input order by the writer thread.
// Every change to the queues and to an item's done flag happens under one
// lock; an item is filled before it is queued and refilled only after it
// was written.
class chunk_pipeline {
 public:
  chunk_pipeline(const run_context& context, output_writer& writer)
      : context_(context), writer_(writer) {
    items_.reserve(context.plan.max_chunks);
    free_.reserve(context.plan.max_chunks);
  }

  // Returns false when no thread could be started, before anything was
  // read.
  bool run(unsigned workers) {
    std::thread writer_thread;
    try {
      writer_thread = std::thread([this] { write_in_order(); });
    } catch (const std::system_error&) {
      return false;
    }
    std::vector<std::thread> threads;
    start_workers(workers, threads);
    if (threads.empty()) {
      finish(writer_thread, threads);
      return false;
    }
    try {
      read_all_inputs();
    } catch (const std::bad_alloc&) {
      reader_out_of_memory_ = true;
    }
    finish(writer_thread, threads);
    if (reader_out_of_memory_) {
      writer_.fail(OUT_OF_MEMORY);
    }
    return true;
  }

 private:
  void start_workers(unsigned workers, std::vector<std::thread>& threads) {
    try {
      threads.reserve(workers);
      for (unsigned i = 0; i < workers; ++i) {
        threads.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
      // The threads that did start do the work.
    }
  }

  void finish(std::thread& writer_thread, std::vector<std::thread>& threads) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      input_finished_ = true;
    }
    item_done_.notify_all();
    writer_thread.join();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      workers_finish_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
  }

  void read_all_inputs() {
    for (const stream_input& input : context_.inputs) {
      chunk_reader reader(input, context_.plan, context_.options);
      for (;;) {
        work_item* item = take_item();
        if (item == nullptr) {
          return;
        }
        reader.next(*item, [this, item](std::size_t bytes) { return charge(*item, bytes); });
        if (item->kind == chunk_kind::end) {
          put_back(item);
          break;
        }
        const bool last = item->kind == chunk_kind::read_error;
        submit(item);
        if (last) {
          return;
        }
      }
    }
  }

  // An item to fill once fewer than max_chunks are in flight and its charge
  // fits; nullptr once the run is stopping.
  work_item* take_item() {
    std::unique_lock<std::mutex> lock(mutex_);
    space_free_.wait(lock, [this] {
      const memory_plan& plan = context_.plan;
      const bool fits = (taken_ + 1) * plan.chunk_charge + extra_charged_ <= plan.budget;
      return stopping_ || (taken_ < plan.max_chunks && (fits || taken_ == 0));
    });
    if (stopping_) {
      return nullptr;
    }
    if (free_.empty()) {
      items_.push_back(std::make_unique<work_item>());
      free_.push_back(items_.back().get());
    }
    work_item* item = free_.back();
    free_.pop_back();
    ++taken_;
    item->done = false;
    item->out_of_memory = false;
    item->extra_charge = 0;
    return item;
  }

  void put_back(work_item* item) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      release(item);
    }
    space_free_.notify_all();
  }

  // Waits until the extra bytes fit in the budget, or until the item being
  // read is the only one in flight.
  bool charge(work_item& item, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_free_.wait(lock, [&] {
      const std::size_t charged = taken_ * context_.plan.chunk_charge + extra_charged_;
      return stopping_ || charged + bytes <= context_.plan.budget || in_order_.empty();
    });
    if (stopping_) {
      return false;
    }
    extra_charged_ += bytes;
    item.extra_charge += bytes;
    return true;
  }

  // Items that need no worker (an unread line, a read error) go straight to
  // the writer.
  void submit(work_item* item) {
    const bool to_process = item->kind == chunk_kind::lines;
    if (item->kind == chunk_kind::unread_line) {
      process(context_, *item);
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      item->done = !to_process;
      in_order_.push_back(item);
      if (to_process) {
        to_process_.push_back(item);
      }
    }
    (to_process ? work_ready_ : item_done_).notify_one();
  }

  void work() {
    // The engine's rare exact refinements keep per-thread caches; they are
    // released before the thread ends.
    struct release_caches {
      release_caches() = default;
      release_caches(const release_caches&) = delete;
      release_caches& operator=(const release_caches&) = delete;
      ~release_caches() { quadrantial::release_thread_caches(); }
    } const releaser;
    for (;;) {
      work_item* item = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock,
                         [this] { return workers_finish_ || stopping_ || !to_process_.empty(); });
        if (stopping_ || to_process_.empty()) {
          return;
        }
        item = to_process_.front();
        to_process_.pop_front();
      }
      process(context_, *item);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        item->done = true;
      }
      item_done_.notify_all();
    }
  }

  void write_in_order() {
    for (;;) {
      work_item* item = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        item_done_.wait(lock, [this] {
          return stopping_ || (!in_order_.empty() && in_order_.front()->done) ||
                 (input_finished_ && in_order_.empty());
        });
        if (stopping_ || in_order_.empty()) {
          return;
        }
        item = in_order_.front();
      }
      bool go_on = false;
      try {
        go_on = writer_.write(*item);
      } catch (const std::bad_alloc&) {
        writer_.fail(OUT_OF_MEMORY);
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        in_order_.pop_front();
        release(item);
        stopping_ = stopping_ || !go_on;
      }
      space_free_.notify_all();
      if (!go_on) {
        work_ready_.notify_all();
        writer_.stopped();
        return;
      }
    }
  }

  // Under the lock.
  void release(work_item* item) {
    extra_charged_ -= item->extra_charge;
    trim(*item);
    --taken_;
    free_.push_back(item);
  }

  const run_context& context_;
  output_writer& writer_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable item_done_;
  std::condition_variable space_free_;
  std::vector<std::unique_ptr<work_item>> items_;
  std::vector<work_item*> free_;
  std::deque<work_item*> in_order_;  // read, in input order, until written
  std::deque<work_item*> to_process_;
  std::size_t taken_ = 0;  // items being read or in in_order_
  std::size_t extra_charged_ = 0;
  bool input_finished_ = false;
  bool stopping_ = false;
  bool workers_finish_ = false;
  bool reader_out_of_memory_ = false;
};

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

// ---- The program's own streams and files ----

void write_error_text(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Empty, or the reason the write failed.
std::string write_standard_output(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::strerror(errno);
    }
    if (n == 0) {
      return std::strerror(EIO);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::ptrdiff_t read_retrying(int fd, char* buffer, std::size_t size) {
  ssize_t n = 0;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// A pipe that the run writes to when it stops early, so that a read
// waiting for a quiet input ends.
class stop_signal {
 public:
  stop_signal() {
    if (::pipe2(ends_.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      ends_ = {-1, -1};
    }
  }
  stop_signal(const stop_signal&) = delete;
  stop_signal& operator=(const stop_signal&) = delete;
  ~stop_signal() {
    for (const int fd : ends_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
  void raise() const {
    if (ends_[1] >= 0) {
      [[maybe_unused]] const ssize_t n = ::write(ends_[1], "", 1);
    }
  }
  int watched() const { return ends_[0]; }

 private:
  std::array<int, 2> ends_{};
};

enum class wait_outcome { readable, output_gone, stopped };

// Waits until fd can be read, standard output has gone away (a pipe whose
// reader ended) or the run stops, so that a quiet input does not keep a
// finished run alive.
wait_outcome wait_for_input(int fd, const stop_signal& stop) {
  std::array<pollfd, 3> watched{
      {{fd, POLLIN, 0}, {STDOUT_FILENO, 0, 0}, {stop.watched(), POLLIN, 0}}};
  for (;;) {
    const int n = ::poll(watched.data(), watched.size(), -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0 || watched[0].revents != 0) {
      return wait_outcome::readable;
    }
    if (watched[2].revents != 0) {
      return wait_outcome::stopped;
    }
    return (watched[1].revents & (POLLERR | POLLHUP)) != 0 ? wait_outcome::output_gone
                                                           : wait_outcome::readable;
  }
}

bool input_ready(int fd) {
  pollfd watched{fd, POLLIN, 0};
  int n = 0;
  do {
    n = ::poll(&watched, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n != 0;
}

// A descriptor of 0, 1 or 2 that is closed gets /dev/null, so that no input
// opened later takes its place; returns which were closed.
std::array<bool, 3> hold_standard_descriptors() {
  std::array<bool, 3> closed{};
  for (int fd = 0; fd < 3; ++fd) {
    closed.at(static_cast<std::size_t>(fd)) = ::fcntl(fd, F_GETFD) < 0 && errno == EBADF;
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (closed.at(static_cast<std::size_t>(fd))) {
      const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (held >= 0 && held != fd) {
        ::close(held);
      }
    }
  }
  return closed;
}

// Many named inputs are all open at once.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// An open input; standard input is not closed.
class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() {
    if (fd_ > STDERR_FILENO) {
      ::close(fd_);
    }
  }

  // Opens the input once; returns the message when it cannot be read.
  std::string open(const std::string& argument, bool standard_input_closed,
                   const std::optional<struct stat>& output) {
    name_ = argument == "-" ? std::string(STANDARD_INPUT_NAME) : argument;
    if (argument == "-") {
      if (standard_input_closed) {
        return cannot_read(name_, EBADF);
      }
      fd_ = STDIN_FILENO;
    } else {
      // A FIFO opens without waiting for its writer (a writer that fills
      // an earlier input first would wait for this run), and is waited for
      // when its turn comes.
      fd_ = ::open(argument.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd_ >= 0 && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
        return cannot_read(name_, errno);
      }
    }
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
      return cannot_read(name_, errno);
    }
    if (S_ISDIR(status.st_mode)) {
      return cannot_read(name_, EISDIR);
    }
    if (output && status.st_dev == output->st_dev && status.st_ino == output->st_ino) {
      // It would read its own results without end.
      return "quadrantial-batch: " + name_ + ": input file is output file\n";
    }
    if (S_ISREG(status.st_mode)) {
      size_ = static_cast<std::uint64_t>(status.st_size);
    }
    return {};
  }

  stream_input as_stream(const stop_signal& stop) const {
    stream_input input;
    input.name = name_;
    input.size = size_;
    const int fd = fd_;
    if (size_) {
      input.read = [fd](char* buffer, std::size_t size) { return read_retrying(fd, buffer, size); };
      return input;
    }
    // A pipe, terminal or device: what has arrived is written before
    // waiting for more.
    input.read = [fd, &stop](char* buffer, std::size_t size) -> std::ptrdiff_t {
      switch (wait_for_input(fd, stop)) {
        case wait_outcome::stopped:
          return 0;
        case wait_outcome::output_gone:
          ::raise(SIGPIPE);
          errno = EPIPE;
          return -1;
        case wait_outcome::readable:
          break;
      }
      return read_retrying(fd, buffer, size);
    };
    input.more_ready = [fd] { return input_ready(fd); };
    return input;
  }

 private:
  int fd_ = -1;
  std::string name_;
  std::optional<std::uint64_t> size_;
};

// Standard output's file when it is a regular one: an input must not be it.
std::optional<struct stat> regular_output_file() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    return status;
  }
  return std::nullopt;
}

}  // namespace

int run_streams(const batch_options& options, const std::vector<stream_input>& inputs,
                const stream_output& output) {
  const unsigned jobs = options.jobs == 0 ? available_cores() : options.jobs;
  const record_settings& records = options.records;
  const run_context context{options, inputs, request_for(records),
                            plan_memory(options, inputs, jobs)};
  output_writer writer(output, records);
  try {
    if (jobs <= 1 || !chunk_pipeline(context, writer).run(jobs)) {
      run_sequentially(context, writer);
    }
  } catch (const std::bad_alloc&) {
    writer.fail(OUT_OF_MEMORY);
  }
  try {
    writer.write_adjusted();
  } catch (const std::bad_alloc&) {
    writer.fail(OUT_OF_MEMORY);
  }
  writer.summarize();
  return writer.exit_status();
}

int run_batch(const batch_options& options) {
  // The buffers of long lines are mapped and unmapped whole. With the
  // allocator's sliding threshold, each worker's arena would keep the
  // largest it ever freed, and the budget would not hold.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD));
  const std::array<bool, 3> closed = hold_standard_descriptors();
  if (closed[1]) {
    write_error_text("quadrantial-batch: cannot write to standard output: " +
                     std::string(std::strerror(EBADF)) + "\n");
    return 2;
  }
  raise_open_file_limit();
  const std::optional<struct stat> output_file = regular_output_file();
  // Every input is opened once, before anything is written; a FIFO's writer
  // keeps its reader from then on.
  const stop_signal stop;
  std::deque<input_file> files;
  std::vector<stream_input> inputs;
  inputs.reserve(options.inputs.size());
  for (const std::string& argument : options.inputs) {
    const std::string problem = files.emplace_back().open(argument, closed[0], output_file);
    if (!problem.empty()) {
      write_error_text(problem);
      return 2;
    }
    inputs.push_back(files.back().as_stream(stop));
  }
  stream_output output;
  output.write = write_standard_output;
  output.message = write_error_text;
  output.stopped = [&stop] { stop.raise(); };
  output.show_progress = ::isatty(STDERR_FILENO) == 1;
  return run_streams(options, inputs, output);
}

}  // namespace quadrantial::batch
