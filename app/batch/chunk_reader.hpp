// The reading side of a run: one input cut into chunks of whole lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "batch_options.hpp"
#include "line_ends.hpp"
#include "record_ends.hpp"
#include "stream_runner.hpp"
#include "work_item.hpp"

namespace quadrantial::batch {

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

inline std::optional<record_line> first_record_line(std::string_view text,
                                                    std::optional<char> delimiter) {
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

}  // namespace quadrantial::batch
