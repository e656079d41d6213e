/*
 * Edits digits over a default held in two strings: FieldText stays on display as the default while
 * TypedText collects the digits, and Enter alone copies the second over the first. Before each
 * key, position is one more than the length of TypedText, so a step back removes exactly one
 * digit.
 */
#include "ui/number_field.h"

#include "run.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace fm {

void EnterNumber(Run& run, NumberField& field) {
  BeforeQuestion(run);
  TextScreen& s = run.platform.console.Screen();
  // A negative width counts as zero; cast to size_t it would ask for a huge string.
  const int width = field.FieldWidth > 0 ? field.FieldWidth : 0;
  field.FieldText.resize(static_cast<std::size_t>(width), ' ');
  field.TypedText.clear();

  s.SetColors(run.params.BackColor, run.params.FieldColor);
  PrintAt(run, field.FieldRow, field.FieldColumn, field.FieldText);
  s.SetColors(run.params.ForeColor, run.params.BackColor);

  int position = 1;
  for (;;) {
    s.Locate(field.FieldRow, field.FieldColumn + position - 1);
    ShowCursor(run);
    WaitKey(run);
    std::string key = run.keys.LastKey;
    // Right stands for the default's character and then passes the same checks as a typed key, so
    // a padding space or a place past the end is refused.
    if (key == kRightKey)
      key = position <= width ? field.FieldText.substr(static_cast<std::size_t>(position - 1), 1)
                              : "";

    if (key == kEscKey) return;
    if (key == kEnterKey) {
      if (!field.TypedText.empty()) field.FieldText = field.TypedText;
      return;
    }
    if (key == kBackspaceKey || key == kLeftKey) {
      if (position <= 1) {
        ErrorTone(run);
        continue;
      }
      --position;
      // The default's character at that position shows through again.
      s.SetColors(run.params.BackColor, run.params.FieldColor);
      s.Locate(field.FieldRow, field.FieldColumn + position - 1);
      s.Print(field.FieldText.substr(static_cast<std::size_t>(position - 1), 1));
      s.SetColors(run.params.ForeColor, run.params.BackColor);
      field.TypedText.pop_back();
      continue;
    }
    // In a full field position is width + 1: digits are refused, while Enter and stepping back
    // still work.
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9' && position <= width) {
      s.Print(key);
      field.TypedText += key;
      ++position;
      continue;
    }
    // Spaces, letters, other extended keys, a digit in a full field.
    ErrorTone(run);
  }
}

}  // namespace fm
