#include "parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "quadrantial/fisher.hpp"

namespace quadrantial::request {

namespace {

// The blocks of one call and how the threads share them.
class block_queue {
 public:
  block_queue(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work)
      : count_(count), work_(work) {}

  // Takes blocks until none is left or the work stops.
  void drain() {
    try {
      for (std::size_t begin = next_.fetch_add(BLOCK_SIZE); begin < count_;
           begin = next_.fetch_add(BLOCK_SIZE)) {
        const std::size_t end = std::min(begin + BLOCK_SIZE, count_);
        for (std::size_t step = begin; step < end; step += STEP_SIZE) {
          if (stopped_.load(std::memory_order_relaxed)) {
            return;
          }
          work_(step, std::min(step + STEP_SIZE, end));
        }
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void stop() {
    stopped_.store(true, std::memory_order_relaxed);
    next_.store(count_);
  }

  void fail(std::exception_ptr e) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) {
      failure_ = std::move(e);
    }
    stop();
  }

  void finish_one() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    done_.notify_all();
  }

  // Waits until workers threads have finished or the wait times out.
  bool wait_for(std::size_t workers, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return finished_ == workers; });
  }

  void rethrow_failure() {
    if (failure_) {
      std::rethrow_exception(failure_);
    }
  }

 private:
  const std::size_t count_;
  const std::function<void(std::size_t, std::size_t)>& work_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable done_;
  std::size_t finished_ = 0;
  std::exception_ptr failure_;
};

// Starts up to wanted threads that drain the queue; as many as the system
// allows.
std::vector<std::thread> start_workers(block_queue& queue, std::size_t wanted) {
  std::vector<std::thread> pool;
  pool.reserve(wanted);
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      pool.emplace_back([&queue] {
        queue.drain();
        quadrantial::release_thread_caches();  // this thread ends here
        queue.finish_one();
      });
    } catch (const std::system_error&) {
      break;  // the threads already started share out the blocks
    }
  }
  return pool;
}

// The calling thread watches cancelled() while the pool works; true when it
// asked to stop.
bool watch(block_queue& queue, std::size_t workers, const std::function<bool()>& cancelled) {
  bool stopped = false;
  while (!queue.wait_for(workers, std::chrono::milliseconds(CANCEL_POLL_MILLISECONDS))) {
    if (stopped) {
      continue;
    }
    try {
      stopped = cancelled();
    } catch (...) {
      queue.fail(std::current_exception());
      continue;
    }
    if (stopped) {
      queue.stop();
    }
  }
  return stopped;
}

// The work done on the calling thread alone, cancelled() asked before each
// step; false when it said to stop.
bool drain_asking(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work,
                  const std::function<bool()>& cancelled) {
  bool stopped = false;
  const std::function<void(std::size_t, std::size_t)> asking = [&](std::size_t b, std::size_t e) {
    stopped = stopped || cancelled();
    if (!stopped) {
      work(b, e);
    }
  };
  block_queue own(count, asking);
  own.drain();
  own.rethrow_failure();
  return !stopped;
}

}  // namespace

bool run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<void(std::size_t, std::size_t)>& work,
                     const std::function<bool()>& cancelled) {
  if (count <= STEP_SIZE) {
    // One step, which no stop could cut short: done here, without a thread
    // started for it (which would cost a single table many times its time).
    if (count > 0) {
      work(0, count);
    }
    return true;
  }
  const std::size_t blocks = (count + BLOCK_SIZE - 1) / BLOCK_SIZE;
  const std::size_t workers = std::max<std::size_t>(1, std::min(threads, blocks));
  block_queue queue(count, work);
  if (!cancelled) {
    std::vector<std::thread> pool = start_workers(queue, workers - 1);
    queue.drain();
    for (std::thread& thread : pool) {
      thread.join();
    }
    queue.rethrow_failure();
    return true;
  }
  // A single block is done here too, asking between its steps; so is
  // everything when the system spares no thread.
  std::vector<std::thread> pool;
  if (blocks > 1) {
    pool = start_workers(queue, workers);
  }
  if (pool.empty()) {
    return drain_asking(count, work, cancelled);
  }
  const bool stopped = watch(queue, pool.size(), cancelled);
  for (std::thread& thread : pool) {
    thread.join();
  }
  queue.rethrow_failure();
  return !stopped;
}

}  // namespace quadrantial::request
