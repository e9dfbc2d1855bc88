#include "chunk_pipeline.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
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

// The chunks in flight, on a pool of threads that take turns at each part
// of the work: one at a time reads the inputs in order, any processes a chunk
// read, and one at a time writes the processed chunks in input order. A
// thread that finishes the chunk the output waits for writes it itself, and
// the one that frees space reads on, so that no step waits for a thread of
// its own to be scheduled. Every change to the queues, the turns, an item's
// done flag and the charges happens under one lock; an item is filled before
// it is queued and refilled only after it was written.
class chunk_pipeline {
 public:
  chunk_pipeline(const run_context& context, output_writer& writer)
      : context_(context), writer_(writer) {
    items_.reserve(context.plan.max_chunks);
    free_.reserve(context.plan.max_chunks);
  }

  // The calling thread and threads - 1 more. Returns false when no other
  // thread could be started, before anything was read.
  bool run(unsigned threads) {
    std::vector<std::thread> others;
    try {
      others.reserve(threads - 1);
      for (unsigned i = 1; i < threads; ++i) {
        others.emplace_back([this] { take_turns(); });
      }
    } catch (const std::system_error&) {
      // The threads that did start share the work.
    }
    if (others.empty()) {
      return false;
    }
    take_turns();
    for (std::thread& thread : others) {
      thread.join();
    }
    if (reader_out_of_memory_) {
      writer_.fail(OUT_OF_MEMORY);
    }
    return true;
  }

 private:
  void take_turns() {
    // The engine's rare exact refinements keep per-thread caches; they are
    // released before the thread ends.
    struct release_caches {
      release_caches() = default;
      release_caches(const release_caches&) = delete;
      release_caches& operator=(const release_caches&) = delete;
      ~release_caches() { quadrantial::release_thread_caches(); }
    } const releaser;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_ && !(input_finished_ && in_order_.empty())) {
      if (!writing_ && !in_order_.empty() && in_order_.front()->done) {
        write_in_order(lock);
      } else if (!reading_ && !input_finished_ && may_take_item()) {
        read_chunk(lock);
      } else if (!to_process_.empty()) {
        process_chunk(lock);
      } else {
        changed_.wait(lock);
      }
    }
    changed_.notify_all();
  }

  // Under the lock: whether fewer than max_chunks are in flight and the
  // charge of a chunk fits.
  bool may_take_item() const {
    const memory_plan& plan = context_.plan;
    const std::size_t reused = free_.empty() ? 0 : free_.back()->charge;
    const std::size_t chunks = chunks_charged_ - reused + plan.chunk_charge;
    const bool fits = chunks <= plan.budget / 8 * 7 && chunks + extra_charged_ <= plan.budget;
    return taken_ < plan.max_chunks && (fits || taken_ == 0);
  }

  // The reader's turn: one chunk read and queued, or the inputs' end.
  void read_chunk(std::unique_lock<std::mutex>& lock) {
    reading_ = true;
    work_item* item = take_item();
    lock.unlock();
    bool more = false;
    try {
      more = read_next(*item);
      if (more && item->kind == chunk_kind::unread_line) {
        process(context_, *item);
      }
    } catch (const std::bad_alloc&) {
      more = false;
      lock.lock();
      reader_out_of_memory_ = true;
      lock.unlock();
    }
    lock.lock();
    reading_ = false;
    if (!more) {
      release(item);
      input_finished_ = true;
      changed_.notify_all();
      return;
    }
    // Items that need no processing (an unread line, a read error) go
    // straight to the writer.
    const bool to_process = item->kind == chunk_kind::lines;
    item->done = !to_process;
    in_order_.push_back(item);
    if (to_process) {
      to_process_.push_back(item);
      changed_.notify_one();
    }
    if (item->kind == chunk_kind::read_error) {
      input_finished_ = true;
      changed_.notify_all();
    }
  }

  // Under the lock.
  work_item* take_item() {
    if (free_.empty()) {
      items_.push_back(std::make_unique<work_item>());
      free_.push_back(items_.back().get());
    }
    work_item* item = free_.back();
    free_.pop_back();
    ++taken_;
    recharge(*item, context_.plan.chunk_charge);
    item->done = false;
    item->out_of_memory = false;
    item->extra_charge = 0;
    return item;
  }

  // The next chunk of the inputs, moving on at each input's end; false once
  // they have all ended or the run is stopping.
  bool read_next(work_item& item) {
    while (next_input_ < context_.inputs.size()) {
      if (!reader_) {
        reader_.emplace(context_.inputs[next_input_], context_.plan, context_.options);
      }
      reader_->next(item, [this, &item](std::size_t bytes) { return charge(item, bytes); });
      if (item.kind != chunk_kind::end) {
        return true;
      }
      reader_.reset();
      ++next_input_;
      const std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) {
        return false;
      }
    }
    return false;
  }

  // Waits until the extra bytes fit in the budget, or until the item being
  // read is the only one in flight.
  bool charge(work_item& item, std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    space_free_.wait(lock, [&] {
      const std::size_t charged = chunks_charged_ + extra_charged_;
      return stopping_ || charged + bytes <= context_.plan.budget || in_order_.empty();
    });
    if (stopping_) {
      return false;
    }
    extra_charged_ += bytes;
    item.extra_charge += bytes;
    return true;
  }

  void process_chunk(std::unique_lock<std::mutex>& lock) {
    work_item* item = to_process_.front();
    to_process_.pop_front();
    lock.unlock();
    process(context_, *item);
    // A processed chunk of short lines keeps only what it holds, so that the
    // reader can go on while earlier chunks are still being processed.
    const bool settles = item->extra_charge == 0;
    const std::size_t held = settles ? held_bytes(*item) : 0;
    lock.lock();
    item->done = true;
    if (settles) {
      recharge(*item, held);
      space_free_.notify_all();
    }
  }

  // The writer's turn: every chunk written that is processed and next in
  // order.
  void write_in_order(std::unique_lock<std::mutex>& lock) {
    writing_ = true;
    while (!stopping_ && !in_order_.empty() && in_order_.front()->done) {
      work_item* item = in_order_.front();
      lock.unlock();
      bool go_on = false;
      try {
        go_on = writer_.write(*item);
      } catch (const std::bad_alloc&) {
        writer_.fail(OUT_OF_MEMORY);
      }
      lock.lock();
      in_order_.pop_front();
      release(item);
      space_free_.notify_all();
      if (!go_on) {
        stopping_ = true;
        changed_.notify_all();
        lock.unlock();
        writer_.stopped();
        lock.lock();
      } else if (!reading_ && !input_finished_) {
        changed_.notify_one();  // a thread waiting can read on
      }
    }
    writing_ = false;
  }

  // Under the lock.
  void release(work_item* item) {
    extra_charged_ -= item->extra_charge;
    trim(*item);
    recharge(*item, held_bytes(*item));
    --taken_;
    free_.push_back(item);
  }

  // Under the lock.
  void recharge(work_item& item, std::size_t charge) {
    chunks_charged_ = chunks_charged_ - item.charge + charge;
    item.charge = charge;
  }

  const run_context& context_;
  output_writer& writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable space_free_;
  std::vector<std::unique_ptr<work_item>> items_;
  std::vector<work_item*> free_;
  std::deque<work_item*> in_order_;  // read, in input order, until written
  std::deque<work_item*> to_process_;
  std::size_t taken_ = 0;           // items being read or in in_order_
  std::size_t chunks_charged_ = 0;  // the charges of every item
  std::size_t extra_charged_ = 0;
  // The reader's turn: the input being read, and the next.
  std::optional<chunk_reader> reader_;
  std::size_t next_input_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool input_finished_ = false;
  bool stopping_ = false;
  bool reader_out_of_memory_ = false;
};

}  // namespace

bool run_in_pipeline(const run_context& context, output_writer& writer, unsigned workers) {
  return chunk_pipeline(context, writer).run(workers);
}

}  // namespace quadrantial::batch
