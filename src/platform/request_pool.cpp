#include "platform/request_pool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>

namespace fm {

void RequestPool::Resize(int threads) {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  stopping_ = false;
  threadCount_ = 1;
  if (threads < 2) return;
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Serve(); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: fewer carry the work
    }
  }
  threadCount_ = static_cast<int>(threads_.size());
  // Not even two: the work runs where it is handed in.
  if (threadCount_ < 2) Resize(1);
}

void RequestPool::Add(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_one();
}

void RequestPool::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    // Stopping waits for the work handed in: each job is a request whose
    // result its caller will take.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

std::vector<std::exception_ptr> RequestPool::ForEach(std::size_t count,
                                                     const std::function<void(std::size_t)>& each) {
  std::vector<std::exception_ptr> failures(count);
  std::atomic<std::size_t> next{0};
  auto some = [&] {
    for (std::size_t i; (i = next++) < count;) {
      try {
        each(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  // A pool of one runs its single worker at once, on this thread.
  std::vector<Pending<void>> workers;
  const auto threads = std::min(static_cast<std::size_t>(threadCount_), count);
  workers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) workers.push_back(Start(some));
  for (Pending<void>& worker : workers) worker.get();
  return failures;
}

std::optional<int> ParseRequestsInFlight(std::string_view setting) {
  int value = 0;
  const char* end = setting.data() + setting.size();
  const auto [at, error] = std::from_chars(setting.data(), end, value);
  if (error != std::errc{} || at != end || value < 1 || value > 32) return std::nullopt;
  return value;
}

}  // namespace fm
