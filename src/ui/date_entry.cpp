#include "ui/date_entry.h"

#include "format/date_rules.h"
#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr int kFieldRow = 11;
constexpr int kFieldColumn = 48;  // the field's first column; position P is column 47 + P
constexpr int kDateLength = 8;

void DrawEmptyField(Run& run) {
  BeforeQuestion(run);
  TextScreen& s = run.platform.console.Screen();
  run.dates.NextDate.clear();
  DrawFrame(run);
  SetStatus(run, "Entre com a data do proximo movimento no formato:  dd mm aa");
  PrintAt(run, kFieldRow, 20, "Data do Proximo Movimento = ");
  s.SetColors(run.params.BackColor, run.params.FieldColor);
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
    s.SetColors(run.params.BackColor, run.params.FieldColor);
    if (p == 3 || p == 6) {
      s.Print("/");
      run.dates.NextDate += '/';
      ++p;
      continue;
    }
    WaitKey(run);
    CheckEscape(run);
    const std::string& key = run.keys.LastKey;
    if (key == kBackspaceKey && p > 1) {
      int back = (p == 4 || p == 7) ? 2 : 1;
      int column = kFieldColumn + p - 1 - back;
      if (back == 2) HideCursor(run);
      s.Locate(kFieldRow, column);
      s.Print(" ");
      s.Locate(kFieldRow, column);
      if (back == 2) ShowCursor(run);
      run.dates.NextDate.resize(run.dates.NextDate.size() - static_cast<std::size_t>(back));
      p -= back;
    } else if (key < "0" || key > "9") {
      ErrorTone(run);
    } else {
      s.Print(key);
      run.dates.NextDate += key;
      ++p;
    }
  }
}

// True when every question was answered "S"; false at the first "N".
bool Confirmed(Run& run) {
  for (const std::string& question :
       NextDateQuestions(run.params.CurrentDate, run.dates.NextDate)) {
    run.keys.QuestionText = question;
    AskYesNo(run);
    if (run.keys.Answer == kEscKey) {
      run.keys.LastKey = kEscKey;
      CheckEscape(run);
    }
    if (run.keys.Answer == "N") return false;
  }
  return true;
}

}  // namespace

void EnterNextDate(Run& run) {
  TextScreen& s = run.platform.console.Screen();
  for (;;) {
    DrawEmptyField(run);
    TypeDate(run);
    s.SetColors(run.params.ForeColor, run.params.BackColor);
    if (!NextDateAcceptable(run.params.CurrentDate, run.dates.NextDate)) {
      ErrorTone(run);
      continue;
    }
    PrintAt(run, kFieldRow, kFieldColumn, run.dates.NextDate);
    if (Confirmed(run)) return;
  }
}

}  // namespace fm
