// The next-date checks over any pair of texts, and the whole date entry
// driven by any script of keys: an accepted date is always eight characters
// dd/mm/yy of digits that the checks accept; the questions always begin
// with "Confirma" and are at most four; the entry ends only with a date, by
// ESC (the hand-off) or when the script runs out.
#include <cstdint>
#include <string>

#include "format/date_rules.h"
#include "hand_off.h"
#include "platform/fake/memory_platform.h"
#include "run.h"
#include "ui/date_entry.h"

namespace {

bool WellFormed(const std::string& date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return false;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (date[static_cast<std::size_t>(i)] < '0' || date[static_cast<std::size_t>(i)] > '9')
      return false;
  return true;
}

// One byte of the script as a key: mostly digits, with the keys the entry
// must refuse or act on mixed in.
std::string KeyOf(std::uint8_t b) {
  switch (b % 16) {
    case 10:
      return "\x1b";
    case 11:
      return "\x08";
    case 12:
      return "\r";
    case 13:
      return (b & 0x10) ? "S" : "N";
    case 14:
      return (b & 0x10) ? std::string("\0K", 2) : std::string("\0M", 2);
    case 15:
      return std::string(1, static_cast<char>(b));
    default:
      return std::string(1, static_cast<char>('0' + b % 16 % 10));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return 0;
  const std::string current(reinterpret_cast<const char*>(data), 8);
  const std::string next(reinterpret_cast<const char*>(data + 8), 8);
  const auto questions = fm::NextDateQuestions(current, next);
  if (questions.empty() || questions.size() > 4 || questions[0] != "Confirma") __builtin_trap();
  if (fm::NextDateAcceptable(current, next) && WellFormed(next)) {
    const int day = (next[0] - '0') * 10 + (next[1] - '0');
    const int month = (next[3] - '0') * 10 + (next[4] - '0');
    if (day < 1 || day > 31 || month < 1 || month > 12) __builtin_trap();
  }

  fm::MemoryPlatform fakes;
  fm::FakeConsole& console = fakes.console;
  console.keepSnapshots = false;
  fm::Run run(fakes.platform);
  run.params.CurrentDate = current;
  run.params.ForeColor = 15;
  run.params.BackColor = 1;
  run.params.FieldColor = 7;
  for (std::size_t i = 16; i < size && i < 16 + 400; ++i) console.Key(KeyOf(data[i]));
  try {
    fm::EnterNextDate(run);
  } catch (const fm::HandOff&) {
    return 0;
  } catch (const fm::OutOfKeys&) {
    return 0;
  }
  if (!WellFormed(run.dates.NextDate) || !fm::NextDateAcceptable(current, run.dates.NextDate))
    __builtin_trap();
  return 0;
}
