// Reads and deflates the data files on several threads while the archive is
// written on the calling one, in order. The files are cut into pieces of at
// most 1 MiB (small files go several to a piece), and no more than two
// pieces beyond one per thread are held at once, each with its deflated
// copy: memory stays bounded whatever the sizes of the files.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/posix/data_file_listing.h"

namespace fm::posix {

class PieceDeflater;

// One piece of one file, handed to the writer in the files' order.
struct DeflatedPiece {
  std::size_t file;
  std::uint64_t offset;  // within the file
  bool last;             // of the file
  std::uint32_t crc;     // of `raw`
  std::span<const std::uint8_t> raw;
  std::span<const std::uint8_t> deflated;  // joins the file's other pieces into one stream
};

class DeflatePipeline {
 public:
  // Told, on the thread that reads, before it opens file `file` (from 0) to
  // read `bytes` of it: several threads at once.
  using BeforeRead = std::function<void(std::size_t file, std::uint64_t bytes)>;

  // `threads` deflate, the calling one among them.
  DeflatePipeline(int dirFd, const std::vector<DataFile>& files, unsigned threads,
                  const std::atomic<bool>* cancel, BeforeRead beforeRead = {});
  ~DeflatePipeline();
  DeflatePipeline(const DeflatePipeline&) = delete;
  DeflatePipeline& operator=(const DeflatePipeline&) = delete;

  // Hands every piece to `write`, in order, each one once; the spans stay
  // valid until `write` returns. Rethrows the first failure met, in order.
  void Run(const std::function<void(const DeflatedPiece&)>& write);
  // The time the threads spent inflating again what they deflated.
  double CheckSeconds() const;

  // An abandoned archive: thrown out of Run when `cancel` is set.
  struct Cancelled {};

 private:
  struct Part {
    std::size_t file;
    std::uint64_t offset;
    std::size_t size;
    bool last;
    std::uint32_t crc = 0;
    std::size_t rawAt = 0, deflatedAt = 0, deflatedSize = 0;
  };
  struct Task {
    std::vector<Part> parts;
    bool done = false;
    std::exception_ptr error;
  };
  struct Slot {
    std::vector<std::uint8_t> raw, deflated;
  };

  void Plan();
  void Helper();
  void Stop();
  // Takes the next task if one may start; false otherwise. Called locked.
  bool TakeTask(std::unique_lock<std::mutex>& lock, PieceDeflater& deflater);
  void Process(std::size_t task, PieceDeflater& deflater);

  int dirFd_;
  const std::vector<DataFile>& files_;
  const std::atomic<bool>* cancel_;
  BeforeRead beforeRead_;
  std::vector<Task> tasks_;
  std::vector<Slot> slots_;  // task t uses slot t % size
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_ = 0;     // the first task not yet taken
  std::size_t written_ = 0;  // the first task not yet written
  bool stop_ = false;
  std::atomic<std::int64_t> checkNanoseconds_{0};
  std::vector<std::thread> helpers_;
};

}  // namespace fm::posix
