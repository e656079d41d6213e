/*
 * Turns the console's non-waiting key poll into blocking waits, and builds the S/N questions and
 * the ESC exit on them. Reads go through the local PollKey, which empties the kept queue before it
 * asks the console; EscapeTypedAhead polls the console directly, to fill that queue. Results come
 * back in run.keys: LastKey after WaitKey, Answer after a question. An ESC only ends the run once
 * the caller passes it to CheckEscape.
 */
#include "ui/keyboard.h"

#include "hand_off.h"
#include "run.h"
#include "ui/screen.h"

namespace fm {

namespace {

constexpr double kReminderSeconds = 60;

std::string UpperCased(std::string key) {
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// One key without waiting, those kept by EscapeTypedAhead first.
std::string PollKey(Run& run) {
  if (run.keys.kept.empty()) return run.platform.console.PollKey();
  std::string key = std::move(run.keys.kept.front());
  run.keys.kept.pop_front();
  return key;
}

// Seconds from `mark` to `now`, counting on across midnight.
double Elapsed(double mark, double now) {
  double d = now - mark;
  // A mark of 86390 read against 20 gives -86370, which becomes 30 seconds.
  return d < 0 ? d + 86400 : d;
}

}  // namespace

void BeforeQuestion(Run& run) {
  if (run.keys.BeforeEachQuestion) run.keys.BeforeEachQuestion();
}

void WaitKey(Run& run) {
  Console& console = run.platform.console;
  double mark = console.SecondsSinceMidnight();
  run.keys.LastKey.clear();
  std::string key;
  for (;;) {
    key = PollKey(run);
    if (!key.empty()) break;
    console.Idle();
    double now = console.SecondsSinceMidnight();
    if (Elapsed(mark, now) > kReminderSeconds) {
      // Restarting the mark spaces the reminders a minute apart; without it every later poll would
      // sound one.
      mark = now;
      console.Tone(1000, 2);
      console.Tone(600, 3);
    }
  }
  run.keys.LastKey = UpperCased(key);
}

std::string ReadKeyPlain(Run& run) {
  std::string key;
  for (;;) {
    key = PollKey(run);
    if (!key.empty()) return key;
    run.platform.console.Idle();
  }
  return key;
}

void DiscardTypedAhead(Run& run) {
  for (int i = 0; i < 15; ++i) PollKey(run);
}

bool EscapeTypedAhead(Run& run) {
  // New keys go behind those kept by an earlier look, so the typing order holds.
  for (std::string key; !(key = run.platform.console.PollKey()).empty();)
    run.keys.kept.push_back(std::move(key));
  // Searched from the end, so the last ESC counts. base() points just after it, so the erase takes
  // the ESC too: 1, ESC, 2 leaves 2.
  for (auto it = run.keys.kept.rbegin(); it != run.keys.kept.rend(); ++it) {
    if (*it != kEscKey) continue;
    run.keys.kept.erase(run.keys.kept.begin(), it.base());
    return true;
  }
  return false;
}

void ErrorTone(Run& run) {
  run.platform.console.Tone(70, 3);
  run.platform.console.Tone(37, 5);
}

namespace {

void Ask(Run& run, bool dropTypedAhead) {
  BeforeQuestion(run);
  TextScreen& s = run.platform.console.Screen();
  run.platform.console.Beep();
  PrintAt(run, kStatusRow, kStatusColumn, std::string(kStatusWidth, ' '));
  PrintAt(run, kStatusRow, kStatusColumn, run.keys.QuestionText + "? <S/N> = ");
  // The answer cell follows the text: a 20-character question with its 10-character suffix fills
  // columns 9 to 38, so the cell is column 39.
  const int cellRow = s.CursorRow(), cellColumn = s.CursorColumn();
  run.keys.Answer.clear();
  if (dropTypedAhead) {
    // Whatever was typed while the screen did not show the question yet.
    while (!PollKey(run).empty()) {
    }
  }
  while (run.keys.Answer.empty()) {
    s.SetColors(run.params.BackColor, run.params.FieldColor);
    s.Locate(cellRow, cellColumn);
    s.Print(" ");
    s.Locate(cellRow, cellColumn);
    ShowCursor(run);
    WaitKey(run);
    if (run.keys.LastKey == kLeftKey) run.keys.LastKey = "S";
    if (run.keys.LastKey == kRightKey) run.keys.LastKey = "N";
    if (run.keys.LastKey == "S" || run.keys.LastKey == "N") {
      run.keys.Answer = run.keys.LastKey;
      PrintAt(run, cellRow, cellColumn, run.keys.Answer);
    } else if (run.keys.LastKey == kEscKey) {
      run.keys.Answer = kEscKey;
    } else {
      ErrorTone(run);
    }
    s.SetColors(run.params.ForeColor, run.params.BackColor);
  }
  // The row stays blank; a caller that wants StatusText back has to show it again.
  PrintAt(run, kStatusRow, kStatusColumn, std::string(kStatusWidth, ' '));
}

}  // namespace

void AskYesNo(Run& run) {
  Ask(run, /*dropTypedAhead=*/false);
}

void AskYesNoOnlyWhileShown(Run& run) {
  Ask(run, /*dropTypedAhead=*/true);
}

void CheckEscape(Run& run) {
  if (run.keys.LastKey != kEscKey) return;
  SetStatus(run, "Aguarde...");
  throw HandOff{kMenuProgram, run.shared};
}

}  // namespace fm
