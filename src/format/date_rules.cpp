#include "format/date_rules.h"

#include "format/date_key.h"

namespace fm {

namespace {

constexpr int kDateLength = 8;

// A date text cut or padded to its eight characters, so that a damaged date
// read from a file compares instead of failing.
std::string Padded(std::string_view date) {
  std::string text(date.substr(0, kDateLength));
  text.resize(kDateLength, ' ');
  return text;
}

// The numeric value of a part of a date, read the old way: leading blanks
// skipped, digits up to the first other character, 0 when there are none.
int ValueOf(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && part[i] == ' ') ++i;
  int value = 0;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i)
    value = value * 10 + (part[i] - '0');
  return value;
}

std::string DayText(std::string_view date) {
  return Padded(date).substr(0, 2);
}
std::string MonthText(std::string_view date) {
  return Padded(date).substr(3, 2);
}
std::string YearText(std::string_view date) {
  return Padded(date).substr(6, 2);
}

}  // namespace

std::string ThreeDigitYear(std::string_view twoDigitYear) {
  return (ValueOf(twoDigitYear) < 50 ? "1" : "0") + std::string(twoDigitYear);
}

bool NextDateAcceptable(std::string_view current, std::string_view next) {
  if (DateKey(current) > DateKey(next)) return false;
  int day = ValueOf(DayText(next)), month = ValueOf(MonthText(next));
  if (day < 1 || day > 31) return false;
  if (month < 1 || month > 12) return false;
  if (ValueOf(ThreeDigitYear(YearText(next))) - ValueOf(ThreeDigitYear(YearText(current))) > 1)
    return false;
  if (month - ValueOf(MonthText(current)) > 1) return false;
  return true;
}

std::vector<std::string> NextDateQuestions(std::string_view current, std::string_view next) {
  std::vector<std::string> questions{"Confirma"};
  if (MonthText(next) != MonthText(current) ||
      ThreeDigitYear(YearText(next)) != ThreeDigitYear(YearText(current)))
    questions.push_back("ATENCAO! VOCE MUDOU O MES OU O ANO. TEM CERTEZA");
  if (DayText(next) == DayText(current))
    questions.push_back("ATENCAO! VOCE NAO MUDOU O DIA. TEM CERTEZA");
  if (ValueOf(DayText(next)) - ValueOf(DayText(current)) > 1)
    questions.push_back("ATENCAO! VOCE AVANCOU MAIS DE UM DIA. TEM CERTEZA");
  return questions;
}

bool MonthChanges(std::string_view current, std::string_view next) {
  return MonthText(next) != MonthText(current);
}

}  // namespace fm
