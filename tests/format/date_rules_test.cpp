/*
 * Checks the rules for moving from the current date to the next: whether the new date is accepted,
 * which questions it raises, and whether the month changes. NextDateQuestions is asked only for
 * pairs that are to be accepted. Dates are dd/mm/yy text, and years from 50 up come before 00 to
 * 49, so 31/12/99 to 01/01/00 goes forward.
 */
#include "format/date_rules.h"

#include <gtest/gtest.h>

#include "format/date_key.h"

namespace fm {
namespace {

const char* const kConfirm = "Confirma";
const char* const kMonthOrYear = "ATENCAO! VOCE MUDOU O MES OU O ANO. TEM CERTEZA";
const char* const kSameDay = "ATENCAO! VOCE NAO MUDOU O DIA. TEM CERTEZA";
const char* const kDaysSkipped = "ATENCAO! VOCE AVANCOU MAIS DE UM DIA. TEM CERTEZA";

// The brackets keep the boundaries between texts, so one string comparison covers the number,
// wording and order of the questions.
std::string Join(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& t : texts) all += "[" + t + "]";
  return all;
}

TEST(DateKeys, ThreeDigitYearsAndKeys) {
  struct Case {
    const char* year;
    const char* threeDigits;
  } years[] = {{"99", "099"}, {"03", "103"}, {"49", "149"}, {"50", "050"}, {"00", "100"}};
  for (auto c : years) EXPECT_EQ(ThreeDigitYear(c.year), c.threeDigits) << c.year;
  EXPECT_EQ(DateKey("15/02/03"), "1030215");
  EXPECT_EQ(DateKey("31/12/99"), "0991231");
  EXPECT_LT(DateKey("31/12/99"), DateKey("01/01/00"));
}

// A day up to 31 passes whatever the month's length (31/02/98). Within a year, January to March is
// refused as a skipped month; into the following year a longer step passes (15/11/98 to 15/05/99),
// but two years ahead (15/06/98 to 15/06/00) does not.
TEST(DateKeys, VerdictAndWarningsByCase) {
  struct Case {
    const char* current;
    const char* next;
    bool accepted;
    std::vector<std::string> questions;  // when accepted
  } cases[] = {
      {"31/01/03", "01/02/03", true, {kConfirm, kMonthOrYear}},
      {"31/12/99", "01/01/00", true, {kConfirm, kMonthOrYear}},
      {"15/03/98", "14/03/98", false, {}},
      {"15/03/98", "15/03/98", true, {kConfirm, kSameDay}},
      {"15/03/98", "16/03/98", true, {kConfirm}},
      {"10/03/98", "12/03/98", true, {kConfirm, kDaysSkipped}},
      {"30/01/98", "31/02/98", true, {kConfirm, kMonthOrYear}},
      {"15/01/98", "15/03/98", false, {}},
      {"15/11/98", "15/01/99", true, {kConfirm, kMonthOrYear, kSameDay}},
      {"15/11/98", "15/05/99", true, {kConfirm, kMonthOrYear, kSameDay}},
      {"15/06/98", "15/06/99", true, {kConfirm, kMonthOrYear, kSameDay}},
      {"15/06/98", "15/06/00", false, {}},
      {"15/03/98", "00/04/98", false, {}},
      {"15/03/98", "32/03/98", false, {}},
      {"15/03/98", "15/00/99", false, {}},
      {"15/03/98", "15/13/98", false, {}},
      {"28/02/98", "05/03/98", true, {kConfirm, kMonthOrYear}},  // day numbers alone: 5 < 28
      {"01/03/98", "31/03/98", true, {kConfirm, kDaysSkipped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " -> " + c.next);
    EXPECT_EQ(NextDateAcceptable(c.current, c.next), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(Join(NextDateQuestions(c.current, c.next)), Join(c.questions));
    }
  }
}

// The year takes no part: 15/06/98 to 15/06/99 is no month change here, though the same pair
// raises kMonthOrYear above.
TEST(DateKeys, MonthChangesByTheMonthCharactersAlone) {
  struct Case {
    const char* current;
    const char* next;
    bool changes;
  } cases[] = {{"31/01/99", "01/02/99", true},
               {"14/05/99", "15/05/99", false},
               {"15/06/98", "15/06/99", false},
               {"31/12/99", "01/01/00", true}};
  for (auto c : cases)
    EXPECT_EQ(MonthChanges(c.current, c.next), c.changes) << c.current << " -> " << c.next;
}

}  // namespace
}  // namespace fm
