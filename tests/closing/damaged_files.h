// Whole closings over a damaged pharmacy: the pharmacy, the two days it is
// closed on, how a closing can end, and the table of damages tried.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/test_run.h"

namespace fm::damaged {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();
inline constexpr double kHuge = 1e300;

inline const char* const kAgreementEntries = "FM00019.ARQ";   // agreement 1
inline const char* const kAgreementMovement = "FM00019.AMV";  // its day's entries
inline const char* const kSalespersonMonth = "FM00019V.ARQ";  // salesperson 1

// The day being closed: 15/02/03, or the last day of the month, 28/02/03,
// when the month-end maintenance runs too.
struct Day {
  const char* current;
  const char* next;
  const char* dateKeys;  // the next date typed and its questions answered
};
inline const Day kPlainDay{"15/02/03", "16/02/03", "160203S"};
inline const Day kMonthEnd{"28/02/03", "01/03/03", "010303SS"};

// A pharmacy with something in every file the closing reads.
void WritePharmacy(test::TestRun& t, const Day& day);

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
inline std::ostream& operator<<(std::ostream& out, const Ending& e) {
  return out << (e.completed ? "completed" : "not completed") << ", fatal " << e.fatal << ", to \""
             << e.program << "\"" << (e.untouched ? ", files untouched" : ", files changed");
}
inline const Ending kCompletes{true, 0, "ZEDAZO", false};
// Ended on the fatal screen before any data file was written.
inline Ending FatalBeforeWriting(int number) {
  return {false, number, "ZEDAZO", true};
}
// The operator could only leave (the date typed is refused over and over).
inline const Ending kLeftAtTheDate{false, 0, "ZEDAZO", true};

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

// What is done to one file of the pharmacy.
struct Damage {
  std::string file;
  std::function<void(test::TestRun&)> apply;
};

struct Case {
  std::string name;
  Damage damage;
  Ending plainDay;
  Ending monthEnd;
  Answers answers = Answers::kThroughout;
};

// Every damage tried, with how each day's closing must end.
std::vector<Case> Cases();

}  // namespace fm::damaged
