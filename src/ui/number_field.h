// The numeric entry field: a short field of digits edited in place over a
// default shown in the field colours. Typed digits cover the default from the
// left, the Right arrow takes over the default's character under the cursor,
// and Backspace or Left step back and show the default's character again.
#pragma once

#include <string>

namespace fm {

struct Run;

struct NumberField {
  std::string FieldText;  // in: the default; out: the result
  int FieldWidth = 0;
  int FieldColumn = 0, FieldRow = 0;  // where the field's first character stands
  std::string TypedText;              // out: the digits typed, in order
};

// Edits `field` until Enter or ESC (left in LastKey). After Enter FieldText
// is TypedText when a digit was typed, otherwise the default padded (or cut)
// to FieldWidth; after ESC it is the padded default and the caller follows
// with CheckEscape. Refused keys sound the error tone.
void EnterNumber(Run& run, NumberField& field);

}  // namespace fm
