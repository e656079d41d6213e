// Sales another PC records while the closing runs, after the closing read
// the movement file: never deleted unread, they are the new day's first
// movements; the day's figures and printout stay what was printed. A
// movement file another PC shrank or changed inside what was read is left
// as found, and the closing stops before the new date.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "closing/backup.h"
#include "closing/closing_sequence.h"
#include "files/maintenance_mark.h"
#include "fixtures/finance_builders.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/small_pharmacy.h"
#include "support/data_directory_checks.h"
#include "support/restore.h"

namespace fm {
namespace {

using test::Bytes;
using test::kClosedDay;
using test::kNextDay;

// Calls `atQuestion` once, the first time the closing waits for a key with
// "IMPRESSAO OK?" on the screen.
class PrintoutQuestionConsole : public FakeConsole {
 public:
  std::function<void()> atQuestion;
  std::string PollKey() override {
    if (atQuestion)
      for (int row = 1; row <= 25; ++row)
        if (Screen().RowText(row).find("IMPRESSAO OK?") != std::string::npos) {
          auto hook = std::move(atQuestion);
          atQuestion = nullptr;
          hook();
          break;
        }
    return FakeConsole::PollKey();
  }
};

// The month-end closing of the small pharmacy, answered throughout.
struct Closing {
  explicit Closing(test::TestRun& t) : t(t) {
    test::SmallMonthEndPharmacy(t);
    test::AnswerMonthEndClosing(console);
    run.shared = SharedInts{0, 1, 0};
  }
  void Close() { RunAndHandOff(run); }
  bool Journaled(const std::string& text) const {
    return std::any_of(t.journal.events.begin(), t.journal.events.end(),
                       [&](const std::string& e) { return e.find(text) != std::string::npos; });
  }

  test::TestRun& t;
  PrintoutQuestionConsole console;
  Platform platform = t.platform.With(console);
  fm::Run run{platform};
};

// Another PC's sale, written at the end of the file without a lock.
void Append(test::TestRun& t, const std::string& name, const Bytes& record) {
  auto otherPc = t.hostFiles.Open(name, static_cast<int>(record.size()), ShareMode::Shared);
  otherPc->Write(otherPc->RecordCount() + 1, record);
  otherPc->Close();
}

// A record of the kind `name` holds.
Bytes SaleFor(const std::string& name) {
  if (name == "FMENTRAD.AMV") return test::EntryFileBytes({{778, 33, 'D'}});
  if (name == "FMVPRAVU.AMV") return test::EntryBuilder{5, 1, 77, 0x70}.Bytes(23);
  if (name.size() == 11) return test::EntryBuilder{6, 1, 88, 0x71}.Bytes(28);  // FMnnnnn.AMV
  return test::MovementFileBytes({{777, 12, 0}});
}

bool Holds(const Bytes& file, const Bytes& record) {
  return std::search(file.begin(), file.end(), record.begin(), record.end()) != file.end();
}

// The names of the files that differ between two sets, for a failure's
// message.
std::string Differing(const test::Files& a, const test::Files& b) {
  std::string names;
  for (const auto& [name, bytes] : a)
    if (!b.contains(name) || b.at(name) != bytes) names += " " + name;
  for (const auto& [name, bytes] : b)
    if (!a.contains(name)) names += " " + name + " (gone)";
  return names;
}

struct Reference {
  std::string printout;
  Bytes finParam;
};

const Reference& NoSaleDuringTheClosing() {
  static const Reference reference = [] {
    test::TestRun t;
    Closing closing(t);
    closing.Close();
    return Reference{t.printer.bytes, t.ReadFile("FMPARFIN.ARQ")};
  }();
  return reference;
}

enum class When {
  AtThePrintoutQuestion,
  // As the maintenance waits for agreement 3's entry file, held by another
  // PC: the walk-in customers and agreement 1 are merged by then.
  WhileTheMaintenanceWaits,
  // As the roll-forward waits for the financial record, locked by another PC.
  WhileTheRollForwardWaits,
};
const char* Named(When when) {
  switch (when) {
    case When::AtThePrintoutQuestion:
      return "at the printout question";
    case When::WhileTheMaintenanceWaits:
      return "while the maintenance waits";
    case When::WhileTheRollForwardWaits:
      return "while the roll-forward waits";
  }
  return "";
}

// Makes `sale` happen `when`.
void Arrange(Closing& closing, When when, std::function<void()> sale) {
  test::TestRun& t = closing.t;
  if (when == When::AtThePrintoutQuestion) {
    // Once the safety archive is whole, as it is after a few seconds: the
    // archive refuses a file that changes while it is read.
    closing.console.atQuestion = [&closing, sale = std::move(sale)] {
      FinishSafetyArchive(closing.run);
      sale();
    };
    return;
  }
  std::shared_ptr<RecordFile> otherPc =
      when == When::WhileTheMaintenanceWaits
          ? t.hostFiles.Open("FM00035.ARQ", 28, ShareMode::Exclusive)
          : t.hostFiles.Open("FMPARFIN.ARQ", 89, ShareMode::Shared);
  // Held open alone as the suite's programs do: by the share marker, once
  // the moment of the open is over.
  otherPc->LetOthersIn();
  if (when == When::WhileTheRollForwardWaits) otherPc->LockRecord(1);
  closing.console.onPause = [otherPc, sale = std::move(sale)](int pause) mutable {
    if (pause != 1) return;
    sale();
    otherPc->Close();
  };
}

TEST(SalesDuringTheClosing, ARecordAppendedAfterItsFileWasReadOpensTheNewDay) {
  enum Becomes { TheNewDaysFile, MergedInto };
  struct Case {
    When when;
    const char* file;
    Becomes becomes;
    const char* entries;  // for MergedInto
  } cases[] = {
      {When::AtThePrintoutQuestion, "FMVVISTA.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMAVP.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMCVP.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMRECAVU.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMRECCON.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMMOVINT.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMTRANS.AMV", TheNewDaysFile, ""},
      {When::AtThePrintoutQuestion, "FMENTRAD.AMV", TheNewDaysFile, ""},
      // Read by their merge, later: merged like the rest of the day.
      {When::AtThePrintoutQuestion, "FMVPRAVU.AMV", MergedInto, "FMCRAVUL.ARQ"},
      {When::AtThePrintoutQuestion, "FM00019.AMV", MergedInto, "FM00019.ARQ"},
      {When::WhileTheMaintenanceWaits, "FMVVISTA.AMV", TheNewDaysFile, ""},
      {When::WhileTheMaintenanceWaits, "FMVPRAVU.AMV", TheNewDaysFile, ""},
      {When::WhileTheMaintenanceWaits, "FM00019.AMV", TheNewDaysFile, ""},
      // Looked for by its merge just before, and not there.
      {When::WhileTheMaintenanceWaits, "FM00035.AMV", TheNewDaysFile, ""},
      {When::WhileTheRollForwardWaits, "FMENTRAD.AMV", TheNewDaysFile, ""},
      {When::WhileTheRollForwardWaits, "FMVPRAVU.AMV", TheNewDaysFile, ""},
      {When::WhileTheRollForwardWaits, "FM00019.AMV", TheNewDaysFile, ""},
  };
  const Reference& reference = NoSaleDuringTheClosing();
  for (const Case& c : cases) {
    const std::string what = std::string(c.file) + " " + Named(c.when);
    test::TestRun t;
    Closing closing(t);
    const Bytes sale = SaleFor(c.file);
    bool sold = false;
    Arrange(closing, c.when, [&] {
      Append(t, c.file, sale);
      sold = true;
    });
    closing.Close();
    ASSERT_TRUE(sold) << what;
    EXPECT_EQ(test::MovementDate(t), kNextDay) << what;
    EXPECT_FALSE(t.FileExists("FMENCMOV.ANT")) << what;
    // What was printed and counted is the day without the sale.
    EXPECT_EQ(t.printer.bytes, reference.printout) << what;
    EXPECT_EQ(t.ReadFile("FMPARFIN.ARQ"), reference.finParam) << what;
    if (c.becomes == TheNewDaysFile) {
      ASSERT_TRUE(t.FileExists(c.file)) << what;
      EXPECT_EQ(t.ReadFile(c.file), sale) << what;
      EXPECT_TRUE(closing.Journaled(std::string(c.file) + ": ")) << what;
      EXPECT_TRUE(closing.Journaled(kNextDay)) << what;
    } else {
      EXPECT_FALSE(t.FileExists(c.file)) << what;
      EXPECT_TRUE(Holds(t.ReadFile(c.entries), sale)) << what;
    }
    // Every other movement file is gone, as after any closing.
    for (const auto& [name, bytes] : test::DataFiles(t))
      if (name.ends_with(".AMV")) {
        EXPECT_EQ(name, c.file) << what;
      }
  }
}

TEST(SalesDuringTheClosing, TheJournalNamesTheFileAndTheRecordsMovedOn) {
  test::TestRun t;
  Closing closing(t);
  Arrange(closing, When::AtThePrintoutQuestion, [&] {
    Append(t, "FMVVISTA.AMV", SaleFor("FMVVISTA.AMV"));
    Append(t, "FMVVISTA.AMV", SaleFor("FMVVISTA.AMV"));
  });
  closing.Close();
  EXPECT_TRUE(closing.Journaled(
      "FMVVISTA.AMV: 2 records appended after the 2 records the closing read, moved on to "
      "01/04/26"));
  EXPECT_EQ(t.ReadFile("FMVVISTA.AMV").size(), 40u);
}

// A PC that locks before it writes waits while the closing holds the file:
// it reads on, but may not lock it. Let in at the roll-forward, it writes,
// and the closing waits until it has let go of the file, so that its sale
// goes to the new day's file and not into one deleted under it.
TEST(SalesDuringTheClosing, APcThatLocksToWriteWaitsAndItsSaleOpensTheNewDay) {
  test::TestRun t;
  Closing closing(t);
  std::unique_ptr<RecordFile> till = t.hostFiles.Open("FMVVISTA.AMV", 20, ShareMode::Shared);
  const Bytes sale = SaleFor("FMVVISTA.AMV");
  closing.console.atQuestion = [&] {
    EXPECT_EQ(test::ErrorOf([&] { till->LockWhole(); }), 70);
    EXPECT_EQ(test::ErrorOf([&] { till->LockRecord(1); }), 70);
    EXPECT_EQ(test::ErrorOf([&] { till->LockRecord(3); }), 70);
    Bytes record(20);
    till->Read(1, record);
    EXPECT_EQ(record, test::MovementFileBytes({{101, 95, -5}}));
  };
  bool sold = false;
  closing.console.onPause = [&](int) {
    if (sold || test::ErrorOf([&] { till->LockWhole(); }) != 0) return;
    till->Write(till->RecordCount() + 1, sale);
    till->UnlockWhole();
    till->Close();
    sold = true;
  };
  closing.Close();
  ASSERT_TRUE(sold);
  EXPECT_EQ(test::MovementDate(t), kNextDay);
  EXPECT_EQ(t.ReadFile("FMVVISTA.AMV"), sale);
  EXPECT_TRUE(closing.Journaled("open exclusive FMVVISTA.AMV"));
}

// A PC through the file server leaves no share marker, but its open is seen
// all the same: the roll-forward waits until it lets go of the file, and what
// it wrote meanwhile is the new day's.
TEST(SalesDuringTheClosing, AnOpenWithoutTheShareMarkerIsWaitedForBeforeTheFileGoes) {
  test::TestRun t;
  Closing closing(t);
  int till = ::open(t.Data("FMVVISTA.AMV").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(till, 0);
  const Bytes sale = SaleFor("FMVVISTA.AMV");
  closing.console.onPause = [&](int) {
    if (till < 0) return;
    EXPECT_EQ(::write(till, sale.data(), sale.size()), static_cast<ssize_t>(sale.size()));
    ::close(till);
    till = -1;
  };
  closing.Close();
  EXPECT_EQ(till, -1);
  EXPECT_EQ(test::MovementDate(t), kNextDay);
  EXPECT_EQ(t.ReadFile("FMVVISTA.AMV"), sale);
  EXPECT_TRUE(closing.Journaled("open exclusive FMVVISTA.AMV: open elsewhere on this machine"));
}

// Agreements 1 and 10001 share the code 00019, so their merges read one
// movement file: the second does not wait for good on the first one's hold,
// it ends as it always has, at the rename onto the first one's ".ANT" (58).
TEST(SalesDuringTheClosing, TwoAgreementsOfOneCodeStopAtTheRenameAndDoNotWaitOnTheHold) {
  test::TestRun t;
  Closing closing(t);
  std::vector<test::AgreementBuilder> agreements(10001, test::AgreementBuilder{0, 'X'});
  agreements.front().deletedMark = ' ';
  agreements.back().deletedMark = ' ';
  t.WriteFile("FMCONV.ARQ", test::AgreementFile(agreements));
  closing.console.Wait(10).Type("x");  // the fatal screen's key
  closing.console.onPause = [](int pause) {
    if (pause > 5) throw std::runtime_error("waits for good");
  };
  closing.Close();
  EXPECT_EQ(closing.console.Screen().RowText(22, 7, 15), "Erro  58 ");
  EXPECT_EQ(test::MovementDate(t), kClosedDay);
}

TEST(SalesDuringTheClosing, AFileShrunkOrChangedInsideWhatWasReadIsLeftAndTheDayDoesNotMoveOn) {
  using Kind = MovementFileNote::Kind;
  struct Case {
    const char* what;
    When when;
    const char* file;
    std::function<Bytes(const Bytes&)> damage;
    int fatal;
    Kind kind;
  } cases[] = {
      // Done once the safety archive is whole, so that it holds the files as
      // they were before.
      {"one of two records cut off", When::WhileTheMaintenanceWaits, "FMVVISTA.AMV",
       [](const Bytes& b) { return Bytes(b.begin(), b.begin() + 20); }, 62, Kind::Shrunk},
      {"a record written over", When::WhileTheMaintenanceWaits, "FMVVISTA.AMV",
       [](const Bytes& b) {
         Bytes changed = b;
         changed[5] ^= 0x40;
         return changed;
       },
       75, Kind::Changed},
      {"written over, and a record appended", When::WhileTheRollForwardWaits, "FMCVP.AMV",
       [](const Bytes& b) {
         Bytes changed = b;
         changed[0] ^= 1;
         changed.insert(changed.end(), b.begin(), b.end());
         return changed;
       },
       75, Kind::Changed},
      {"a merged file emptied", When::WhileTheMaintenanceWaits, "FMVPRAVU.AMV",
       [](const Bytes&) { return Bytes{}; }, 62, Kind::Shrunk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRun t;
    test::Files before;
    Bytes damaged;
    std::string noted;
    {
      Closing closing(t);
      closing.console.Wait(10).Type("x");  // the fatal screen's key, after the waits
      Arrange(closing, c.when, [&] {
        damaged = c.damage(t.ReadFile(c.file));
        t.WriteFile(c.file, damaged);
      });
      before = test::DataFiles(t);
      closing.Close();
      EXPECT_EQ(closing.console.Screen().RowText(22, 7, 15),
                "Erro  " + std::to_string(c.fatal) + " ");
      EXPECT_TRUE(closing.Journaled(std::string(c.file) + ": ")) << "the journal";
      EXPECT_TRUE(closing.Journaled("by another PC; left as found")) << "the journal";
    }
    EXPECT_EQ(test::MovementDate(t), kClosedDay);
    ASSERT_TRUE(t.FileExists(c.file));
    EXPECT_EQ(t.ReadFile(c.file), damaged);
    const auto mark = MaintenanceMark::Decode(t.ReadFile("FMENCMOV.ANT"));
    ASSERT_TRUE(mark);
    ASSERT_EQ(mark->notes.size(), 1u);
    EXPECT_EQ(mark->notes[0].kind, c.kind);
    EXPECT_EQ(mark->notes[0].name, c.file);
    // The support's check says so, and the restore puts back the file as
    // archived before the closing, the damaged one kept aside.
    const check::Finding found = check::CheckInterruptedMaintenance(t.dataDir);
    EXPECT_FALSE(found.ok());
    EXPECT_NE(found.text.find(mark->notes[0].Text()), std::string::npos) << found.text;
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(
        support::RestoreInterruptedClosing({t.files, t.archive, t.journal, out, "20260331-230000"}),
        0);
    std::fclose(out);
    EXPECT_EQ(Differing(test::DataFiles(t), before), "");
    EXPECT_EQ(t.ReadFile(std::string("BKP/RESTORE-20260331-230000/") + c.file), damaged);
  }
}

}  // namespace
}  // namespace fm
