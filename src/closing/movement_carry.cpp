#include "closing/movement_carry.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "closing/guards.h"
#include "errors/error_trap.h"
#include "errors/guard_each.h"
#include "files/maintenance_mark.h"
#include "files/movement_hold.h"
#include "files/slots.h"
#include "format/crc32.h"
#include "platform/journal_events.h"
#include "run.h"

namespace fm {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Kind = MovementFileNote::Kind;

// A file as the roll-forward finds it, against what its pass read.
struct Look {
  enum class Found { AsRead, Grown, Shrunk, Changed };
  Found found = Found::AsRead;
  std::int64_t length = 0;      // the file's length now
  std::uint32_t digestNow = 0;  // of its first bytes, as many as were read
  Bytes later;                  // what lies after the bytes read, when it grew
};

// Hands [from, to) of `file` to `each`, piece by piece; fewer bytes where
// the file ends first. Reads only: the trap may call it again whole.
void ReadRange(RecordFile& file, std::int64_t from, std::int64_t to,
               const std::function<void(std::span<const std::uint8_t>)>& each) {
  constexpr std::int64_t kPiece = 64 * 1024;
  // No larger than the range: most movement files are a few records, and a
  // piece of 64 KiB made for each would be most of the work.
  Bytes piece(static_cast<std::size_t>(std::clamp<std::int64_t>(to - from, 0, kPiece)));
  for (std::int64_t at = from; at < to;) {
    const auto size = std::min(static_cast<std::size_t>(to - at), piece.size());
    const std::size_t got = file.ReadAt(at, std::span(piece).first(size));
    if (got == 0) break;
    each(std::span(piece).first(got));
    at += static_cast<std::int64_t>(got);
  }
}

// Reads only: the trap may call it again whole.
Look Measure(HeldMovementFile& held) {
  const MovementRead& read = held.read;
  Look look;
  look.length = held.file->ByteLength();
  ReadRange(
      *held.file, 0, std::min(look.length, read.readLength),
      [&](std::span<const std::uint8_t> bytes) { look.digestNow = Crc32(look.digestNow, bytes); });
  if (look.length > std::max(read.seenLength, read.readLength))
    ReadRange(*held.file, read.readLength, look.length, [&](std::span<const std::uint8_t> bytes) {
      look.later.insert(look.later.end(), bytes.begin(), bytes.end());
    });
  return look;
}

void Classify(const MovementRead& read, Look& look) {
  if (look.length < read.readLength)
    look.found = Look::Found::Shrunk;
  else if (look.digestNow != read.readDigest)
    look.found = Look::Found::Changed;
  else if (!look.later.empty())
    look.found = Look::Found::Grown;
}

// Opens the file exclusive in the hold, once no other open of it is left;
// without `wait`, false at once when there is one.
bool TakeAlone(FileSystem& files, HeldMovementFile& held, bool wait) {
  try {
    held.file = files.Open(held.name, held.recordLength, ShareMode::Exclusive);
  } catch (const DosError& e) {
    if (wait || e.number != dos::kPermissionDenied) throw;
    return false;
  }
  return true;
}

// Before the mark is written and flushed: the files taken alone hold the
// others' opens back no longer than a moment (the suite's programs still
// see the exclusive opens). Each deletion or replacement holds them back
// again, proving that none came in meanwhile.
void LetOthersInMeanwhile(Run& run, const std::vector<HeldMovementFile*>& taken) {
  for (HeldMovementFile* held : taken) Guard(run, [&] { held->file->LetOthersIn(); });
}

// Each closed, several at once.
void CloseTaken(Run& run, const std::vector<HeldMovementFile*>& taken) {
  GuardEach(run, taken.size(), [&](std::size_t i) { taken[i]->file->Close(); });
  for (HeldMovementFile* held : taken) held->file.reset();
}

// The records after those read, as the new day's file: written whole under
// a name of their own and flushed, then put in the file's place in one step,
// so that stopped anywhere they are in the old file or in the new one.
void CarryOver(Run& run, const HeldMovementFile& held, const Bytes& later) {
  FileSystem& files = run.platform.files;
  Guard(run, [&] { files.Empty(kMovedOnBeingWritten); });
  std::unique_ptr<RecordFile> out;
  Guard(run, [&] { out = files.Open(kMovedOnBeingWritten, 1, ShareMode::Exclusive); });
  Guard(run, [&] { out->Write(1, later); });
  Guard(run, [&] { out->Sync(); });
  Guard(run, [&] { out->Close(); });
  // A rename a network file system did but reported failed: the written
  // file is gone from its own name, which nothing else takes away.
  bool tried = false;
  Guard(run, [&] {
    if (tried && !files.Exists(kMovedOnBeingWritten)) return;
    held.file->ProveAlone();
    tried = true;
    files.Replace(kMovedOnBeingWritten, held.name);
  });
}

// Settles files taken alone, together: their deletions in one call.
void Settle(Run& run, const std::vector<HeldMovementFile*>& taken,
            const std::vector<std::string>& alsoDeleted) {
  // Each file read again at once with the others: they are all held alone.
  std::vector<Look> looks(taken.size());
  GuardEach(run, taken.size(), [&](std::size_t i) { looks[i] = Measure(*taken[i]); });
  for (std::size_t i = 0; i < taken.size(); ++i) Classify(taken[i]->read, looks[i]);

  int fatal = 0;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const HeldMovementFile& held = *taken[i];
    const Look& look = looks[i];
    if (look.found != Look::Found::Shrunk && look.found != Look::Found::Changed) continue;
    const bool shrunk = look.found == Look::Found::Shrunk;
    run.maintenanceMark.notes.push_back({shrunk ? Kind::Shrunk : Kind::Changed, held.name,
                                         held.read.readLength, held.read.readDigest,
                                         shrunk ? look.length : 0, shrunk ? 0 : look.digestNow});
    if (shrunk)
      event::MovementFileShrunk(run.platform.journal, held.name, look.length, held.read.readLength);
    else
      event::MovementFileChanged(run.platform.journal, held.name, held.read.readLength);
    if (fatal == 0) fatal = shrunk ? dos::kInputPastEnd : dos::kPathFileAccess;
  }
  if (fatal != 0) {
    LetOthersInMeanwhile(run, taken);
    WriteMaintenanceMark(run);
    FatalError(run, fatal);
  }

  std::vector<std::size_t> grown;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (looks[i].found != Look::Found::Grown) continue;
    grown.push_back(i);
    const HeldMovementFile& held = *taken[i];
    run.maintenanceMark.notes.push_back(
        {Kind::MovedOn, held.name, held.read.readLength, held.read.readDigest,
         static_cast<std::int64_t>(looks[i].later.size()), Crc32(0, looks[i].later)});
  }
  if (!grown.empty()) {
    LetOthersInMeanwhile(run, taken);
    WriteMaintenanceMark(run);
  }
  for (std::size_t i : grown) {
    const HeldMovementFile& held = *taken[i];
    CarryOver(run, held, looks[i].later);
    const auto moved = static_cast<std::int64_t>(looks[i].later.size());
    event::MovementsMovedOn(run.platform.journal, held.name, moved, held.read.readLength,
                            held.recordLength, run.dates.NextDate);
  }

  std::vector<std::string> deleted = alsoDeleted;
  std::vector<HeldMovementFile*> asRead;
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (looks[i].found != Look::Found::AsRead) continue;
    deleted.push_back(taken[i]->name);
    asRead.push_back(taken[i]);
  }
  // None is deleted while another open came in since it was taken: what
  // that open wrote would go with it.
  if (!deleted.empty())
    Guard(run, [&] {
      EachAtOnce(run.requests, asRead.size(),
                 [&](std::size_t i) { asRead[i]->file->ProveAlone(); });
      run.platform.files.DeleteEach(deleted);
    });
  CloseTaken(run, taken);
}

}  // namespace

void SettleMovementFiles(Run& run) {
  std::vector<std::string> names;
  Guard(run, [&] { names = run.platform.files.Find("*.AMV"); });
  if (names.empty()) FatalError(run, dos::kFileNotFound);

  MovementHold& hold = run.movementHold;
  // The ".AMV" files no pass read go as before, but for one that a merge
  // looked for in vain: another PC made it since, for the new day.
  std::vector<std::string> unread, appeared;
  for (const std::string& name : names) {
    if (hold.WasRead(name)) continue;
    (hold.WasNotFound(name) ? appeared : unread).push_back(name);
  }

  // Every PC kept waiting to write is let in, and writes; then each file is
  // taken alone. Files another PC still has open are waited for one at a
  // time, holding none of the others: a PC that keeps one open while it
  // waits for another never waits on this closing in turn.
  LetGoOfMovementFiles(run);
  std::vector<char> taken(hold.files.size());
  GuardEach(run, hold.files.size(), [&](std::size_t i) {
    taken[i] = TakeAlone(run.platform.files, hold.files[i], /*wait=*/false);
  });
  std::vector<HeldMovementFile*> alone, busy;
  for (std::size_t i = 0; i < hold.files.size(); ++i)
    (taken[i] ? alone : busy).push_back(&hold.files[i]);
  Settle(run, alone, unread);
  for (HeldMovementFile* held : busy) {
    Guard(run, [&] { TakeAlone(run.platform.files, *held, /*wait=*/true); });
    Settle(run, {held}, {});
  }

  for (const std::string& name : appeared) {
    std::int64_t length = 0;
    Guard(run, [&] { length = run.platform.files.Length(name); });
    event::MovementFileMadeMeanwhile(run.platform.journal, name, length, run.dates.NextDate);
  }
}

}  // namespace fm
