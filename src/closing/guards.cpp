#include "closing/guards.h"

#include "errors/error_trap.h"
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

}  // namespace

void InterruptedMaintenanceGuard(Run& run) {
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
  const bool leftoverFound = run.trap.AntCheckPending != 0;
  // The flag belongs to the search alone: a file not found anywhere later,
  // the hand-off included, must not be skipped silently.
  run.trap.AntCheckPending = 0;
  if (leftoverFound) ShowClosingBlocked(run);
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
