#include "closing/frontend_queue.h"

#include <algorithm>

#include "errors/error_trap.h"
#include "files/slots.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

SaleQueueRecord SaleQueueRecord::Decode(std::span<const std::uint8_t, kLength> bytes) {
  SaleQueueRecord r;
  std::copy(bytes.begin(), bytes.end(), r.raw.begin());
  r.DoneMark = static_cast<char>(bytes[kDoneMarkAt]);
  return r;
}

std::array<std::uint8_t, SaleQueueRecord::kLength> SaleQueueRecord::Encode() const {
  std::array<std::uint8_t, kLength> bytes = raw;
  bytes[kDoneMarkAt] = static_cast<std::uint8_t>(DoneMark);
  return bytes;
}

namespace {

void EmptyQueueFile(Run& run, const std::string& name) {
  Guard(run, [&] { run.platform.files.Empty(name); });
}

void WriteFlagFile(Run& run) {
  static constexpr std::uint8_t kFlagLine[] = {'1', '\r', '\n'};
  Guard(run, [&] { run.platform.files.WriteWhole(kQueueFlagFile, kFlagLine); });
}

SaleQueueRecord ReadQueueRecord(Run& run, int slot, std::int64_t n) {
  std::array<std::uint8_t, SaleQueueRecord::kLength> bytes{};
  ReadRecord(run, slot, n, bytes);
  return SaleQueueRecord::Decode(bytes);
}

// Appends the pending quotes of one quote file to VENDA.TMP and to the new
// VENDA1.TXT (both open in their slots), in record order.
void GatherPendingQuotes(Run& run, const std::string& name, std::int64_t& kept) {
  OpenSlot(run, slot::kQueue, name, SaleQueueRecord::kLength, ShareMode::Exclusive);
  if (SlotByteLength(run, slot::kQueue) > 0) {
    const std::int64_t count = SlotRecordCount(run, slot::kQueue);
    if (count > kMaxQueueRecords) FatalError(run, dos::kOverflow);
    for (std::int64_t r = 1; r <= count; ++r) {
      SaleQueueRecord quote = ReadQueueRecord(run, slot::kQueue, r);
      if (quote.Done()) continue;
      if (kept == kMaxQueueRecords) FatalError(run, dos::kOverflow);
      ++kept;
      WriteRecord(run, slot::kQueueWork, kept, quote.Encode());
      WriteRecord(run, slot::kClockProgram, kept, quote.Encode());
    }
  }
  CloseSlot(run, slot::kQueue);
}

// Gathers the pending quotes of both files into VENDA1.TXT (and VENDA.TMP,
// which keeps them afterwards). A pending quote is in one of the front end's
// files at every moment: the gathered ones are written under a name of their
// own, on the disk, then put in place of VENDA1.TXT in one step, and that
// is on the disk before VENDA2.TXT is emptied. A stop between the two last
// leaves VENDA2.TXT's pending quotes in both files, never in neither.
void CompactQueueFiles(Run& run) {
  // Nobody leaves halfway through: the work files would be left half made.
  run.trap.EscapeAtLockWait = false;
  std::int64_t kept = 0;
  EmptyQueueFile(run, kQueueWorkFile);
  EmptyQueueFile(run, kQueueNewFile);
  OpenSlot(run, slot::kQueueWork, kQueueWorkFile, SaleQueueRecord::kLength, ShareMode::Exclusive);
  OpenSlot(run, slot::kClockProgram, kQueueNewFile, SaleQueueRecord::kLength, ShareMode::Exclusive);
  GatherPendingQuotes(run, kQueueFile1, kept);
  GatherPendingQuotes(run, kQueueFile2, kept);
  SyncFile(run, slot::kClockProgram);
  CloseSlot(run, slot::kClockProgram);
  CloseSlot(run, slot::kQueueWork);
  Guard(run, [&] { run.platform.files.Replace(kQueueNewFile, kQueueFile1); });
  Guard(run, [&] { run.platform.files.SyncAll(); });
  EmptyQueueFile(run, kQueueFile2);
  WriteFlagFile(run);
  run.trap.EscapeAtLockWait = true;
}

}  // namespace

bool ScanQueueFile(Run& run, const std::string& name) {
  // A missing file holds no quote; opening it would create it, and a closing
  // that stops here must leave no file it made.
  bool exists = false;
  Guard(run, [&] { exists = run.platform.files.Exists(name); });
  if (!exists) return false;
  OpenSlot(run, slot::kQueue, name, SaleQueueRecord::kLength, ShareMode::Shared);
  bool pending = false;
  const std::int64_t count = SlotRecordCount(run, slot::kQueue);
  for (std::int64_t r = 1; r <= count && !pending; ++r)
    pending = !ReadQueueRecord(run, slot::kQueue, r).Done();
  CloseSlot(run, slot::kQueue);
  return pending;
}

void TidyFrontEndQueue(Run& run) {
  bool Pending = ScanQueueFile(run, kQueueFile1);
  if (!Pending) {
    EmptyQueueFile(run, kQueueFile1);
    Pending = ScanQueueFile(run, kQueueFile2);
  }
  if (!Pending) {
    EmptyQueueFile(run, kQueueFile2);
    WriteFlagFile(run);
    return;
  }
  DrawFrame(run);
  PrintAt(run, 11, 8, "ATENCAO. Ha orcamento(s) pendente(s). ");
  run.keys.QuestionText = "Efetuar manutencao de arquivos de orcamento";
  AskYesNo(run);
  if (run.keys.Answer == "S") CompactQueueFiles(run);
  run.keys.QuestionText = "Prosseguir";
  AskYesNo(run);
  if (run.keys.Answer != "S") {
    SetStatus(run, "Aguarde...");
    ReturnToMenu(run);
  }
}

}  // namespace fm
