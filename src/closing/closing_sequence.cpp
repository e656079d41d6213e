#include "closing/closing_sequence.h"

#include <cstdio>
#include <string>

#include "closing/backup.h"
#include "closing/frontend_queue.h"
#include "closing/guards.h"
#include "closing/hand_off_to.h"
#include "closing/roll_forward.h"
#include "errors/error_trap.h"
#include "files/param_file.h"
#include "files/product_files.h"
#include "files/slots.h"
#include "files/stat_file.h"
#include "format/date_rules.h"
#include "hand_off.h"
#include "maintenance/daily_maintenance.h"
#include "maintenance/monthly_maintenance.h"
#include "platform/journal_events.h"
#include "reports/daily_report.h"
#include "reports/document_list.h"
#include "reports/printer_output.h"
#include "reports/rotating_inventory.h"
#include "run.h"
#include "ui/date_entry.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

void StartUp(Run& run) {
  run.startedAt = run.platform.console.SecondsSinceMidnight();
  // The trap is the Guard around every operation; all files start closed.
  CloseAllSlots(run);
  TextScreen& screen = run.platform.console.Screen();
  if (run.shared.MenuStarted == 0) {
    event::NotStartedFromMenu(run.platform.journal, run.shared);
    screen.SetColors(0, 0);
    screen.SetBorder(0);
    screen.SetWindow(1, 25);
    screen.ClearWindow();
    return;
  }
  FillClassLabels(run);
  LoadParameters(run);
  event::ClosingStarted(run.platform.journal, run.params.CurrentDate, run.shared);
  screen.SetColors(run.params.ForeColor, run.params.BackColor);
  run.screen.FrameTitle = " ENCERRAR MOVIMENTO ";
  DrawFrame(run);
}

// The journal's line for each step, with how long the one before took (the
// user's answers included).
void ReachStep(Run& run, int step, const std::string& name) {
  if (run.OnStep) run.OnStep(step);
  event::StepReached(run.platform.journal, step, name, run.stepReached,
                     run.platform.console.SecondsSince(run.stepReachedAt));
  run.stepReached = name;
  run.stepReachedAt = run.platform.console.SecondsSinceMidnight();
}

void Sequence(Run& run) {
  // Steps 9 to 15. A restart by the backup program (ChainStatus -5 or
  // less) has had its warning, quote files and backup in the earlier run.
  ReachStep(run, 9, "guards");
  DataFileLinkGuard(run);
  InterruptedMaintenanceGuard(run);
  if (run.shared.ChainStatus > -5) {
    NetworkWarning(run);
    ReachStep(run, 12, "quote files");
    TidyFrontEndQueue(run);
    ReachStep(run, 13, "safety archive and backup offer");
    OfferBackup(run);
  } else {
    // The archive of the earlier run holds the files as they were before the
    // backup program ran, and other PCs may have written since: this run
    // makes its own, while the user answers what follows.
    BeginSafetyArchive(run);
  }
  RunClockProgram(run);
  LoadParameters(run);

  // Steps 16 and 17: the next movement date, then the stored totals.
  ReachStep(run, 16, "next date");
  EnterNextDate(run);
  LoadStatistics(run);

  // Step 18: how many products the count sheet gets, asked before printing.
  AskInventoryOptions(run);

  // Steps 19 and 20: the printer, then the reports.
  ReachStep(run, 19, "printout of the day closing, next date " + run.dates.NextDate);
  BeginPrintout(run);
  AskPrinterReady(run);
  CheckEscape(run);
  SetStatus(run, "Imprimindo...");
  PrintCiList(run);       // step 21, with the movement pass
  PrintDailyReport(run);  // step 22

  // Steps 23 and 24: the count sheet.
  OpenProductFiles(run);
  PrintRotatingInventory(run);

  // Step 25: the last page out, and the user's word that the paper is good.
  FormFeed(run);
  Guard(run, [&] { run.platform.printer.EndOfJob(); });
  run.keys.QuestionText = "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO";
  // The answer closes the day: a key typed while the paper was printing
  // must not give it unseen.
  AskYesNoOnlyWhileShown(run);
  if (run.keys.Answer != "S") {
    run.keys.LastKey = kEscKey;
    CheckEscape(run);
  }

  // From here on the files change: first the mark that refuses a closing
  // started again after a stop in the middle.
  MarkMaintenanceStarted(run);

  // Step 26: the month-end maintenance, only when the month changes.
  const bool monthChanges = MonthChanges(run.params.CurrentDate, run.dates.NextDate);
  ReachStep(run, 26, monthChanges ? "month-end maintenance" : "no month-end maintenance");
  if (monthChanges) MonthlyMaintenance(run);

  // Step 27: the daily maintenance, which begins by storing the statistics.
  ReachStep(run, 27, "daily maintenance");
  DailyMaintenance(run);

  // Step 28: the next day becomes the movement date; ends by the hand-off.
  ReachStep(run, 28, "roll-forward");
  RollForward(run);
}

}  // namespace

void FillClassLabels(Run& run) {
  run.ClassLabel = {"",
                    "    VENDAS A VISTA     ",
                    "   V.A PRAZO-AVULSOS   ",
                    "  V.A PRAZO-CONVENIOS  ",
                    "  RECEBIMENTOS-AVULSOS ",
                    "   RECEB.-CONVENIOS    ",
                    "   MOVIMENTO INTERNO   ",
                    "   SAIDAS / TRANSFER.  ",
                    "       ENTRADAS        "};
}

void RunClosing(Run& run) {
  StartUp(run);
  if (run.shared.MenuStarted == 0) return;
  Sequence(run);
}

void RunAndHandOff(Run& run) {
  try {
    try {
      RunClosing(run);
    } catch (const DosError& e) {
      // A failure outside any guarded operation takes the fatal path too.
      FatalError(run, e.number);
    }
  } catch (const HandOff& handOff) {
    PerformHandOff(run, handOff);
  }
}

}  // namespace fm
