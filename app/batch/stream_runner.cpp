#include "stream_runner.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "quadrantial/fisher.hpp"

namespace quadrantial::batch {

namespace {

// About this much input goes into one chunk: a few thousand short records,
// enough that waking a thread for a chunk costs next to nothing beside it.
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10U;
constexpr std::string_view STANDARD_INPUT_NAME = "(standard input)";

// One input as the messages name it.
struct input_source {
  std::string argument;  // as given; "-" is standard input
  std::string name;      // as messages show it
};

std::vector<input_source> sources_of(const std::vector<std::string>& inputs) {
  std::vector<input_source> sources;
  sources.reserve(inputs.size());
  for (const std::string& input : inputs) {
    sources.push_back({input, input == "-" ? std::string(STANDARD_INPUT_NAME) : input});
  }
  return sources;
}

void write_error_line(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string cannot_read(const input_source& source, int error) {
  return "quadrantial-batch: cannot read " + source.name + ": " + std::strerror(error) + "\n";
}

// An open input; standard input is not closed.
class input_file {
 public:
  input_file() = default;
  input_file(const input_file&) = delete;
  input_file& operator=(const input_file&) = delete;
  ~input_file() {
    if (fd_ > STDIN_FILENO) {
      ::close(fd_);
    }
  }

  // Opens the source; returns the message when it cannot be read.
  std::string open(const input_source& source) {
    fd_ = source.argument == "-" ? STDIN_FILENO
                                 : ::open(source.argument.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      return cannot_read(source, errno);
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0) {
      return cannot_read(source, errno);
    }
    if (S_ISDIR(status.st_mode)) {
      return cannot_read(source, EISDIR);
    }
    if (S_ISREG(status.st_mode)) {
      size_ = static_cast<std::uint64_t>(status.st_size);
    }
    return {};
  }

  int fd() const { return fd_; }
  // The size of a regular file, for the progress line.
  std::optional<std::uint64_t> size() const { return size_; }

 private:
  int fd_ = -1;
  std::optional<std::uint64_t> size_;
};

// A chunk on its way from the reader through a worker to the writer.
struct work_item {
  std::string text;
  chunk_origin origin;
  std::uint64_t end_offset = 0;  // bytes of the source up to the chunk's end
  std::optional<std::uint64_t> source_size;
  chunk_result result;
  // Set instead of a chunk when the source could not be read; the run ends
  // with it.
  std::string fatal_error;
  bool done = false;
};

bool holds_a_record_line(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t line_feed = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, line_feed - pos);
    if (!line.empty() && line != "\r" && line.front() != '#') {
      return true;
    }
    pos = line_feed + 1;
  }
  return false;
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";  // UTF-8

// Cuts one source into chunks of whole lines, numbering them as it goes; a
// UTF-8 byte-order mark at the start of the source is dropped.
class chunk_reader {
 public:
  chunk_reader(const input_file& file, const input_source& source, bool header)
      : file_(file), source_(source), header_pending_(header) {}

  // Fills the item with the next chunk; false at the end of the source, or
  // with error set when reading failed.
  bool next(work_item& item, std::string& error) {
    item.text.swap(carry_);
    carry_.clear();
    while (!end_of_file_ && item.text.size() < CHUNK_BYTES) {
      if (!read_more(item.text, error)) {
        return false;
      }
    }
    // A line longer than a chunk makes the chunk as long as the line.
    for (std::size_t searched = 0;
         !end_of_file_ && item.text.find('\n', searched) == std::string::npos;) {
      searched = item.text.size();
      if (!read_more(item.text, error)) {
        return false;
      }
    }
    const bool first_chunk = offset_ == 0;
    if (first_chunk && item.text.starts_with(BYTE_ORDER_MARK)) {
      // Spreadsheets begin their text exports with one; it is not data.
      item.text.erase(0, BYTE_ORDER_MARK.size());
      offset_ = BYTE_ORDER_MARK.size();
    }
    if (item.text.empty()) {
      return false;
    }
    if (!end_of_file_) {
      const std::size_t last_line_feed = item.text.rfind('\n');
      carry_.assign(item.text, last_line_feed + 1);
      item.text.resize(last_line_feed + 1);
    }
    offset_ += item.text.size();
    item.origin = {source_.name, next_line_, header_pending_};
    item.end_offset = offset_;
    item.source_size = file_.size();
    if (header_pending_ && holds_a_record_line(item.text)) {
      header_pending_ = false;
    }
    next_line_ += static_cast<std::uint64_t>(std::count(item.text.begin(), item.text.end(), '\n'));
    return true;
  }

 private:
  bool read_more(std::string& text, std::string& error) {
    const std::size_t old_size = text.size();
    text.resize(old_size + CHUNK_BYTES);
    ssize_t n = 0;
    do {
      n = ::read(file_.fd(), text.data() + old_size, CHUNK_BYTES);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = cannot_read(source_, errno);
      text.resize(old_size);
      return false;
    }
    text.resize(old_size + static_cast<std::size_t>(n));
    end_of_file_ = n == 0;
    return true;
  }

  const input_file& file_;
  const input_source& source_;
  bool header_pending_;
  bool end_of_file_ = false;
  std::string carry_;
  std::uint64_t offset_ = 0;
  std::uint64_t next_line_ = 1;
};

// The progress line on standard error: only when it is a terminal, and only
// once the run has lasted a moment.
class progress_meter {
 public:
  using clock = std::chrono::steady_clock;

  progress_meter() : enabled_(::isatty(STDERR_FILENO) == 1), start_(clock::now()) {}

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
      write_error_line(blank);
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
    write_error_line(text);
  }

  bool enabled_;
  clock::time_point start_;
  clock::time_point last_{};
  std::size_t width_ = 0;
};

// Writes processed chunks in order and keeps the run's outcome.
class output_writer {
 public:
  // False when the run must stop: the output failed, or a strict run met a
  // bad record.
  bool write(const work_item& item) {
    if (!item.fatal_error.empty()) {
      progress_.clear();
      write_error_line(item.fatal_error);
      fatal_ = true;
      return false;
    }
    const chunk_result& result = item.result;
    if (!write_all(STDOUT_FILENO, result.output)) {
      progress_.clear();
      write_error_line("quadrantial-batch: cannot write to standard output: " +
                       std::string(std::strerror(errno)) + "\n");
      fatal_ = true;
      return false;
    }
    records_ += result.records;
    bad_records_ += result.bad_records;
    if (!result.diagnostics.empty()) {
      progress_.clear();
      write_error_line(result.diagnostics);
    }
    progress_.update(records_, item);
    return !result.stopped;
  }

  int exit_status() {
    progress_.clear();
    if (fatal_) {
      return 2;
    }
    return bad_records_ > 0 ? 1 : 0;
  }

 private:
  progress_meter progress_;
  std::uint64_t records_ = 0;
  std::uint64_t bad_records_ = 0;
  bool fatal_ = false;
};

struct run_context {
  const batch_options& options;
  fisher_request request;
  std::vector<input_source> sources;
};

void process(const run_context& context, work_item& item) {
  process_chunk(context.options.records, context.request, item.text, item.origin, item.result);
}

// Hands every chunk of every source, in order, to consume until it returns
// false. A source that cannot be read is handed on as an item with its
// fatal_error set, and ends the reading.
template <typename TakeItem, typename Consume>
void read_all_sources(const run_context& context, TakeItem&& take_item, Consume&& consume) {
  for (const input_source& source : context.sources) {
    input_file file;
    std::string error = file.open(source);
    chunk_reader reader(file, source, context.options.header);
    for (;;) {
      work_item* item = take_item();
      if (item == nullptr) {
        return;
      }
      item->fatal_error.clear();
      item->done = false;
      const bool more = error.empty() && reader.next(*item, error);
      if (!more && error.empty()) {
        // The source is at its end and the item goes back unused.
        item->result = chunk_result{};
        item->text.clear();
        item->done = true;
        if (!consume(item)) {
          return;
        }
        break;
      }
      if (!more) {
        item->fatal_error = error;
        item->done = true;
        consume(item);
        return;
      }
      if (!consume(item)) {
        return;
      }
    }
  }
}

// Every input in turn on the calling thread.
int run_sequentially(const run_context& context) {
  output_writer writer;
  work_item item;
  read_all_sources(
      context, [&item] { return &item; },
      [&](work_item* chunk) {
        if (!chunk->done) {
          process(context, *chunk);
        }
        return writer.write(*chunk);
      });
  return writer.exit_status();
}

// The chunks in flight, in input order, and the pool they are drawn from.
class chunk_pipeline {
 public:
  chunk_pipeline(const run_context& context, unsigned workers)
      : context_(context), capacity_(2 * std::size_t{workers} + 2) {}

  int run(unsigned workers) {
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
      threads.emplace_back([this] { work(); });
    }
    std::thread writer_thread([this] { write_in_order(); });
    read_all_sources(
        context_, [this] { return take_free_item(); },
        [this](work_item* item) { return submit(item); });
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      input_finished_ = true;
    }
    work_ready_.notify_all();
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
    return writer_.exit_status();
  }

 private:
  // A free item once fewer than capacity_ chunks are in flight; nullptr once
  // the run is stopping.
  work_item* take_free_item() {
    std::unique_lock<std::mutex> lock(mutex_);
    space_free_.wait(lock, [this] { return stopping_ || in_order_.size() < capacity_; });
    if (stopping_) {
      return nullptr;
    }
    if (free_.empty()) {
      free_.push_back(std::make_unique<work_item>());
    }
    std::unique_ptr<work_item> item = std::move(free_.back());
    free_.pop_back();
    in_order_.push_back(std::move(item));
    return in_order_.back().get();
  }

  // Items that are done already (the end of a source, a read failure) go
  // straight to the writer.
  bool submit(work_item* item) {
    const bool ready = item->done;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!ready) {
        to_process_.push_back(item);
      }
    }
    (ready ? item_done_ : work_ready_).notify_one();
    return true;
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
        work_ready_.wait(lock, [this] { return workers_finish_ || !to_process_.empty(); });
        if (to_process_.empty()) {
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
      std::unique_ptr<work_item> item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        item_done_.wait(lock, [this] {
          return stopping_ || (!in_order_.empty() && in_order_.front()->done) ||
                 (input_finished_ && in_order_.empty());
        });
        if (stopping_ || in_order_.empty()) {
          return;
        }
        item = std::move(in_order_.front());
        in_order_.pop_front();
      }
      const bool go_on = writer_.write(*item);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(item));
        if (!go_on) {
          stopping_ = true;
        }
      }
      space_free_.notify_one();
      if (!go_on) {
        space_free_.notify_all();
        return;
      }
    }
  }

  const run_context& context_;
  const std::size_t capacity_;
  output_writer writer_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable item_done_;
  std::condition_variable space_free_;
  std::deque<std::unique_ptr<work_item>> in_order_;  // read, in input order
  std::deque<work_item*> to_process_;
  std::vector<std::unique_ptr<work_item>> free_;
  bool input_finished_ = false;
  bool stopping_ = false;
  bool workers_finish_ = false;
};

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
  return std::max(std::thread::hardware_concurrency(), 1U);
}

}  // namespace

int run_batch(const batch_options& options) {
  const record_settings& records = options.records;
  const run_context context{
      options, request_for(records.columns, records.level, records.interval_alternative),
      sources_of(options.inputs)};
  // Every named file must be readable before anything is written.
  for (const input_source& source : context.sources) {
    if (source.argument != "-") {
      input_file file;
      const std::string error = file.open(source);
      if (!error.empty()) {
        write_error_line(error);
        return 2;
      }
    }
  }
  const unsigned jobs = options.jobs == 0 ? available_cores() : options.jobs;
  if (jobs == 1) {
    return run_sequentially(context);
  }
  chunk_pipeline pipeline(context, jobs);
  return pipeline.run(jobs);
}

}  // namespace quadrantial::batch
