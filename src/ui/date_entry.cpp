#include "ui/date_entry.h"

#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr int kFieldRow = 11;
constexpr int kFieldColumn = 48;  // the field's first column; position P is column 47 + P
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

void DrawEmptyField(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  run.NextDate.clear();
  DrawFrame(run);
  SetStatus(run, "Entre com a data do proximo movimento no formato:  dd mm aa");
  PrintAt(run, kFieldRow, 20, "Data do Proximo Movimento = ");
  s.SetColors(run.BackColor, run.FieldColor);
  s.Print("  /  /  ");
  s.Locate(kFieldRow, kFieldColumn);
  ShowCursor(run);
}

// Digits only; the separators fill themselves in, and a backspace just after
// one takes the digit before it too, so the cursor never rests on a "/".
void TypeDate(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  int p = 1;
  while (p <= kDateLength) {
    s.SetColors(run.BackColor, run.FieldColor);
    if (p == 3 || p == 6) {
      s.Print("/");
      run.NextDate += '/';
      ++p;
      continue;
    }
    WaitKey(run);
    CheckEscape(run);
    const std::string& key = run.LastKey;
    if (key == kBackspaceKey && p > 1) {
      int back = (p == 4 || p == 7) ? 2 : 1;
      int column = kFieldColumn + p - 1 - back;
      if (back == 2) HideCursor(run);
      s.Locate(kFieldRow, column);
      s.Print(" ");
      s.Locate(kFieldRow, column);
      if (back == 2) ShowCursor(run);
      run.NextDate.resize(run.NextDate.size() - static_cast<std::size_t>(back));
      p -= back;
    } else if (key < "0" || key > "9") {
      ErrorTone(run);
    } else {
      s.Print(key);
      run.NextDate += key;
      ++p;
    }
  }
}

// True when every question was answered "S"; false at the first "N".
bool Confirmed(Run& run) {
  for (const std::string& question : NextDateQuestions(run.CurrentDate, run.NextDate)) {
    run.QuestionText = question;
    AskYesNo(run);
    if (run.Answer == kEscKey) {
      run.LastKey = kEscKey;
      CheckEscape(run);
    }
    if (run.Answer == "N") return false;
  }
  return true;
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

bool MonthChanges(const Run& run) {
  return MonthText(run.NextDate) != MonthText(run.CurrentDate);
}

void EnterNextDate(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  for (;;) {
    DrawEmptyField(run);
    TypeDate(run);
    s.SetColors(run.ForeColor, run.BackColor);
    if (!NextDateAcceptable(run.CurrentDate, run.NextDate)) {
      ErrorTone(run);
      continue;
    }
    PrintAt(run, kFieldRow, kFieldColumn, run.NextDate);
    if (Confirmed(run)) return;
  }
}

}  // namespace fm
