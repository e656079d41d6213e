// Whole closings over a pharmacy whose files are damaged: cut short or
// grown by a partial record, emptied, one byte long, holding numbers no
// program of the suite writes (NaN, infinities, huge amounts, codes out of
// range), dates that are not digits, a shop name that does not decode. Each
// ends in a known way: a normal closing, or the fatal screen with its error
// number and the return to the menu. Never a crash or undefined behaviour
// (the suite also runs under the sanitizers), and never a hang: a closing
// that waits where none should runs out of scripted keys.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include "closing/closing_sequence.h"
#include "files/byte_codec.h"
#include "files/customer_files.h"
#include "files/movement_files.h"
#include "files/stat_file.h"
#include "fixtures/builders.h"
#include "fixtures/customer_builders.h"
#include "fixtures/finance_builders.h"
#include "fixtures/product_builders.h"
#include "fixtures/queue_builders.h"
#include "fixtures/receivable_builders.h"
#include "fixtures/report_fixtures.h"
#include "fixtures/test_run.h"
#include "format/check_digit.h"
#include "ui/screen.h"

namespace fm {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kHuge = 1e300;

const char* const kAgreementEntries = "FM00019.ARQ";   // agreement 1
const char* const kAgreementMovement = "FM00019.AMV";  // its day's entries
const char* const kSalespersonMonth = "FM00019V.ARQ";  // salesperson 1

// The day being closed: 15/02/03, or the last day of the month, 28/02/03,
// when the month-end maintenance runs too.
struct Day {
  const char* current;
  const char* next;
  const char* dateKeys;  // the next date typed and its questions answered
};
const Day kPlainDay{"15/02/03", "16/02/03", "160203S"};
const Day kMonthEnd{"28/02/03", "01/03/03", "010303SS"};

// A pharmacy with something in every file the closing reads.
void WritePharmacy(test::TestRun& t, const Day& day) {
  test::ParamBuilder p;
  p.movementDate = day.current;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  test::Bytes stat(kStatItems * kStatRecordLength);
  for (int k = 0; k < kStatItems; ++k) {
    codec::PutF64(stat, k * kStatRecordLength, 100.0 * (k + 1));
    codec::PutF64(stat, k * kStatRecordLength + 8, 1000.0 * (k + 1));
  }
  t.WriteFile("FMESTAT.ARQ", stat);
  t.WriteFile("FMVVISTA.AMV", test::MovementFileBytes({{101, 95, -5}, {102, 210, 10}}));
  t.WriteFile("FMAVP.AMV", test::MovementFileBytes({{201, 55, 0}}));
  t.WriteFile("FMCVP.AMV", test::MovementFileBytes({{301, 80, 2}}));
  t.WriteFile("FMRECAVU.AMV", test::MovementFileBytes({{401, 30, 0}}));
  t.WriteFile("FMRECCON.AMV", test::MovementFileBytes({{501, 45, 0}}));
  t.WriteFile("FMMOVINT.AMV", test::MovementFileBytes({{601, 12, 0}}));
  t.WriteFile("FMTRANS.AMV", test::MovementFileBytes({{701, 7, 0}}));
  t.WriteFile("FMENTRAD.AMV", test::EntryFileBytes({{801, 250, 'D'}, {802, 30, 'T'}}));

  std::vector<test::ProductBuilder> products(6);
  for (std::size_t i = 0; i < products.size(); ++i)
    products[i].description = "PRODUTO " + std::to_string(i + 1);
  products[4].deletedMark = 'X';
  t.WriteFile("FMPROD.ARQ", test::ProductFile(products));
  t.WriteFile("FMPRODIX.ARQ", test::EntryFile({1, 2, 3, 4, 6, 0}));
  t.WriteFile("FMDISTIX.ARQ", test::EntryFile({6, 5, 4, 0}));
  t.WriteFile("FMPRODRL.ARQ", test::EntryFile({1, 2, 3, 4, 5, 6}));

  t.WriteFile("FMCRAVUL.ARQ",
              test::EntryFile({{3, 1, 40, 0x41}, {1, 0, 15, 0x51}, {2, 1, 22.5, 0x61}},
                              ReceivableRecord::kLength));
  t.WriteFile(kWalkInMovementFileName,
              test::EntryFile({{2, 1, 55, 0x71}, {1, 1, 12, 0x81}}, ReceivableRecord::kLength));
  t.WriteFile(kAgreementsFileName, test::AgreementFile({{150, ' ', 0x61}, {0, 'X', 0x71}}));
  t.WriteFile(kAgreementEntries,
              test::EntryFile({{7, 1, 80, 0x11}, {5, 0, 9, 0x21}}, AgreementEntryRecord::kLength));
  t.WriteFile(kAgreementMovement,
              test::EntryFile({{6, 1, 33, 0x31}}, AgreementEntryRecord::kLength));

  t.WriteFile("FMPARFIN.ARQ", test::FinParamBuilder{}.Bytes());
  t.WriteFile("FMCLIRL.ARQ", test::EntryFile({1, 2, 3}));
  t.WriteFile("FMCLINDX.ARQ", test::EntryFile({3, 1, 2, 0}));
  t.WriteFile("FMVENDED.ARQ", test::SalespersonFile(1));
  t.WriteFile(kSalespersonMonth,
              test::MonthFile(std::vector<SalespersonMonthRecord>(31, test::MonthRecord(10))));
  t.WriteFile("FMCAIXA.ARQ", test::Bytes(1, 'C'));
  t.WriteFile("FMLOCK.ARQ", {});
  t.WriteFile("../raiz/FRENTE/VENDA1.TXT", test::QuoteFile({test::Quote('X', 1)}));
}

// How a closing ended.
struct Ending {
  bool completed = false;  // the next date stored, nothing of the day left
  int fatal = 0;           // the number on the fatal screen, 0 for none
  std::string program;     // handed over to
  // Every data file as the closing found it (files it created aside): what
  // a closing that stopped before its maintenance must leave.
  bool untouched = false;
  bool operator==(const Ending&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Ending& e) {
  return out << (e.completed ? "completed" : "not completed") << ", fatal " << e.fatal << ", to \""
             << e.program << "\"" << (e.untouched ? ", files untouched" : ", files changed");
}
const Ending kCompletes{true, 0, "ZEDAZO", false};
// Ended on the fatal screen before any data file was written.
Ending FatalBeforeWriting(int number) {
  return {false, number, "ZEDAZO", true};
}
// The operator could only leave (the date typed is refused over and over).
const Ending kLeftAtTheDate{false, 0, "ZEDAZO", true};

// What the operator answers besides the usual keys.
enum class Answers {
  kThroughout,   // every question of a closing
  kNoSheet,      // and a key for "nothing to draw" in place of the count sheet
  kDateRefused,  // the date, refused; then ESC
  // and "S" to the warning that a plain day's next date (16) lies more than
  // one day after the damaged day (read as 0 or 1); the month end's next
  // date (01) draws no such warning.
  kDayWarning,
};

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

// What is done to one file of the pharmacy.
struct Damage {
  std::string file;
  std::function<void(test::TestRun&)> apply;
};

Damage Replace(const std::string& name, test::Bytes bytes) {
  return {name, [=](test::TestRun& t) { t.WriteFile(name, bytes); }};
}
// Cuts `name` to `length` bytes, or grows it with a pattern to that length.
Damage Resize(const std::string& name, std::function<std::size_t(std::size_t)> length) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            const std::size_t n = length(bytes.size());
            for (std::size_t i = bytes.size(); i < n; ++i)
              bytes.push_back(static_cast<std::uint8_t>(i * 13));
            bytes.resize(n);
            t.WriteFile(name, bytes);
          }};
}
// Puts a double at `offset` of record `record` (from 1) of `name`.
Damage PutDouble(const std::string& name, int recordLength, int record, int offset, double value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutF64(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
Damage PutFloat(const std::string& name, int recordLength, int record, int offset, float value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutF32(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
Damage PutInt16(const std::string& name, int recordLength, int record, int offset,
                std::int16_t value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutI16(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
Damage PutText(const std::string& name, int offset, const std::string& text) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutText(bytes, static_cast<std::size_t>(offset), text.size(), text);
            t.WriteFile(name, bytes);
          }};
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

struct Case {
  std::string name;
  Damage damage;
  Ending plainDay;
  Ending monthEnd;
  Answers answers = Answers::kThroughout;
};

// Each file the closing reads, with its record length.
const struct {
  const char* name;
  int recordLength;
} kDataFiles[] = {
    {"FMPARAM.ARQ", 500},
    {"FMESTAT.ARQ", 16},
    {"FMVVISTA.AMV", 20},
    {"FMAVP.AMV", 20},
    {"FMCVP.AMV", 20},
    {"FMRECAVU.AMV", 20},
    {"FMRECCON.AMV", 20},
    {"FMMOVINT.AMV", 20},
    {"FMTRANS.AMV", 20},
    {"FMENTRAD.AMV", 13},
    {"FMPROD.ARQ", 100},
    {"FMPRODIX.ARQ", 2},
    {"FMDISTIX.ARQ", 2},
    {"FMPRODRL.ARQ", 2},
    {"FMCRAVUL.ARQ", 23},
    {"FMVPRAVU.AMV", 23},
    {"FMCONV.ARQ", 133},
    {"FM00019.ARQ", 28},
    {"FM00019.AMV", 28},
    {"FMPARFIN.ARQ", 89},
    {"FMCLIRL.ARQ", 2},
    {"FMCLINDX.ARQ", 2},
    {"FMVENDED.ARQ", 21},
    {"FM00019V.ARQ", 320},
    {"../raiz/FRENTE/VENDA1.TXT", 44},
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto both = [&](std::string name, Damage damage, Ending ending,
                  Answers answers = Answers::kThroughout) {
    cases.push_back({std::move(name), std::move(damage), ending, ending, answers});
  };

  // Lengths that are not whole records, and files of 0 and 1 byte.
  for (const auto& f : kDataFiles) {
    const std::string name = f.name;
    const std::size_t length = static_cast<std::size_t>(f.recordLength);
    // Without a whole parameter record there is nothing to close.
    const bool parameters = name == "FMPARAM.ARQ";
    // Without products (or an index of them) nothing is drawn for the count
    // sheet, which is said and waits for a key.
    const bool products = name == "FMPROD.ARQ" || name == "FMPRODIX.ARQ";
    const Ending noRecord = parameters ? FatalBeforeWriting(62) : kCompletes;
    const Answers answers = products ? Answers::kNoSheet : Answers::kThroughout;
    both(name + " of 0 bytes", Replace(name, {}), noRecord, answers);
    both(name + " of 1 byte", Replace(name, {0x31}), noRecord, answers);
    both(name + " cut by one byte", Resize(name, [](std::size_t n) { return n - 1; }), noRecord);
    both(name + " one byte over", Resize(name, [](std::size_t n) { return n + 1; }), kCompletes);
    if (length > 2)
      both(name + " a record less one byte over",
           Resize(name, [=](std::size_t n) { return n + length - 1; }), kCompletes);
  }
  // A statistics file of 1 to 13 records.
  for (int records = 1; records <= 13; ++records)
    both("FMESTAT.ARQ of " + std::to_string(records) + " records",
         Resize("FMESTAT.ARQ", [=](std::size_t) { return records * 16; }), kCompletes);

  // Amounts no program writes.
  const struct {
    const char* name;
    double value;
  } amounts[] = {
      {"NaN", kNaN}, {"infinite", kInfinity}, {"-infinite", -kInfinity}, {"huge", kHuge}};
  for (const auto& a : amounts) {
    const std::string v = a.name;
    // The reports cannot print them: an overflow, before anything is written.
    const Ending overflow = FatalBeforeWriting(6);
    both("movement amount " + v, PutDouble("FMVVISTA.AMV", 20, 1, 4, a.value), overflow);
    both("movement adjustment " + v, PutDouble("FMCVP.AMV", 20, 1, 12, a.value), overflow);
    both("entry amount " + v, PutDouble("FMENTRAD.AMV", 13, 2, 4, a.value), overflow);
    both("month total " + v, PutDouble("FMESTAT.ARQ", 16, 3, 0, a.value), overflow);
    both("year total " + v, PutDouble("FMESTAT.ARQ", 16, 14, 8, a.value), overflow);
    // The maintenance only carries or adds them up.
    both("receivable amount " + v, PutDouble("FMCRAVUL.ARQ", 23, 1, 13, a.value), kCompletes);
    both("day's receivable amount " + v, PutDouble("FMVPRAVU.AMV", 23, 2, 13, a.value), kCompletes);
    both("agreement entry amount " + v, PutDouble(kAgreementEntries, 28, 1, 13, a.value),
         kCompletes);
    both("agreement balance " + v, PutDouble("FMCONV.ARQ", 133, 1, 30, a.value), kCompletes);
    both("product unit value " + v, PutDouble("FMPROD.ARQ", 100, 2, 53, a.value), kCompletes);
    both("stock value factor " + v, PutDouble("FMPARAM.ARQ", 500, 1, 169, a.value), kCompletes);
    both("salesperson month value " + v, PutDouble(kSalespersonMonth, 320, 1, 8, a.value),
         kCompletes);
    both("financial day value " + v, PutDouble("FMPARFIN.ARQ", 89, 1, 0, a.value), kCompletes);
  }
  const struct {
    const char* name;
    float value;
  } numbers[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                 {"infinite", std::numeric_limits<float>::infinity()},
                 {"-infinite", -std::numeric_limits<float>::infinity()},
                 {"huge", 3e38f},
                 {"-huge", -3e38f},
                 {"negative", -123456.0f}};
  for (const auto& n : numbers) {
    both(std::string("C.I. number ") + n.name, PutFloat("FMVVISTA.AMV", 20, 2, 0, n.value),
         kCompletes);
    both(std::string("entry C.I. number ") + n.name, PutFloat("FMENTRAD.AMV", 13, 1, 0, n.value),
         kCompletes);
  }

  // Stored numbers and counts out of range.
  for (std::int16_t code :
       {std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{0}}) {
    const std::string v = std::to_string(code);
    both("receivable account code " + v, PutInt16("FMCRAVUL.ARQ", 23, 2, 0, code), kCompletes);
    both("day's receivable account code " + v, PutInt16("FMVPRAVU.AMV", 23, 1, 0, code),
         kCompletes);
    both("agreement entry account code " + v, PutInt16(kAgreementMovement, 28, 1, 0, code),
         kCompletes);
    both("receivable open mark " + v, PutInt16("FMCRAVUL.ARQ", 23, 1, 11, code), kCompletes);
    both("product stock " + v, PutInt16("FMPROD.ARQ", 100, 1, 79, code), kCompletes);
    both("product month count " + v, PutInt16("FMPROD.ARQ", 100, 3, 77, code), kCompletes);
    both("product fraction " + v, PutInt16("FMPROD.ARQ", 100, 2, 73, code), kCompletes);
    both("customer index entry " + v, PutInt16("FMCLINDX.ARQ", 2, 2, 0, code), kCompletes);
    both("customer list entry " + v, PutInt16("FMCLIRL.ARQ", 2, 3, 0, code), kCompletes);
    // A divisor of 0 fails the first amount the daily report divides.
    both("amount divisor " + v, PutInt16("FMPARAM.ARQ", 500, 1, 477, code),
         code == 0 ? FatalBeforeWriting(11) : kCompletes);
    both("fore colour " + v, PutInt16("FMPARAM.ARQ", 500, 1, 316, code), kCompletes);
    both("back colour " + v, PutInt16("FMPARAM.ARQ", 500, 1, 320, code), kCompletes);
  }
  // Index entries past the product file, and below zero.
  for (std::int16_t entry :
       {std::int16_t{7}, std::int16_t{500}, std::int16_t{32767}, std::int16_t{-5}}) {
    const std::string v = std::to_string(entry);
    both("product index entry " + v, PutInt16("FMPRODIX.ARQ", 2, 2, 0, entry), kCompletes);
    both("last product index entry " + v, PutInt16("FMPRODIX.ARQ", 2, 6, 0, entry), kCompletes);
    both("distributor index entry " + v, PutInt16("FMDISTIX.ARQ", 2, 1, 0, entry), kCompletes);
    both("product list entry " + v, PutInt16("FMPRODRL.ARQ", 2, 4, 0, entry), kCompletes);
  }
  // The parameter record's date and shop name.
  // A movement date no date can follow: the date typed is refused.
  for (const char* date : {"AB/CD/EF", "15/02/0X", "  /  /  ", "99/99/99", "00/00/00"})
    both(std::string("movement date \"") + date + "\"", PutText("FMPARAM.ARQ", 81, date),
         kLeftAtTheDate, Answers::kDateRefused);
  // A day that is not digits reads as 0: the date typed is taken.
  for (const char* date : {"  /02/03", "1 /02/03"})
    both(std::string("movement date \"") + date + "\"", PutText("FMPARAM.ARQ", 81, date),
         kCompletes, Answers::kDayWarning);
  // A shop name that does not decode is an illegal function call.
  both("shop name out of range", PutText("FMPARAM.ARQ", 2, std::string(30, '\x05')),
       FatalBeforeWriting(5));
  both("shop name of high bytes", PutText("FMPARAM.ARQ", 2, std::string(30, '\xFF')), kCompletes);
  return cases;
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
