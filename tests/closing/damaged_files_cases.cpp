/*
 * Builds a small pharmacy on disk and lists the damages the closing tests apply to it, one at a
 * time. A case pairs a Damage, which is a file name and a function that edits that file, with the
 * ending expected on each kind of day and the answers to type. The helpers only describe an edit;
 * nothing touches the disk until the test calls the function. That call must come after
 * WritePharmacy, since the edits other than Replace begin by reading the file as it stands. The
 * record numbers and offsets in the cases count on the records WritePharmacy put there.
 */
#include "closing/damaged_files.h"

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
#include "format/check_digit.h"

namespace fm::damaged {

// A pharmacy with something in every file the closing reads.
void WritePharmacy(test::TestRun& t, const Day& day) {
  test::ParamBuilder p;
  // The stored date has to belong to the day being closed, because the test types that day's keys
  // and then looks for the day's next date in the same field.
  p.movementDate = day.current;
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  test::Bytes stat(kStatItems * kStatRecordLength);
  // Gives each item its own totals, the month's first and the year's 8 bytes on, so that no two
  // records are alike: item 3 gets 300 at byte 32 and 3000 at byte 40.
  for (int k = 0; k < kStatItems; ++k) {
    codec::PutF64(stat, k * kStatRecordLength, 100.0 * (k + 1));
    codec::PutF64(stat, k * kStatRecordLength + 8, 1000.0 * (k + 1));
  }
  t.WriteFile("FMESTAT.ARQ", stat);
  // Two movements are needed here, because the amount cases damage record 1 and the C.I. number
  // cases damage record 2.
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
  // Product 5 is marked deleted. The product index below leaves it out, while the product list
  // still names all six.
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
  // The front end's queue lies outside the data directory. Its one quote is marked done, so there
  // is no pending quote to ask about and the scripted keys stay in step.
  t.WriteFile("../raiz/FRENTE/VENDA1.TXT", test::QuoteFile({test::Quote('X', 1)}));
}

namespace {

// Overwrites the file whatever it held. The lambda captures copies, because it runs long after the
// arguments here are gone, and once for each day closed.
Damage Replace(const std::string& name, test::Bytes bytes) {
  return {name, [=](test::TestRun& t) { t.WriteFile(name, bytes); }};
}
// Cuts `name` to `length` bytes, or grows it with a pattern to that length.
Damage Resize(const std::string& name, std::function<std::size_t(std::size_t)> length) {
  // The new length is worked out from the size found when the damage is applied, so one case fits
  // a file of any number of records. The function must not go below zero: n - 1 for an empty file
  // would wrap round to a huge length.
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            const std::size_t n = length(bytes.size());
            // The added bytes follow i * 13 modulo 256, so a partial record is not just zeros:
            // byte 500 of a grown parameter file becomes 6500 mod 256 = 100.
            for (std::size_t i = bytes.size(); i < n; ++i)
              bytes.push_back(static_cast<std::uint8_t>(i * 13));
            // Does the cutting; after the loop above a grown file already has n bytes.
            bytes.resize(n);
            t.WriteFile(name, bytes);
          }};
}
// Puts a double at `offset` of record `record` (from 1) of `name`.
Damage PutDouble(const std::string& name, int recordLength, int record, int offset, double value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            // Records count from 1 and offsets from 0: record 14 of a 16-byte file at offset 8 is
            // 13 * 16 + 8 = byte 216. The record has to exist, as the file is not grown first.
            codec::PutF64(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
// Places its value as PutDouble does, for the C.I. numbers, which are stored as 4-byte floats.
Damage PutFloat(const std::string& name, int recordLength, int record, int offset, float value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutF32(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
// The same placing for 16-bit fields: codes, counts, marks and index entries. In the index files
// the entry is the whole 2-byte record, so its offset is 0.
Damage PutInt16(const std::string& name, int recordLength, int record, int offset,
                std::int16_t value) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutI16(bytes, static_cast<std::size_t>((record - 1) * recordLength + offset),
                          value);
            t.WriteFile(name, bytes);
          }};
}
// Takes its offset from the start of the file, not of a record, which is enough for the parameter
// file with its single record.
Damage PutText(const std::string& name, int offset, const std::string& text) {
  return {name, [=](test::TestRun& t) {
            test::Bytes bytes = t.ReadFile(name);
            codec::PutText(bytes, static_cast<std::size_t>(offset), text.size(), text);
            t.WriteFile(name, bytes);
          }};
}

// Each file the closing reads, with its record length.
const struct {
  // Relative to the data directory, which is why the front end's file starts with "..". The cases
  // also compare it to pick out files that need another ending or other answers.
  const char* name;
  // Decides how far a file may grow without gaining a whole record. A wrong length here would turn
  // the partial-record case into one with a whole extra record, or with a shorter tail than meant.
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

}  // namespace

std::vector<Case> Cases() {
  std::vector<Case> cases;
  auto both = [&](std::string name, Damage damage, Ending ending,
                  Answers answers = Answers::kThroughout) {
    // The ending is stored twice, for the plain day and for the month end: no case in this list
    // expects the two to differ.
    cases.push_back({std::move(name), std::move(damage), ending, ending, answers});
  };

  // Lengths that are not whole records, and files of 0 and 1 byte.
  for (const auto& f : kDataFiles) {
    // A std::string, so that the comparisons below look at the text and not at the addresses of
    // two literals.
    const std::string name = f.name;
    const std::size_t length = static_cast<std::size_t>(f.recordLength);
    // Without a whole parameter record there is nothing to close.
    const bool parameters = name == "FMPARAM.ARQ";
    // Without products (or an index of them) nothing is drawn for the count
    // sheet, which is said and waits for a key.
    const bool products = name == "FMPROD.ARQ" || name == "FMPRODIX.ARQ";
    // Shared by the 0 byte, 1 byte and cut cases, since 499 of 500 bytes are no whole parameter
    // record either.
    const Ending noRecord = parameters ? FatalBeforeWriting(62) : kCompletes;
    const Answers answers = products ? Answers::kNoSheet : Answers::kThroughout;
    both(name + " of 0 bytes", Replace(name, {}), noRecord, answers);
    both(name + " of 1 byte", Replace(name, {0x31}), noRecord, answers);
    // Keeps the usual answers even for the product files: six products of 100 bytes cut to 599
    // bytes still leave five whole ones, and the index keeps five entries, so a count sheet is
    // drawn.
    both(name + " cut by one byte", Resize(name, [](std::size_t n) { return n - 1; }), noRecord);
    // The first records are intact, so even the parameter file completes.
    both(name + " one byte over", Resize(name, [](std::size_t n) { return n + 1; }), kCompletes);
    // With 2-byte records, a record less one byte is one byte, which the case above already
    // covers. A 20-byte file grows by 19.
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
  // The same four values go into fields that are printed and fields that are only carried, and the
  // expected ending depends on the field, not on the value.
  for (const auto& a : amounts) {
    const std::string v = a.name;
    // The reports cannot print them: an overflow, before anything is written.
    const Ending overflow = FatalBeforeWriting(6);
    // Offset 4 is just past the 4-byte C.I. number; the adjustment follows the 8-byte amount, at 4
    // + 8 = 12.
    both("movement amount " + v, PutDouble("FMVVISTA.AMV", 20, 1, 4, a.value), overflow);
    both("movement adjustment " + v, PutDouble("FMCVP.AMV", 20, 1, 12, a.value), overflow);
    both("entry amount " + v, PutDouble("FMENTRAD.AMV", 13, 2, 4, a.value), overflow);
    both("month total " + v, PutDouble("FMESTAT.ARQ", 16, 3, 0, a.value), overflow);
    both("year total " + v, PutDouble("FMESTAT.ARQ", 16, 14, 8, a.value), overflow);
    // The maintenance only carries or adds them up.
    both("receivable amount " + v, PutDouble("FMCRAVUL.ARQ", 23, 1, 13, a.value), kCompletes);
    // The second receivable of the day: 23 + 13 puts the amount at byte 36.
    both("day's receivable amount " + v, PutDouble("FMVPRAVU.AMV", 23, 2, 13, a.value), kCompletes);
    both("agreement entry amount " + v, PutDouble(kAgreementEntries, 28, 1, 13, a.value),
         kCompletes);
    // Aims at the first agreement, the one with a balance of 150 and a blank mark.
    both("agreement balance " + v, PutDouble("FMCONV.ARQ", 133, 1, 30, a.value), kCompletes);
    both("product unit value " + v, PutDouble("FMPROD.ARQ", 100, 2, 53, a.value), kCompletes);
    both("stock value factor " + v, PutDouble("FMPARAM.ARQ", 500, 1, 169, a.value), kCompletes);
    both("salesperson month value " + v, PutDouble(kSalespersonMonth, 320, 1, 8, a.value),
         kCompletes);
    both("financial day value " + v, PutDouble("FMPARFIN.ARQ", 89, 1, 0, a.value), kCompletes);
  }
  const struct {
    const char* name;
    // Kept apart from the amounts because the field is a float: 3e38 is still finite there, just
    // under the largest float of about 3.4e38.
    float value;
  } numbers[] = {{"NaN", std::numeric_limits<float>::quiet_NaN()},
                 {"infinite", std::numeric_limits<float>::infinity()},
                 {"-infinite", -std::numeric_limits<float>::infinity()},
                 {"huge", 3e38f},
                 {"-huge", -3e38f},
                 {"negative", -123456.0f}};
  for (const auto& n : numbers) {
    // Damages the number alone and leaves the amount beside it whole, so the closing completes
    // where a damaged amount would overflow.
    both(std::string("C.I. number ") + n.name, PutFloat("FMVVISTA.AMV", 20, 2, 0, n.value),
         kCompletes);
    both(std::string("entry C.I. number ") + n.name, PutFloat("FMENTRAD.AMV", 13, 1, 0, n.value),
         kCompletes);
  }

  // Stored numbers and counts out of range.
  for (std::int16_t code :
       {std::int16_t{-1}, std::int16_t{-32768}, std::int16_t{32767}, std::int16_t{0}}) {
    // The values are the two ends of the 16-bit range, -1 and 0.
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
    // Entry 2 lies in the middle of 3, 1, 2, 0, so the code 0 puts a zero ahead of a real entry:
    // 3, 0, 2, 0.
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
    // The product file holds six records, so 7 is the first number past its end.
    const std::string v = std::to_string(entry);
    both("product index entry " + v, PutInt16("FMPRODIX.ARQ", 2, 2, 0, entry), kCompletes);
    // Entry 6 is the closing 0 of the index; overwriting it with 7 leaves 1, 2, 3, 4, 6, 7 and no
    // zero at all.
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
  // The counterpart of the case above: the same 30 bytes of the name, but 0xFF does decode, so the
  // closing goes on.
  both("shop name of high bytes", PutText("FMPARAM.ARQ", 2, std::string(30, '\xFF')), kCompletes);
  return cases;
}

}  // namespace fm::damaged
