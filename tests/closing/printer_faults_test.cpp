// A printer that stops anywhere in a whole closing's printout (the C.I. list
// over two pages, the daily report, the count sheet): once the user has put
// it right and pressed a key, the paper must hold exactly what an unfailed
// run prints, no line lost and none printed twice.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "closing/closing_sequence.h"
#include "files/movement_files.h"
#include "fixtures/builders.h"
#include "fixtures/command.h"
#include "fixtures/product_builders.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "platform/dos_error.h"
#include "platform/posix/printer_sink.h"

namespace fm {
namespace {

// Sits in front of the fake printer. When a write fails it queues the key
// that answers the trap's message a second later (after the trap has
// dropped what was typed ahead), and at the end of the job the "S" to
// "IMPRESSAO OK?". It can also fail a write after delivering half of it, as
// a real printer may: like the real sink it then remembers how much went
// out, and a retry that begins with the same bytes sends only the rest.
class AnsweringPrinter : public Printer {
 public:
  AnsweringPrinter(FakePrinter& paper, FakeConsole& console) : paper_(paper), console_(console) {}

  void FailHalfOf(int nth, int dosNumber) { half_ = {nth, dosNumber}; }

  void BeginJob(const std::string& name) override { paper_.BeginJob(name); }
  void Write(std::string_view bytes) override {
    ++writes;
    if (!unfinished_.empty()) {
      const bool sameBytes = bytes.substr(0, unfinished_.size()) == unfinished_;
      if (!sameBytes) ++retriesWithOtherBytes;
      if (sameBytes) bytes.remove_prefix(delivered_);
      unfinished_.clear();
    }
    if (half_ && half_->first == writes) {
      delivered_ = bytes.size() / 2;
      paper_.bytes.append(bytes.substr(0, delivered_));
      unfinished_.assign(bytes);
      const int number = half_->second;
      half_.reset();
      Failed();
      throw DosError(number, "printer stopped halfway through a write");
    }
    try {
      paper_.Write(bytes);
    } catch (const DosError&) {
      Failed();
      throw;
    }
    sizes.push_back(bytes.size());
  }
  void EndOfJob() override {
    paper_.EndOfJob();
    // Pressed once the question is on the screen.
    console_.Wait(1).Key("S");
  }

  int writes = 0;  // attempts, failed ones included
  int failures = 0;
  int retriesWithOtherBytes = 0;
  std::vector<std::size_t> sizes;  // of the writes that went through whole

 private:
  void Failed() {
    ++failures;
    console_.Wait(1).Type("x");
  }

  FakePrinter& paper_;
  FakeConsole& console_;
  std::optional<std::pair<int, int>> half_;
  std::string unfinished_;
  std::size_t delivered_ = 0;
};

// A day of 240 cash sales (two pages of the C.I. list), a few of each other
// kind, and ten products in the index for a count sheet of five.
void PrepareDay(test::TestRun& t) {
  test::ParamBuilder p;
  p.movementDate = "15/02/03";
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  std::vector<MovementRecord> sales;
  for (int i = 1; i <= 240; ++i)
    sales.push_back({static_cast<float>(1000 + i), 10.0 + i, i % 7 == 0 ? -1.5 : 0.0});
  t.WriteFile("FMVVISTA.AMV", test::MovementFileBytes(sales));
  t.WriteFile("FMAVP.AMV", test::MovementFileBytes({{2001, 55, 0}, {2002, 80.25, 2}}));
  t.WriteFile("FMRECAVU.AMV", test::MovementFileBytes({{3001, 40, 0}}));
  t.WriteFile("FMTRANS.AMV", test::MovementFileBytes({{4001, 12, 0}}));
  t.WriteFile("FMENTRAD.AMV", test::EntryFileBytes({{5001, 250, 'D'}, {5002, 30, 'T'}}));
  std::vector<test::ProductBuilder> products(10);
  std::vector<std::int16_t> index;
  for (int i = 0; i < 10; ++i) {
    products[static_cast<std::size_t>(i)].description = "PRODUTO " + std::to_string(i + 1);
    index.push_back(static_cast<std::int16_t>(i + 1));
  }
  t.WriteFile("FMPROD.ARQ", test::ProductFile(products));
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile(index));
  t.WriteFile("FMLOCK.ARQ", {});
}

struct Outcome {
  std::string paper;
  std::string program;
  int failures = 0;
  int retriesWithOtherBytes = 0;
  std::vector<std::size_t> sizes;
  bool rolledForward = false;
};

// One whole closing; `fail` arranges the fault on the printer.
Outcome Close(const std::function<void(FakePrinter&, AnsweringPrinter&)>& fail) {
  test::TestRun t;
  PrepareDay(t);
  AnsweringPrinter printer(t.printer, t.console);
  fail(t.printer, printer);
  Platform platform = t.platform.With(printer);
  Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  // The draws of the count sheet, whatever the clock when it is seeded.
  for (int i = 0; i < 100; ++i) t.random.values.push_back((i * 37 % 100) / 100.0);
  t.console.Type("SN");                                    // the network warning; no backup
  t.console.Type("160203S");                               // the next day, confirmed
  t.console.Type("5").Key(FakeConsole::kEnter).Type("N");  // five products
  t.console.Type("x");                                     // the printer is ready
  RunAndHandOff(run);
  Outcome o;
  o.paper = t.printer.bytes;
  o.program = t.launcher.started.empty() ? "" : t.launcher.started.back().program;
  o.failures = printer.failures;
  o.retriesWithOtherBytes = printer.retriesWithOtherBytes;
  o.sizes = printer.sizes;
  o.rolledForward =
      t.ReadFile("FMPARAM.ARQ").size() == 500 &&
      std::string(reinterpret_cast<const char*>(t.ReadFile("FMPARAM.ARQ").data()) + 81, 8) ==
          "16/02/03";
  return o;
}

// The write numbers worth failing: the first (the reset), the first write
// of each page of every report, one in the middle of each page, the lines
// around each report's start and the last (the closing form feed).
std::vector<int> WritesToFail(const Outcome& reference) {
  std::vector<int> chosen{1, 2};
  std::size_t at = 0;
  std::vector<std::size_t> ends;  // paper length after each write
  for (std::size_t size : reference.sizes) ends.push_back(at += size);
  const int total = static_cast<int>(ends.size());
  for (const char* mark : {"RELACAO DE C.I.", "MOV. DIARIO", "INVENTARIO ROTATIVO", "\f"}) {
    for (std::size_t found = reference.paper.find(mark); found != std::string::npos;
         found = reference.paper.find(mark, found + 1)) {
      int write = 1;
      while (ends[static_cast<std::size_t>(write - 1)] <= found) ++write;
      for (int w : {write - 1, write, write + 1, write + 40})
        if (w >= 1 && w <= total) chosen.push_back(w);
    }
  }
  chosen.push_back(total / 2);
  chosen.push_back(total);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  return chosen;
}

TEST(PrinterFaults, ARetriedWriteLeavesThePaperAsAnUnfailedRun) {
  const Outcome reference = Close([](FakePrinter&, AnsweringPrinter&) {});
  ASSERT_EQ(reference.program, "ZEDAZO");
  ASSERT_TRUE(reference.rolledForward);
  ASSERT_NE(reference.paper.find("RELACAO DE C.I."), std::string::npos);
  ASSERT_NE(reference.paper.find("MOV. DIARIO"), std::string::npos);
  ASSERT_NE(reference.paper.find("INVENTARIO ROTATIVO"), std::string::npos);
  const std::vector<int> writes = WritesToFail(reference);
  ASSERT_GT(writes.size(), 15u);

  const struct {
    int number;
    const char* what;
  } faults[] = {
      {dos::kOutOfPaper, "out of paper"},
      {dos::kPrinterFault, "fault"},
      {dos::kPrinterTimeout, "time-out"},
  };
  int injected = 0;
  for (const auto& fault : faults) {
    for (int nth : writes) {
      for (bool half : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << fault.what << " at write " << nth << (half ? " after half of it" : ""));
        const Outcome o = Close([&](FakePrinter& paper, AnsweringPrinter& answering) {
          if (half)
            answering.FailHalfOf(nth, fault.number);
          else
            paper.FailWrite(nth, fault.number);
        });
        ++injected;
        EXPECT_EQ(o.failures, 1);
        EXPECT_EQ(o.retriesWithOtherBytes, 0);
        EXPECT_EQ(o.program, "ZEDAZO");
        EXPECT_TRUE(o.rolledForward);
        EXPECT_EQ(o.paper.size(), reference.paper.size());
        EXPECT_TRUE(o.paper == reference.paper) << "the paper differs";
      }
    }
  }
  RecordProperty("fault_injections", injected);
  std::printf("[ printer faults ] %d injections over %zu write positions\n", injected,
              writes.size());
}

// A printer command that refuses the printout, as lp does for a queue that
// is not there: the trap says the printer failed before "IMPRESSAO OK?" is
// asked, the journal has what lp said while the screen never shows it, and
// the key that retries runs the command again with the whole printout.
TEST(PrinterFaults, APrinterCommandThatFailsIsAFaultShownBeforeTheQuestion) {
  test::TestRun t;
  PrepareDay(t);
  const std::filesystem::path dir = t.temp.path();
  const std::filesystem::path script = dir / "spooler";
  std::ofstream(script) << "n=$(cat " << dir / "count"
                        << " 2>/dev/null || echo 0)\n"
                        << "n=$((n + 1)); echo $n > " << dir / "count"
                        << "\n"
                        << "cat > " << dir / "job."
                        << "$n\n"
                        << "if [ $n -eq 1 ]; then\n"
                        << "  echo 'lp: The printer or class does not exist.' >&2; exit 1\n"
                        << "fi\n"
                        << "echo 'request id is Caixa-7 (1 file(s))'\n";
  const std::string command = "sh " + script.string();
  posix::PrinterSink printer(
      {PrinterKind::Command, command}, posix::PrinterSink::kDefaultTimeLimit,
      [&t](const std::string& said) { t.journal.Record("printer command said: " + said); });
  Platform platform = t.platform.With(printer);
  fm::Run run(platform);
  run.shared = SharedInts{0, 1, 0};
  for (int i = 0; i < 100; ++i) t.random.values.push_back((i * 37 % 100) / 100.0);
  t.console.Type("SN");                                    // the network warning; no backup
  t.console.Type("160203S");                               // the next day, confirmed
  t.console.Type("5").Key(FakeConsole::kEnter).Type("N");  // five products
  t.console.Type("x");                                     // the printer is ready
  t.console.Wait(1).Type("x");                             // the printer message: try again
  t.console.Wait(1).Key("S");                              // IMPRESSAO OK?
  RunAndHandOff(run);

  ASSERT_EQ(t.launcher.started.size(), 1u);
  EXPECT_EQ(t.launcher.started[0].program, "ZEDAZO");
  const std::string job = test::ReadBytes(dir / "job.1");
  EXPECT_NE(job.find("INVENTARIO ROTATIVO"), std::string::npos);
  EXPECT_TRUE(test::ReadBytes(dir / "job.2") == job) << "the retry did not print the whole job";

  auto shows = [](const TextScreen& screen, const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (screen.RowText(row).find(text) != std::string::npos) return true;
    return false;
  };
  std::optional<std::size_t> fault, question;
  for (std::size_t i = 0; i < t.console.snapshots.size(); ++i) {
    const TextScreen& screen = t.console.snapshots[i];
    if (!fault && shows(screen, "Impressora desativada. Verifique. Tecle algo...")) fault = i;
    if (!question && shows(screen, "IMPRESSAO OK?")) question = i;
    EXPECT_FALSE(shows(screen, "The printer or class")) << "lp wrote on the screen";
  }
  ASSERT_TRUE(fault && question);
  EXPECT_LT(*fault, *question);

  const std::string failed = "error 25 (printer command \"" + command +
                             "\" exited with status 1: lp: The printer or class does not exist.)";
  int failures = 0, said = 0;
  for (const std::string& event : t.journal.events) {
    failures += event.starts_with(failed);
    said += event == "printer command said: request id is Caixa-7 (1 file(s))";
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(said, 1);
}

}  // namespace
}  // namespace fm
