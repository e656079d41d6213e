#include "closing/backup.h"

#include "errors/error_trap.h"
#include "files/archive_names.h"
#include "files/slots.h"
#include "hand_off.h"
#include "platform/journal_events.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

void BeginSafetyArchive(Run& run) {
  // Every file closed, so the archive takes the files as they are on disk
  // and the parameter file's lock is given up for the backup program.
  CloseAllSlots(run);
  run.platform.archive.Begin(kSafetyArchiveName, ArchivedBesideTheDataFiles());
  run.archiveUnderWay = true;
  run.keys.BeforeEachQuestion = [&run] { ReportSafetyArchiveFailure(run); };
}

void ReportSafetyArchiveFailure(Run& run) {
  if (!run.archiveUnderWay || !run.platform.archive.Failed()) return;
  Guard(run, [&] {
    // A retry writes the archive again, in the background as before; the
    // questions after it look at the new one.
    if (!run.archiveUnderWay) {
      run.platform.archive.Begin(kSafetyArchiveName, ArchivedBesideTheDataFiles());
      run.archiveUnderWay = true;
    }
    if (!run.platform.archive.Failed()) return;
    run.archiveUnderWay = false;
    run.platform.archive.Finish();  // throws what the archive met
  });
}

void OfferBackup(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  s.SetWindow(1, 25);
  s.ClearWindow();
  BeginSafetyArchive(run);
  ShowBanner(run);
  DrawFrame(run);
  PrintAt(run, 9, 10, "ATENCAO :");
  PrintAt(run, 11, 6, "Antes de encerrar o movimento e aconselhavel a gravacao de um back-up.");
  run.keys.QuestionText = "Deseja gravar back-up";
  AskYesNo(run);
  if (run.keys.Answer == "N") return;
  SetStatus(run, "Aguarde...");
  if (run.keys.Answer == kEscKey) ReturnToMenu(run);
  // The backup program copies the files the archive is still reading.
  FinishSafetyArchive(run);
  // The backup program starts the closing again with this value, which then
  // goes from its guards straight to the clock program.
  run.shared.ChainStatus = -5;
  throw HandOff{kBackupProgram, run.shared};
}

void FinishSafetyArchive(Run& run) {
  if (!run.archiveUnderWay) return;
  std::vector<Archive::Member> members;
  Guard(run, [&] {
    // A retry after a failure writes the archive again.
    if (!run.archiveUnderWay)
      run.platform.archive.Begin(kSafetyArchiveName, ArchivedBesideTheDataFiles());
    run.archiveUnderWay = false;
    members = run.platform.archive.Finish();
  });
  // The archive is what every file can be brought back from: Finish has
  // put it on the disk, with its name, before the closing changes anything.
  std::uint64_t bytes = 0;
  for (const Archive::Member& member : members) bytes += member.size;
  event::SafetyArchiveWritten(run.platform.journal, kSafetyArchiveName, members.size(), bytes);
  // A copy for the days after: a damaged file found later can be taken from
  // an older archive. Keeping it is a courtesy that never stops the closing:
  // it leaves room on the disk for the files the maintenance writes, at
  // most as many bytes again as were archived.
  // Under the closing's kept name: a day closed again keeps the archive
  // of its earlier closing.
  const std::string& key = KeptCopyStem(run);
  const KeptCopy kept = run.platform.archive.KeepCopy(
      kSafetyArchiveName, kArchivesFolder, KeptArchiveFileName(key), run.keepArchives, bytes);
  for (const std::string& dropped : kept.dropped)
    event::KeptArchiveDropped(run.platform.journal, std::string(kArchivesFolder) + "/" + dropped);
  if (!kept.problem.empty())
    event::ArchiveNotKept(run.platform.journal, KeptArchiveName(key), kept.problem);
}

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

void RunClockProgram(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  s.Save();
  FileSystem& files = run.platform.files;
  bool installed = false;
  Guard(run, [&] {
    installed = files.Exists(kClockProgramName) && files.Length(kClockProgramName) > 0;
  });
  // Whatever the program shows, and a shell's complaint when it cannot run,
  // is painted over by the saved screen.
  if (installed) run.platform.shell.Run(ShellQuoted(files.HostPath(kClockProgramName).string()));
  s.Restore();
}

}  // namespace fm
