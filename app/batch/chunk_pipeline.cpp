#include "chunk_pipeline.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "chunk_reader.hpp"
#include "quadrantial/fisher.hpp"

namespace quadrantial::batch {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

bool run_in_pipeline(const run_context& context, output_writer& writer, unsigned workers) {
  return chunk_pipeline(context, writer).run(workers);
}

}  // namespace quadrantial::batch
