#include "files/slots.h"

#include "errors/error_trap.h"
#include "platform/journal_events.h"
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
  run.slotNames[slot] = name;
  if (mode == ShareMode::Exclusive) NoteSoleOpenUnproved(run, slot);
}

void NoteSoleOpenUnproved(Run& run, int slot) {
  if (run.soleOpenUnprovedNoted) return;
  if (const std::string why = run.slots[slot]->SoleOpenUnproved(); !why.empty()) {
    run.soleOpenUnprovedNoted = true;
    event::SoleOpenUnproved(run.platform.journal, run.slotNames[slot], why);
  }
}

void CloseSlot(Run& run, int slot) {
  if (!run.slots[slot]) return;
  Guard(run, [&] { run.slots[slot]->Close(); });
  run.slots[slot].reset();
}

std::unique_ptr<RecordFile> TakeSlot(Run& run, int slot) {
  return std::move(run.slots[slot]);
}

void CloseAllSlots(Run& run) {
  for (int slot = 1; slot <= kSlotCount; ++slot) CloseSlot(run, slot);
}

bool SlotIsOpen(const Run& run, int slot) {
  return run.slots[slot] != nullptr;
}

std::int64_t SlotRecordCount(Run& run, int slot) {
  std::int64_t length = 0;
  Guard(run, [&] { length = Open(run, slot).ByteLength(); });
  return WholeRecords(run, slot, length);
}

std::int64_t WholeRecords(Run& run, int slot, std::int64_t length) {
  const std::int64_t recordLength = run.slots[slot]->RecordLength();
  // Only whole records are read; what lies past the last one (a record torn
  // by a stop while it was written) is told to the journal, once a file.
  if (const std::int64_t extra = length % recordLength; extra != 0) {
    const std::string& name = run.slotNames[slot];
    if (run.damageNoted.insert(name).second)
      event::TornLastRecord(run.platform.journal, name, extra, recordLength);
  }
  return length / recordLength;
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

void SyncFile(Run& run, int slot) {
  Guard(run, [&] { Open(run, slot).Sync(); });
}

void NoteEmptyFile(Run& run, int slot, event::EmptyFileMeans means) {
  const std::string& name = run.slotNames[slot];
  if (run.damageNoted.insert(name).second) event::EmptyFile(run.platform.journal, name, means);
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

// A network file system can report a failure for a rename it has done (as
// for a delete, see FileSystem::DeleteEach): the reply to a retransmitted
// request says ENOENT (or EEXIST), the first one having succeeded. Whatever
// the error, the names tell what happened. The closing never renames onto a
// name that exists, nor from one that is missing, while the other side is in
// place (the guard at start refuses leftover ".ANT" files), so a missing
// source beside a present target is a rename that happened.
void RenameNoticingSuccess(FileSystem& files, const std::string& from, const std::string& to) {
  try {
    files.Rename(from, to);
  } catch (const DosError&) {
    if (!files.Exists(from) && files.Exists(to)) return;
    throw;
  }
}

void RenameFile(Run& run, const std::string& from, const std::string& to) {
  Guard(run, [&] { RenameNoticingSuccess(run.platform.files, from, to); });
}

void RenameWhileAlone(Run& run, int slot, const std::string& from, const std::string& to) {
  Guard(run, [&] {
    Open(run, slot).ProveAlone();
    RenameNoticingSuccess(run.platform.files, from, to);
  });
}

void RenameToPrevious(Run& run, const std::string& from, const std::string& to) {
  // A missing file is left to the rename to report; an open would create it.
  bool exists = false;
  Guard(run, [&] { exists = run.platform.files.Exists(from); });
  if (!exists) {
    RenameFile(run, from, to);
    return;
  }
  // The exclusive open is held across the rename, so that no other PC can
  // open the file between the check and the rename, and across the create
  // of the new file, which an open that waited meanwhile then finds.
  OpenSlot(run, slot::kClockProgram, from, 1, ShareMode::Exclusive);
  RenameWhileAlone(run, slot::kClockProgram, from, to);
  Guard(run, [&] { run.platform.files.Open(from, 1, ShareMode::Shared)->Close(); });
  LetOthersIn(run, slot::kClockProgram, from);
  CloseSlot(run, slot::kClockProgram);
}

void DeleteFile(Run& run, const std::string& name) {
  DeleteFiles(run, {name});
}

void DeleteFiles(Run& run, const std::vector<std::string>& names) {
  Guard(run, [&] { run.platform.files.DeleteEach(names); });
}

}  // namespace fm
