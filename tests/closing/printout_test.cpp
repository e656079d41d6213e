#include <gtest/gtest.h>

#include "fixtures/builders.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "ui/screen.h"

namespace fm {
namespace {

// The closing names its printout after the day it closes, and a printout
// that cannot be handed over at its end is the error trap's, like any write.
TEST(ClosingPrintout, IsNamedByTheDayAndItsEndGoesThroughTheTrap) {
  test::TestRun t;
  test::ParamBuilder p;
  p.movementDate = "15/02/03";
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  t.printer.FailEndOfJob(dos::kPrinterTimeout);
  t.console.Type("SN");                // the network warning, no backup
  t.console.Type("160203S");           // the next day, confirmed
  t.console.Key(FakeConsole::kEnter);  // no count sheet
  t.console.Type("x");                 // the printer is ready
  t.console.Wait(1).Type("x");         // after "desconectada": try again
  t.console.Wait(1).Type("N");         // leave before the maintenance
  EXPECT_EQ(t.RunToHandOff(), "ZEDAZO");
  EXPECT_EQ(t.printer.jobName, "1030215");
  EXPECT_EQ(t.printer.failures, 1);
  EXPECT_EQ(t.printer.jobs, 1);
  const std::string message = "Impressora desconectada. Verifique. Tecle algo...";
  bool shown = false;
  for (const TextScreen& s : t.console.snapshots)
    shown = shown || s.RowText(kStatusRow, kStatusColumn,
                               kStatusColumn + static_cast<int>(message.size()) - 1) == message;
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace fm
