#include "closing/guards.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "closing/backup.h"
#include "errors/error_trap.h"
#include "files/archive_names.h"
#include "files/maintenance_mark.h"
#include "files/slots.h"
#include "platform/journal_events.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

// Code page 850 double-line box around the one-line message.
const std::string kBlockedTop = "\xC9" + std::string(68, '\xCD') + "\xBB";
const std::string kBlockedMessage =
    "\xBA Encerramento Bloqueado. Contate imediatamente o Suporte TECNOVALE. \xBA";
const std::string kBlockedBottom = "\xC8" + std::string(68, '\xCD') + "\xBC";

// A leftover previous version means a maintenance stopped halfway: the data
// may be half rebuilt, and only the support may sort it out.
[[noreturn]] void ShowClosingBlocked(Run& run) {
  run.platform.console.Tone(500, 1);
  SetStatus(run, "Tecle Algo...");
  TextScreen& s = run.platform.console.Screen();
  s.SetColors(31, 12);
  s.SetBorder(0);
  PrintAt(run, 11, 5, kBlockedTop);
  PrintAt(run, 12, 5, kBlockedMessage);
  PrintAt(run, 13, 5, kBlockedBottom);
  ReadKeyPlain(run);
  ReturnToMenu(run);
}

// Why the closing is blocked, for the technician who reads the journal:
// the previous versions there, and the closing the mark names.
void JournalBlockedStart(Run& run) {
  FileSystem& files = run.platform.files;
  std::vector<std::string> names;
  std::optional<MaintenanceMark> mark;
  Guard(run, [&] {
    names = files.Find("*.ant");
    if (files.Exists(kMaintenanceMarkName))
      mark = MaintenanceMark::Decode(files.ReadWhole(kMaintenanceMarkName));
  });
  event::BlockedByPreviousVersions(run.platform.journal, names, kMaintenanceMarkName,
                                   mark ? mark->closedDate : "", mark ? mark->nextDate : "");
}

}  // namespace

// Whether "*.ant" finds a file, searched as the suite's programs search.
bool PreviousVersionsFound(Run& run) {
  // The search reports "nothing found" as file not found; while the flag is
  // up the trap takes that as the answer and lowers the flag.
  run.trap.AntCheckPending = 1;
  TextScreen& s = run.platform.console.Screen();
  s.Save();
  Guard(run, [&] {
    if (run.platform.files.Find("*.ant").empty())
      throw DosError(dos::kFileNotFound, "no file matches *.ant");
  });
  s.Restore();
  const bool found = run.trap.AntCheckPending != 0;
  // The flag belongs to the search alone: a file not found anywhere later,
  // the hand-off included, must not be skipped silently.
  run.trap.AntCheckPending = 0;
  return found;
}

// The closing the mark names, when it had moved the date on to the current
// one: its deletions are finished. True when it did so.
bool FinishedARollForward(Run& run) {
  FileSystem& files = run.platform.files;
  bool marked = false;
  std::vector<std::uint8_t> bytes;
  Guard(run, [&] {
    marked = files.Exists(kMaintenanceMarkName);
    if (marked) bytes = files.ReadWhole(kMaintenanceMarkName);
  });
  if (!marked) return false;
  const std::optional<MaintenanceMark> mark = MaintenanceMark::Decode(bytes);
  if (!mark || !mark->MovedTheDateOn(run.params.CurrentDate)) return false;
  run.trap.EscapeAtLockWait = false;  // the closing's changes begin
  std::vector<std::string> names;
  Guard(run, [&] { names = files.Find("*.ant"); });
  int removed = 0;
  for (const std::string& name : names) {
    if (!IsClosingsPreviousVersion(name) || IsMaintenanceMark(name)) continue;
    DeleteFile(run, name);
    ++removed;
  }
  DeleteFile(run, kMaintenanceMarkName);
  Guard(run, [&] { files.SyncAll(); });
  event::RollForwardFinished(run.platform.journal, mark->closedDate, mark->nextDate, removed);
  return true;
}

void DataFileLinkGuard(Run& run) {
  std::vector<FoundLink> links;
  Guard(run, [&] { links = run.platform.files.FindLinks("*"); });
  std::erase_if(links, [](const FoundLink& link) { return !IsArchivedName(link.name); });
  if (links.empty()) return;
  event::DataFileLinksRefused(run.platform.journal, links);
  std::string shown = "Link simbolico no lugar de arquivo de dados: " + links.front().name;
  if (links.size() > 1) shown += " e mais " + std::to_string(links.size() - 1);
  FatalError(run, dos::kPathFileAccess, shown);
}

void InterruptedMaintenanceGuard(Run& run) {
  if (!PreviousVersionsFound(run)) return;
  if (FinishedARollForward(run) && !PreviousVersionsFound(run)) return;
  JournalBlockedStart(run);
  ShowClosingBlocked(run);
}

void MarkMaintenanceStarted(Run& run) {
  run.trap.EscapeAtLockWait = false;  // the closing's changes begin
  FinishSafetyArchive(run);
  MaintenanceMark mark{run.params.CurrentDate, run.dates.NextDate, 0};
  Guard(run, [&] {
    mark.archiveDigest = ArchiveDigest(run.platform.archive.Open(kSafetyArchiveName)->Members());
  });
  run.maintenanceMark = mark;
  WriteMaintenanceMark(run);
}

void WriteMaintenanceMark(Run& run) {
  // Whole or not there at all: written under a name of its own, on the disk,
  // then given its name, so that a stop never leaves a mark that names no
  // closing.
  const std::string text = run.maintenanceMark.Encode();
  Guard(run, [&] { run.platform.files.Empty(kMarkBeingWritten); });  // one left by a stop
  OpenSlot(run, slot::kClockProgram, kMarkBeingWritten, 1, ShareMode::Exclusive);
  WriteRecord(run, slot::kClockProgram, 1,
              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  SyncFile(run, slot::kClockProgram);
  CloseSlot(run, slot::kClockProgram);
  Guard(run, [&] { run.platform.files.Replace(kMarkBeingWritten, kMaintenanceMarkName); });
  Guard(run, [&] { run.platform.files.SyncAll(); });
}

void NetworkWarning(Run& run) {
  DrawFrame(run);
  PrintAt(run, 11, 8, "ATENCAO. Todos os demais micros da rede deverao estar desativados.");
  run.keys.QuestionText = "Confirma";
  AskYesNo(run);
  SetStatus(run, "Aguarde...");
  if (run.keys.Answer != "S") ReturnToMenu(run);
}

}  // namespace fm
