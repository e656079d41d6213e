// One line of `fmencmov --check`: a subject and what its check found.
#pragma once

#include <string>
#include <utility>

namespace fm::check {

// What one check found. `text` says what was seen when ok, what is wrong
// otherwise, and why nothing was looked at when not checked.
enum class Verdict { kOk, kWrong, kNotChecked };
struct Finding {
  Verdict verdict = Verdict::kWrong;
  std::string text;
  // What fails the check, and with it --check's exit status: a thing found
  // wrong. Not checked is no failure. Said in words by WhatFailsTheCheck.
  bool ok() const { return verdict != Verdict::kWrong; }
};

// The words FormatLine puts after the subject of a line that is ok, and of
// one that was not checked.
inline constexpr const char* kOkWord = "ok";
inline constexpr const char* kNotCheckedWord = "not checked";

// Finding::ok as the printed lines show it, for --help: "a line that says
// neither "ok" nor "not checked" after its subject".
std::string WhatFailsTheCheck();

inline Finding Ok(std::string text) {
  return {Verdict::kOk, std::move(text)};
}
inline Finding Wrong(std::string text) {
  return {Verdict::kWrong, std::move(text)};
}
inline Finding NotChecked(std::string text) {
  return {Verdict::kNotChecked, std::move(text)};
}

struct CheckLine {
  std::string subject;  // "terminal size", "parameter file", "ZEDAZO" ...
  Finding finding;
};

// "subject: ok (text)", "subject: text" or "subject: not checked (text)".
std::string FormatLine(const CheckLine& line);

}  // namespace fm::check
