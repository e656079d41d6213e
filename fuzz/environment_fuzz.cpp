// The settings the closing reads from its environment, over any text:
// FM_SHARED (the three shared integers), FM_PRINTER (the printer's
// destination) and FM_NAME_OFFSET (also FM_KEEP_ARCHIVES). Promises:
//  - FM_SHARED is taken exactly when it is three whole numbers from -32768
//    to 32767 separated by blanks, each with at most a sign; the block
//    written back reads as the same block;
//  - an FM_PRINTER value is refused exactly when it has a problem to show,
//    and one taken names its destination in full: the kind's word and the
//    target make up the value again;
//  - a name offset taken is in range and reads back from its digits.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/printer_destination.h"
#include "platform/shared_ints.h"
#include "promises.h"
#include "support/data_directory_checks.h"

namespace {

using fm::fuzz::Promise;

// The three integers as the menu writes them, read plainly: nullopt for
// anything else.
std::optional<std::vector<long>> SharedNumbers(const std::string& text) {
  std::vector<long> numbers;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    const std::string word = text.substr(i, end - i);
    const std::size_t digits = word[0] == '+' || word[0] == '-' ? 1 : 0;
    if (digits == word.size()) return std::nullopt;
    long value = 0;
    for (std::size_t k = digits; k < word.size(); ++k) {
      if (word[k] < '0' || word[k] > '9') return std::nullopt;
      value = std::min(value * 10 + (word[k] - '0'), 100000L);  // leading zeros are no harm
    }
    if (word[0] == '-') value = -value;
    if (value < -32768 || value > 32767) return std::nullopt;
    numbers.push_back(value);
    i = end;
  }
  if (numbers.size() != 3) return std::nullopt;
  return numbers;
}

void CheckShared(const std::string& text) {
  const std::optional<fm::SharedInts> parsed = fm::ParseSharedInts(text);
  const std::optional<std::vector<long>> expected = SharedNumbers(text);
  Promise(parsed.has_value() == expected.has_value(),
          parsed ? "FM_SHARED taken though it is no block of three numbers"
                 : "FM_SHARED refused though it is a block of three numbers");
  if (!parsed) return;
  Promise(parsed->ChainStatus == (*expected)[0] && parsed->MenuStarted == (*expected)[1] &&
              parsed->Third == (*expected)[2],
          "FM_SHARED read as other numbers");
  Promise(fm::ParseSharedInts(fm::FormatSharedInts(*parsed)) == parsed,
          "the shared integers written back read otherwise");
}

void CheckPrinter(const std::string& text) {
  const std::string problem = fm::PrinterSettingProblem(text);
  std::optional<fm::PrinterDestination> destination;
  try {
    destination = fm::ParsePrinterDestination(text);
  } catch (const std::invalid_argument& e) {
    Promise(!problem.empty() && problem == e.what(), "FM_PRINTER refused without its problem");
    return;
  }
  Promise(problem.empty(), "FM_PRINTER taken with a problem shown");
  const std::string& target = destination->target;
  if (destination->kind == fm::PrinterKind::Path && text.empty()) {
    Promise(target == fm::kDefaultPrinter, "FM_PRINTER unset names another printer");
    return;
  }
  for (const fm::PrinterForm& form : fm::kPrinterForms)
    if (form.kind == destination->kind)
      Promise(text == std::string(form.prefix) + target,
              "FM_PRINTER names another destination than it spells");
  if (destination->kind == fm::PrinterKind::Pdf) Promise(!target.empty(), "pdf: names no file");
  // The spooler queue a command hands its input to is one of its words.
  if (destination->kind != fm::PrinterKind::Command) return;
  if (const std::optional<std::string> queue = fm::SpoolerQueueOfCommand(target))
    Promise(queue->find_first_of(" \t'\"$;|&<>`\\") == std::string::npos &&
                target.find(*queue) != std::string::npos,
            "a printer command's queue is not one of its plain words");
}

void CheckNameOffset(const std::string& text) {
  const std::optional<int> offset = fm::check::ParseNameOffset(text);
  if (!offset) return;
  Promise(*offset >= -32768 && *offset <= 32767, "a name offset out of range");
  Promise(fm::check::ParseNameOffset(std::to_string(*offset)) == offset,
          "a name offset reads otherwise from its digits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An environment variable ends at its first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  CheckShared(text);
  CheckPrinter(text);
  CheckNameOffset(text);
  return 0;
}
