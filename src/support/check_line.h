// One line of `fmencmov --check`: a subject and what its check found.
#pragma once

#include <string>
#include <utility>

namespace fm::check {

// What one check found. `text` says what was seen when ok, what is wrong
// otherwise, and why nothing was looked at when not checked (which does not
// count as a failure).
enum class Verdict { kOk, kWrong, kNotChecked };
struct Finding {
  Verdict verdict = Verdict::kWrong;
  std::string text;
  bool ok() const { return verdict != Verdict::kWrong; }
};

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
