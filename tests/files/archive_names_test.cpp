/*
 * Pins how a day's closings are numbered and found again among the kept archives and printouts.
 * The first closing of a day has the bare stem and later ones add -2, -3 and so on; NextKeptStem
 * picks the number for a new closing, ChooseKept turns what the user typed into one of these
 * stems, and KeptChoiceNote words the choice from the result. The three share that numbering, so a
 * change to it must reach them together.
 */
#include "files/archive_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fm {
namespace {

using Names = std::vector<std::string>;

// Archives and printouts both count, because either may have been dropped. Numbers are compared as
// numbers: after -9 and -10 comes -11, though -9 sorts last as text.
TEST(NextKeptStem, ADayClosedAgainTakesTheNumberAfterItsLastClosing) {
  struct Case {
    const char* what;
    Names archives, printouts;
    // A restarted run takes the number after the last printout, even when an archive has it
    // already: with archives 1 and 2 but only printout 1, the stem is -2 again and not -3.
    bool restarted;
    std::string stem;
  } cases[] = {
      {"the day's first closing",
       {"1260314.ZIP", "1260314.PRN"},
       {"1260314.PRN"},
       false,
       "1260315"},
      {"closed once before", {"1260315.ZIP"}, {"1260315.PRN"}, false, "1260315-2"},
      {"the archive dropped, its printout kept",
       {},
       {"1260315.PRN", "1260315-2.PRN"},
       false,
       "1260315-3"},
      {"numbers in their order, not the names'",
       {"1260315-9.zip", "1260315-10.ZIP"},
       {},
       false,
       "1260315-11"},
      {"names no closing writes count for nothing",
       {"1260315-1.ZIP", "1260315-02.ZIP", "1260315-2.PRN", "X1260315.ZIP"},
       {"1260315-2.ZIP"},
       false,
       "1260315"},
      {"restarted by the backup program: its first run's archive",
       {"1260315.ZIP", "1260315-2.ZIP"},
       {"1260315.PRN"},
       true,
       "1260315-2"},
      {"restarted, but its first run kept no archive",
       {"1260315.ZIP"},
       {"1260315.PRN"},
       true,
       "1260315-2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NextKeptStem("1260315", c.archives, c.printouts, c.restarted), c.stem) << c.what;
  EXPECT_EQ(NextKeptStem("", {"1260315.ZIP"}, {}, false), "");
}

// isDay tells only whether the text has the form of a day, so 17/03/26 is true with nothing kept.
// The number 1 names the bare stem, while 0, a leading zero or a missing number makes the whole
// text no day.
TEST(ChooseKept, ADayTakesItsLastClosingUnlessANumberNamesOne) {
  const Names kept = {"1260315.ZIP", "1260315-2.zip", "1260315-3.ZIP", "1260316.ZIP", "x.ZIP"};
  struct Case {
    std::string day;
    bool isDay;
    std::string stem;
    Names others;
  } cases[] = {
      {"15/03/26", true, "1260315-3", {"1260315", "1260315-2"}},
      {"1260315", true, "1260315-3", {"1260315", "1260315-2"}},
      {"15/03/26-1", true, "1260315", {"1260315-2", "1260315-3"}},
      {"1260315-2", true, "1260315-2", {"1260315", "1260315-3"}},
      {"16/03/26", true, "1260316", {}},
      {"17/03/26", true, "1260317", {}},  // none kept: the caller says so
      {"15/03/26-7", true, "1260315-7", {"1260315", "1260315-2", "1260315-3"}},
      {"15/03/26-0", false, "", {}},
      {"15/03/26-01", false, "", {}},
      {"15/03/26-", false, "", {}},
      {"15-03-26", false, "", {}},
      {"ontem", false, "", {}},
  };
  for (const auto& c : cases) {
    const KeptChoice choice = ChooseKept(c.day, kept, ".ZIP");
    EXPECT_EQ(choice.isDay, c.isDay) << c.day;
    EXPECT_EQ(choice.stem, c.stem) << c.day;
    EXPECT_EQ(choice.others, c.others) << c.day;
  }
}

// "(the last)" is written only when no other closing has a higher number.
TEST(KeptChoiceNote, SaysWhichClosingWasTakenOnlyWhenThereAreOthers) {
  auto named = [](const std::string& stem) { return "BKP/" + stem + ".ZIP"; };
  EXPECT_EQ(KeptChoiceNote({true, "1260315", {}}, named), "");
  EXPECT_EQ(KeptChoiceNote({true, "1260315-2", {"1260315"}}, named),
            "taking BKP/1260315-2.ZIP, closing 2 of 15/03/26 (the last); also kept: 15/03/26-1 "
            "(BKP/1260315.ZIP)");
  EXPECT_EQ(KeptChoiceNote({true, "1260315", {"1260315-2", "1260315-3"}}, named),
            "taking BKP/1260315.ZIP, closing 1 of 15/03/26; also kept: 15/03/26-2 "
            "(BKP/1260315-2.ZIP), 15/03/26-3 (BKP/1260315-3.ZIP)");
}

}  // namespace
}  // namespace fm
