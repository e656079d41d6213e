#include "files/slots.h"

#include "errors/error_trap.h"
#include "run.h"

namespace fm {

namespace {

RecordFile& Open(Run& run, int slot) {
  if (slot < 1 || slot > kSlotCount || !run.slots[slot])
    throw DosError(dos::kBadFileNumber, "slot " + std::to_string(slot) + " is not open");
  return *run.slots[slot];
}

}  // namespace

void OpenSlot(Run& run, int slot, const std::string& name, int recordLength, ShareMode mode) {
  CloseSlot(run, slot);
  Guard(run, [&] { run.slots[slot] = run.platform.files.Open(name, recordLength, mode); });
}

void CloseSlot(Run& run, int slot) {
  if (!run.slots[slot]) return;
  Guard(run, [&] { run.slots[slot]->Close(); });
  run.slots[slot].reset();
}

void CloseAllSlots(Run& run) {
  for (int slot = 1; slot <= kSlotCount; ++slot) CloseSlot(run, slot);
}

bool SlotIsOpen(const Run& run, int slot) {
  return run.slots[slot] != nullptr;
}

std::int64_t SlotRecordCount(Run& run, int slot) {
  std::int64_t count = 0;
  Guard(run, [&] { count = Open(run, slot).RecordCount(); });
  return count;
}

std::int64_t SlotByteLength(Run& run, int slot) {
  std::int64_t length = 0;
  Guard(run, [&] { length = Open(run, slot).ByteLength(); });
  return length;
}

void ReadRecord(Run& run, int slot, std::int64_t n, std::span<std::uint8_t> record) {
  Guard(run, [&] { Open(run, slot).Read(n, record); });
}

void WriteRecord(Run& run, int slot, std::int64_t n, std::span<const std::uint8_t> record) {
  Guard(run, [&] { Open(run, slot).Write(n, record); });
}

void LockFile(Run& run, int slot) {
  Guard(run, [&] { Open(run, slot).LockWhole(); });
}

void UnlockFile(Run& run, int slot) {
  Guard(run, [&] { Open(run, slot).UnlockWhole(); });
}

void LockRecord(Run& run, int slot, std::int64_t n) {
  Guard(run, [&] { Open(run, slot).LockRecord(n); });
}

void UnlockRecord(Run& run, int slot, std::int64_t n) {
  Guard(run, [&] { Open(run, slot).UnlockRecord(n); });
}

void RenameFile(Run& run, const std::string& from, const std::string& to) {
  Guard(run, [&] {
    try {
      run.platform.files.Rename(from, to);
    } catch (const DosError& e) {
      // A network file system can report a failure for a rename it has done
      // (the reply to a retried request): the two names tell what happened.
      // A missing source or an existing target was found before renaming.
      FileSystem& files = run.platform.files;
      bool attempted = e.number != dos::kFileNotFound && e.number != dos::kFileAlreadyExists;
      if (attempted && !files.Exists(from) && files.Exists(to)) return;
      throw;
    }
  });
}

void RenameToPrevious(Run& run, const std::string& from, const std::string& to) {
  // A missing file is left to the rename to report; an open would create it.
  if (run.platform.files.Exists(from)) {
    OpenSlot(run, slot::kClockProgram, from, 1, ShareMode::Exclusive);
    CloseSlot(run, slot::kClockProgram);
  }
  RenameFile(run, from, to);
}

void DeleteFile(Run& run, const std::string& name) {
  Guard(run, [&] { run.platform.files.Delete(name); });
}

void DeleteMatching(Run& run, const std::string& pattern) {
  Guard(run, [&] {
    auto names = run.platform.files.Find(pattern);
    if (names.empty()) throw DosError(dos::kFileNotFound, "no file matches " + pattern);
    for (const auto& name : names) run.platform.files.Delete(name);
  });
}

}  // namespace fm
