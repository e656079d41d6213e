#include "closing/closing_sequence.h"

#include "closing/hand_off_to.h"
#include "errors/error_trap.h"
#include "files/param_file.h"
#include "files/slots.h"
#include "hand_off.h"
#include "reports/printer_output.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

bool MonthChanges(const Run& run) {
  return run.NextDate.substr(3, 2) != run.CurrentDate.substr(3, 2);
}

void StartUp(Run& run) {
  // The trap is the Guard around every operation; all files start closed.
  CloseAllSlots(run);
  TextScreen& screen = run.platform.console.Screen();
  if (run.shared.MenuStarted == 0) {
    screen.SetColors(0, 0);
    screen.SetBorder(0);
    screen.SetWindow(1, 25);
    screen.ClearWindow();
    return;
  }
  run.CiBuffer.assign(163, CiCell{});
  run.CiCount = 0;
  run.KeyTable.assign(2, KeyRow{});
  FillClassLabels(run);
  LoadParameters(run);
  screen.SetColors(run.ForeColor, run.BackColor);
  run.FrameTitle = " ENCERRAR MOVIMENTO ";
  DrawFrame(run);
}

void Sequence(Run& run) {
  // Steps 9 to 15: guards, quote files, backup offer, external program and
  // the second load of the parameters.
  LoadParameters(run);

  // Steps 19 and 20: the printer, then the reports.
  BeginPrintout(run);
  AskPrinterReady(run);
  CheckEscape(run);
  SetStatus(run, "Imprimindo...");

  // Step 25: the last page out, and the user's word that the paper is good.
  FormFeed(run);
  Guard(run, [&] { run.platform.printer.EndOfJob(); });
  run.QuestionText = "IMPRESSAO OK? PROSSEGUIR COM O ENCERRAMENTO";
  AskYesNo(run);
  if (run.Answer != "S") {
    run.LastKey = kEscKey;
    CheckEscape(run);
  }
  (void)MonthChanges;
  throw HandOff{kMenuProgram, run.shared};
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
