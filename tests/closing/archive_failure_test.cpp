// The safety archive, written in the background while the user answers the
// closing's questions, fails on a disk that fills up: the failure is told at
// the first question after it, through the error trap, before any paper.
#include <gtest/gtest.h>

#include "closing/closing_sequence.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"

namespace fm {
namespace {

// The real archive, whose first one fails with `number` once the fake clock
// has reached `at` (as one that meets a full disk midway), Finish then
// throwing it as the real one would; those begun after it are the real
// one's.
class ArchiveFailingAt : public Archive {
 public:
  ArchiveFailingAt(Archive& real, const FakeConsole& console, double at, int number)
      : real_(real), console_(console), at_(at), number_(number) {}
  void Begin(const std::string& name, const std::vector<std::string>& besides) override {
    failing_ = ++begun == 1;
    real_.Begin(name, besides);
  }
  std::vector<Member> Finish() override {
    if (Failed()) {
      failing_ = false;
      real_.Abandon();
      throw DosError(number_, "write FMENCMOV.$$$: No space left on device");
    }
    return real_.Finish();
  }
  bool Failed() const override {
    return failing_ && const_cast<FakeConsole&>(console_).SecondsSinceMidnight() >= at_;
  }
  void Abandon() override { real_.Abandon(); }
  KeptCopy KeepCopy(const std::string& name, const std::string& folder, const std::string& copyName,
                    int keep, std::uint64_t reserve) override {
    return real_.KeepCopy(name, folder, copyName, keep, reserve);
  }
  std::unique_ptr<ArchiveReader> Open(const std::string& name) override { return real_.Open(name); }
  std::unique_ptr<ArchiveReader> OpenHostPath(const std::filesystem::path& path) override {
    return real_.OpenHostPath(path);
  }
  int begun = 0;

 private:
  Archive& real_;
  const FakeConsole& console_;
  double at_;
  int number_;
  bool failing_ = false;
};

bool Shown(const test::TestRun& t, int row, int column, const std::string& text) {
  for (const TextScreen& s : t.console.snapshots)
    if (s.RowText(row, column, column + static_cast<int>(text.size()) - 1) == text) return true;
  return false;
}

// The user takes ten seconds over the next date; the archive fails five
// seconds in. Disk full is fatal: its screen comes at the date's first
// question, nothing is printed or changed, and a key returns to the menu.
// A device error asks for a key and writes the archive again, and the
// closing goes on to print and close the day.
TEST(SafetyArchiveFailure, IsToldAtTheFirstQuestionAfterItBeforeThePrintout) {
  struct Case {
    const char* what;
    int number;
    int row, column;
    const char* shown;
    bool closes;
  } cases[] = {
      {"disk full", dos::kDiskFull, 22, 7, "Erro  61", false},
      {"device error", dos::kDeviceIo, 23, 9, "Erro de Entrada/Saida ou disquete nao formatado",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun t;
    test::SmallMonthEndPharmacy(t);
    const test::Files before = test::DataFiles(t);
    ArchiveFailingAt archive(t.archive, t.console, t.console.SecondsSinceMidnight() + 5, c.number);
    Platform platform = t.platform.With(archive);
    fm::Run run(platform);
    run.shared = SharedInts{0, 1, 0};
    // The network warning, no backup, then the date ten seconds later.
    t.console.Type("SN").Wait(10).Type("010426");
    if (c.closes)
      t.console.Wait(1)
          .Type("x")
          .Type("SS")
          .Key(FakeConsole::kEnter)
          .Key(FakeConsole::kEnter)
          .Wait(1)
          .Type("S");
    else
      t.console.Wait(1).Type("x");
    RunAndHandOff(run);

    ASSERT_TRUE(Shown(t, c.row, c.column, c.shown));
    ASSERT_FALSE(t.launcher.started.empty());
    EXPECT_EQ(t.launcher.started.back().program, kMenuProgram);
    EXPECT_EQ(t.console.KeysLeft(), 0u);
    if (!c.closes) {
      EXPECT_EQ(t.printer.bytes, "") << "printed before the archive's failure was told";
      EXPECT_FALSE(Shown(t, 23, 9, "Prepare a impressora"));
      test::Files after = test::DataFiles(t);
      after.erase("FMLOCK.ARQ");  // the menu's, opened for the hand-off
      test::Files expected = before;
      expected.erase("FMLOCK.ARQ");
      EXPECT_EQ(after, expected);
      continue;
    }
    EXPECT_EQ(archive.begun, 2) << "the retry writes the archive again";
    EXPECT_NE(t.printer.bytes, "");
    EXPECT_EQ(test::MovementDate(t), test::kNextDay);
    EXPECT_TRUE(t.FileExists("BKP/1260331.ZIP"));
  }
}

}  // namespace
}  // namespace fm
