// A few threads for requests to the file system that do not depend on one
// another. On a network share each request waits a round trip for its
// answer, and one thread waits for every answer in turn; handed to the pool,
// several are under way at once (the share's client keeps many in flight).
//
// Work handed in runs on one of the pool's threads, in the order handed in
// as threads come free; what it returns, or the exception it throws, waits
// in its Pending until the thread that handed it in takes it, so that a
// failure reaches the error trap on that thread, in the order the caller
// chooses. A pool of one thread has none of its own: the work runs at once,
// on the thread that hands it in, and the closing does what it would do
// without a pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace fm {

// The result of work handed to the pool, taken once.
template <class T>
using Pending = std::future<T>;

class RequestPool {
 public:
  // `threads` below 2 is a pool that overlaps nothing.
  explicit RequestPool(int threads = 1) { Resize(threads); }
  // Waits for the work handed in and not yet done.
  ~RequestPool() { Resize(1); }
  RequestPool(const RequestPool&) = delete;
  RequestPool& operator=(const RequestPool&) = delete;

  // Another number of threads, once the work handed in so far is done.
  void Resize(int threads);
  int Threads() const { return threadCount_; }
  // Whether work runs beside the thread that hands it in.
  bool Overlaps() const { return threadCount_ > 1; }

  template <class Work>
  Pending<std::invoke_result_t<Work&>> Start(Work work) {
    using T = std::invoke_result_t<Work&>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    Pending<T> pending = task->get_future();
    if (!Overlaps())
      (*task)();
    else
      Add([task] { (*task)(); });
    return pending;
  }

  // `each` for every index below `count`, on as many threads at once as the
  // pool has (a pool of one: on the caller's), each thread taking the next
  // index as it comes free: one hand-over for each thread, not one for each
  // index, so that requests that cost little (a lock, an open on a local
  // disk) do not each pay for a hand-over. Returns, once every index is done,
  // what `each` threw for each one.
  std::vector<std::exception_ptr> ForEach(std::size_t count,
                                          const std::function<void(std::size_t)>& each);

 private:
  void Add(std::function<void()> job);
  void Serve();

  int threadCount_ = 1;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
};

// The pool's size a setting asks for: a whole number from 1 to 32 (more
// threads than the share's usual window of 32 requests would only wait);
// nullopt for anything else.
std::optional<int> ParseRequestsInFlight(std::string_view setting);

// Without a setting: several requests in flight wherever the data directory
// lies. On a network share they save round trips. On a local disk they
// overlap what the kernel does for each file apart from the directory's
// lock: the last close of a deleted file frees its blocks (and waits for the
// device where the disk is mounted with discard), and an agreement's open
// and rename run beside the merge of the one before.
inline constexpr int kRequestsOnShare = 16;
inline constexpr int kRequestsOnLocalDisk = 8;
inline int DefaultRequestsInFlight(bool networkShare) {
  return networkShare ? kRequestsOnShare : kRequestsOnLocalDisk;
}

}  // namespace fm
