// Whole closings over a pharmacy whose files are damaged: cut short or
// grown by a partial record, emptied, one byte long, holding numbers no
// program of the suite writes (NaN, infinities, huge amounts, codes out of
// range), dates that are not digits, a shop name that does not decode. Each
// ends in a known way: a normal closing, or the fatal screen with its error
// number and the return to the menu. Never a crash or undefined behaviour
// (the suite also runs under the sanitizers), and never a hang: a closing
// that waits where none should runs out of scripted keys.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "closing/closing_sequence.h"
#include "closing/damaged_files.h"
#include "files/byte_codec.h"
#include "fixtures/test_run.h"
#include "ui/screen.h"

namespace fm {
namespace {

using namespace damaged;

// The number shown by the fatal screen ("Erro  53 . Anote..."), or 0.
int FatalNumberShown(const test::TestRun& t) {
  for (const TextScreen& s : t.console.snapshots) {
    std::string row = s.RowText(22);
    std::size_t at = row.find("Erro ");
    if (at == std::string::npos || row.find("Anote e informe") == std::string::npos) continue;
    return std::atoi(row.c_str() + at + 5);
  }
  return 0;
}

// The data directory's files, without the front end's.
std::vector<std::pair<std::string, test::Bytes>> DataFiles(const test::TestRun& t) {
  auto all = t.Snapshot();
  std::erase_if(all,
                [](const auto& file) { return file.first.find("FRENTE") != std::string::npos; });
  return all;
}

using Files = std::vector<std::pair<std::string, test::Bytes>>;

Ending Close(test::TestRun& t, const Day& day, Answers answers, Files* left = nullptr) {
  const auto before = DataFiles(t);
  // The count sheet's draws, so that every case draws alike.
  for (int i = 0; i < 50; ++i) t.random.values.push_back((i * 29 % 100) / 100.0);
  t.console.Type("SN").Type(day.dateKeys);  // network warning, no backup, date
  if (answers == Answers::kDayWarning && &day == &kPlainDay) t.console.Type("S");
  if (answers == Answers::kDateRefused) {
    t.console.Key(FakeConsole::kEsc);
  } else {
    t.console.Type("3").Key(FakeConsole::kEnter);  // three products on the sheet
    t.console.Type("N");                           // without zero stock
    t.console.Type("x");                           // the printer is ready
    if (answers == Answers::kNoSheet) t.console.Type("x");
    t.console.Wait(1).Type("S");  // the printout is good, once asked
  }
  // A key for the fatal screen, should one come.
  t.console.Wait(1).Type("xx");
  Ending e;
  e.program = t.RunToHandOff();
  const auto after = DataFiles(t);
  if (left != nullptr) *left = after;
  e.untouched = std::all_of(before.begin(), before.end(), [&](const auto& file) {
    return std::find(after.begin(), after.end(), file) != after.end();
  });
  e.fatal = FatalNumberShown(t);
  bool dayLeft = false;
  for (const auto& [name, bytes] : t.Snapshot()) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    dayLeft = dayLeft || upper.ends_with(".AMV") || upper.ends_with(".ANT");
  }
  const auto params = t.ReadFile("FMPARAM.ARQ");
  e.completed = !dayLeft && params.size() >= 89 && codec::GetText(params, 81, 8) == day.next;
  return e;
}

// The data files a damaged `file` may make a completed closing write
// differently from an undamaged one, beside itself: what is computed from it.
std::set<std::string> Dependents(const std::string& file) {
  std::string upper = std::filesystem::path(file).filename().string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::set<std::string> files{upper};
  // The day's movements make the statistics and the day's financial figures.
  if (upper.ends_with(".AMV") && upper != "FMVPRAVU.AMV" && upper != "FM00019.AMV")
    files.insert({"FMESTAT.ARQ", "FMPARFIN.ARQ"});
  // The receivables and agreements make the month's financial figures.
  if (upper == "FMCRAVUL.ARQ" || upper == "FMVPRAVU.AMV")
    files.insert({"FMCRAVUL.ARQ", "FMFINMES.ARQ"});
  if (upper == "FMCONV.ARQ" || upper == "FM00019.ARQ" || upper == "FM00019.AMV")
    files.insert({"FM00019.ARQ", "FMFINMES.ARQ"});
  // The products and the stock value factors make the stock's value; the
  // movement date is the date the financial figures are closed on.
  if (upper == "FMPROD.ARQ") files.insert("FMFINMES.ARQ");
  if (upper == "FMPARAM.ARQ") files.insert({"FMFINMES.ARQ", "FMPARFIN.ARQ"});
  // The salespersons' count says which month files are rolled.
  if (upper == "FMVENDED.ARQ") files.insert("FM00019V.ARQ");
  return files;
}

// Whether every data file a completed closing left, but for the dependents
// of the damaged file, is the one an undamaged closing leaves. The printout's
// kept copy and the safety archives differ with what they were made from.
::testing::AssertionResult WroteAsUndamaged(const Files& got, const Files& reference,
                                            const std::string& damaged) {
  const std::set<std::string> mayDiffer = Dependents(damaged);
  auto comparable = [&](const Files& files) {
    std::map<std::string, test::Bytes> kept;
    for (const auto& [path, bytes] : files) {
      std::string upper = path;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const std::string name = std::filesystem::path(upper).filename().string();
      if (upper.find("/RELAT/") != std::string::npos || upper.find("/BKP/") != std::string::npos ||
          name == "FMENCMOV.BKP" || mayDiffer.count(name) != 0)
        continue;
      kept[upper] = bytes;
    }
    return kept;
  };
  const auto a = comparable(got), b = comparable(reference);
  for (const auto& [name, bytes] : b) {
    auto it = a.find(name);
    if (it == a.end()) return ::testing::AssertionFailure() << name << " is missing";
    if (it->second != bytes) return ::testing::AssertionFailure() << name << " differs";
  }
  for (const auto& [name, bytes] : a)
    if (b.count(name) == 0) return ::testing::AssertionFailure() << name << " was left over";
  return ::testing::AssertionSuccess();
}

// The files an undamaged pharmacy's closing of `day` leaves.
const Files& Undamaged(const Day& day) {
  static std::map<const Day*, Files> closed;
  if (auto it = closed.find(&day); it != closed.end()) return it->second;
  test::TestRun t;
  WritePharmacy(t, day);
  Files files;
  EXPECT_EQ(Close(t, day, Answers::kThroughout, &files), kCompletes);
  return closed[&day] = files;
}

TEST(DamagedFiles, EachClosingEndsNormallyOrOnTheFatalScreen) {
  int tried = 0;
  for (const Case& c : Cases()) {
    for (const Day* day : {&kPlainDay, &kMonthEnd}) {
      const Ending& expected = day == &kPlainDay ? c.plainDay : c.monthEnd;
      SCOPED_TRACE(c.name + (day == &kPlainDay ? " on a plain day" : " at the month end"));
      test::TestRun t;
      WritePharmacy(t, *day);
      c.damage.apply(t);
      Ending got;
      Files left;
      try {
        got = Close(t, *day, c.answers, &left);
      } catch (const std::exception& e) {
        ADD_FAILURE() << "escaped: " << e.what();
        continue;
      }
      ++tried;
      EXPECT_EQ(got, expected);
      if (got.completed) {
        EXPECT_TRUE(WroteAsUndamaged(left, Undamaged(*day), c.damage.file));
      }
    }
  }
  std::printf("[ damaged files ] %d closings over damaged files\n", tried);
}

}  // namespace
}  // namespace fm
