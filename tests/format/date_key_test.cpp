/*
 * Checks that DateKey and DateOfKey undo each other for the dates listed and that keys compared as
 * plain strings follow time. A key opens with 1 for years 00 to 49 and 0 for 50 to 99, so 31/12/99
 * (0991231) sorts before 01/01/00 (1000101).
 */
#include "format/date_key.h"

#include <gtest/gtest.h>

namespace fm {
namespace {

TEST(DateKey, PutsTheCenturyDigitYearMonthAndDay) {
  struct Case {
    const char* date;
    const char* key;  // "" for a text that is not a date
  } cases[] = {
      {"15/02/03", "1030215"}, {"31/12/99", "0991231"},
      {"01/01/49", "1490101"}, {"01/01/50", "0500101"},
      {"00/00/00", "1000000"}, {"1/02/03", ""},
      {"15-02-03", ""},        {"15/02/0a", ""},
      {"15/02/031", ""},       {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateKey(c.date), c.key) << c.date;
    if (*c.key != '\0') {
      EXPECT_EQ(DateOfKey(c.key), c.date) << c.key;
    }
  }
}

TEST(DateKey, KeysOrderTheDatesInTime) {
  EXPECT_LT(DateKey("31/12/99"), DateKey("01/01/00"));
  EXPECT_LT(DateKey("28/02/03"), DateKey("01/03/03"));
  EXPECT_LT(DateKey("01/03/03"), DateKey("15/02/04"));
}

// The century digit must agree with the year: 0030215 is refused because year 03 takes a 1.
TEST(DateOfKey, RefusesWhatDateKeyNeverMakes) {
  for (const char* key : {"2030215", "0030215", "1990215", "103021", "10302155", "10302a5", ""})
    EXPECT_EQ(DateOfKey(key), "") << key;
}

}  // namespace
}  // namespace fm
