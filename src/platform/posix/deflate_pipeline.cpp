/*
 * Cuts the listed files into tasks that helper threads and the calling thread read, checksum and
 * deflate, while Run hands the results on in task order. Plan fixes the tasks before a helper
 * starts; TakeTask then gives out the next index, and Process fills that task's slot without
 * holding the lock. The mutex guards next_, written_, stop_ and the done flags, and changed_ wakes
 * the waiting threads when a task is done or written, or on a stop.
 */
#include "platform/posix/deflate_pipeline.h"

#include <libdeflate.h>

#include <algorithm>
#include <system_error>

#include "platform/dos_error.h"
#include "platform/posix/archive_io.h"
#include "platform/posix/piece_deflater.h"

namespace fm::posix {
namespace {

constexpr std::size_t kPieceSize = 1 << 20;

}  // namespace

// `files` and `cancel` are kept by reference and pointer, so both must outlive the pipeline.
DeflatePipeline::DeflatePipeline(int dirFd, const std::vector<DataFile>& files, unsigned threads,
                                 const std::atomic<bool>* cancel, BeforeRead beforeRead)
    : dirFd_(dirFd), files_(files), cancel_(cancel), beforeRead_(std::move(beforeRead)) {
  Plan();
  threads = std::max(1u, threads);
  // A piece for each thread to deflate, and two done while the writer waits
  // for the one before them.
  slots_.resize(threads + 2);
  const std::size_t helpers = std::min<std::size_t>(threads - 1, tasks_.size());
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      helpers_.emplace_back([this] { Helper(); });
    } catch (const std::system_error&) {
      break;  // fewer threads: the calling one deflates what is left
    }
  }
}

DeflatePipeline::~DeflatePipeline() {
  Stop();
}

void DeflatePipeline::Stop() {
  {
    // Set under the lock so that a helper between its test and its wait cannot miss the wake-up. A
    // task under way is finished before join returns; a second call, from the destructor after
    // Run, finds no threads.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : helpers_) t.join();
  helpers_.clear();
}

// A file of 2.5 MiB becomes tasks of 1, 1 and 0.5 MiB, the third marked last. Files of 600, 300
// and 200 KiB give a batch of the first two and a new one for the third, as 1100 KiB would exceed
// 1024. An empty file still gets a part, marked last.
void DeflatePipeline::Plan() {
  Task batch;
  std::size_t batchBytes = 0;
  auto endBatch = [&] {
    if (!batch.parts.empty()) tasks_.push_back(std::move(batch));
    batch = Task{};
    batchBytes = 0;
  };
  for (std::size_t f = 0; f < files_.size(); ++f) {
    const std::uint64_t size = files_[f].size;
    if (size > kPieceSize) {
      endBatch();
      for (std::uint64_t offset = 0; offset < size; offset += kPieceSize) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, size - offset));
        Task piece;
        piece.parts.push_back(Part{f, offset, n, offset + n == size});
        tasks_.push_back(std::move(piece));
      }
      continue;
    }
    if (batchBytes + size > kPieceSize) endBatch();
    batch.parts.push_back(Part{f, 0, static_cast<std::size_t>(size), true});
    batchBytes += size;
  }
  endBatch();
}

void DeflatePipeline::Helper() {
  try {
    PieceDeflater deflater;
    std::unique_lock lock(mutex_);
    while (!stop_ && next_ < tasks_.size()) {
      if (!TakeTask(lock, deflater)) changed_.wait(lock);
    }
    checkNanoseconds_ += deflater.CheckNanoseconds();
  } catch (const std::bad_alloc&) {
    // No deflater for this thread: the others do its share.
  }
}

bool DeflatePipeline::TakeTask(std::unique_lock<std::mutex>& lock, PieceDeflater& deflater) {
  // With 4 threads there are 6 slots: task 6 shares slot 0 with task 0, so it may not start until
  // written_ is 1.
  if (stop_ || next_ >= tasks_.size() || next_ >= written_ + slots_.size()) return false;
  const std::size_t t = next_++;
  lock.unlock();
  std::exception_ptr error;
  try {
    Process(t, deflater);
  } catch (...) {
    // Kept with the task, since an exception leaving a helper thread would end the program; Run
    // rethrows it when the task's turn comes.
    error = std::current_exception();
  }
  lock.lock();
  tasks_[t].error = error;
  tasks_[t].done = true;
  changed_.notify_all();
  return true;
}

void DeflatePipeline::Process(std::size_t t, PieceDeflater& deflater) {
  Task& task = tasks_[t];
  Slot& slot = slots_[t % slots_.size()];
  std::size_t rawNeeded = 0;
  std::size_t deflatedNeeded = 0;
  for (const Part& part : task.parts) {
    rawNeeded += part.size;
    deflatedNeeded += PieceDeflater::Bound(part.size);
  }
  if (slot.raw.size() < rawNeeded) slot.raw.resize(rawNeeded);
  if (slot.deflated.size() < deflatedNeeded) slot.deflated.resize(deflatedNeeded);

  std::size_t rawAt = 0;
  std::size_t deflatedAt = 0;
  for (Part& part : task.parts) {
    if (cancel_ != nullptr && *cancel_) throw Cancelled{};
    const DataFile& file = files_[part.file];
    std::uint8_t* raw = slot.raw.data() + rawAt;
    if (beforeRead_) beforeRead_(part.file, part.size);
    archive_io::Fd fd = OpenDataFile(dirFd_, file);
    if (archive_io::ReadAt(fd.get(), part.offset, raw, part.size, file.name) != part.size) {
      throw DosError(dos::kPathFileAccess, "archive " + file.name + ": changed while archived");
    }
    part.crc = libdeflate_crc32(0, raw, part.size);
    part.rawAt = rawAt;
    part.deflatedAt = deflatedAt;
    part.deflatedSize =
        deflater.Deflate({raw, part.size}, part.last, slot.deflated.data() + deflatedAt);
    rawAt += part.size;
    // Outputs are packed by their real sizes; the buffer was sized for the sum of the bounds.
    deflatedAt += part.deflatedSize;
  }
}

void DeflatePipeline::Run(const std::function<void(const DeflatedPiece&)>& write) {
  PieceDeflater deflater;
  for (std::size_t t = 0; t < tasks_.size(); ++t) {
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (cancel_ != nullptr && *cancel_) throw Cancelled{};
        if (tasks_[t].done) break;
        // The calling thread deflates too instead of idling. When it gets no task, task t is in a
        // helper's hands, and its completion brings the wake-up.
        if (!TakeTask(lock, deflater)) changed_.wait(lock);
      }
    }
    const Task& task = tasks_[t];
    if (task.error) std::rethrow_exception(task.error);
    const Slot& slot = slots_[t % slots_.size()];
    for (const Part& part : task.parts) {
      write(DeflatedPiece{part.file,
                          part.offset,
                          part.last,
                          part.crc,
                          {slot.raw.data() + part.rawAt, part.size},
                          {slot.deflated.data() + part.deflatedAt, part.deflatedSize}});
    }
    {
      // Only now may the slot be filled again, as the spans given to `write` point into it.
      std::lock_guard lock(mutex_);
      written_ = t + 1;
    }
    changed_.notify_all();
  }
  checkNanoseconds_ += deflater.CheckNanoseconds();
  // Each helper adds its check time on leaving, so joining them here makes CheckSeconds complete
  // once Run returns.
  Stop();
}

double DeflatePipeline::CheckSeconds() const {
  // A sum over the threads, so it can exceed the time that passed.
  return static_cast<double>(checkNanoseconds_) / 1e9;
}

}  // namespace fm::posix
