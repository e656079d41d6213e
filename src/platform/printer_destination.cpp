#include "platform/printer_destination.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fm {

namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The entry whose prefix is `word` followed by ':'.
const PrinterForm* FormOfWord(const std::string& word) {
  for (const PrinterForm& form : kPrinterForms)
    if (form.prefix == word + ":") return &form;
  return nullptr;
}

// The word of a "word:rest" value: a letter, then letters, digits, '-' or
// '_', then the colon. A '/', a '.', a blank or a '|' before the first colon
// makes the value a path or a command.
std::optional<std::string> KindWord(const std::string& setting) {
  const std::size_t colon = setting.find(':');
  if (colon == std::string::npos || colon == 0 || !IsLetter(setting[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = setting[i];
    if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_') return std::nullopt;
  }
  return setting.substr(0, colon);
}

[[noreturn]] void Refuse(const std::string& setting, const std::string& why) {
  throw std::invalid_argument("FM_PRINTER=" + setting + " " + why + "; the forms are " +
                              PrinterFormsText() + " (default " + kDefaultPrinter + ")");
}

// The CUPS commands that take a job on their standard input, with the
// options that name its queue and another print server. lp's -P is a page
// list, lpr's -h leaves out the banner.
struct Spooler {
  const char* name;
  char queueOption;
  char serverOption;
};
constexpr Spooler kSpoolers[] = {{"lp", 'd', 'h'}, {"lpr", 'P', 'H'}};

// The words of a command line that a shell would take as they stand; nullopt
// when it would expand, quote, join or redirect anything.
std::optional<std::vector<std::string>> PlainWords(const std::string& command) {
  if (command.find_first_of("\"'`\\$;&|<>()*?[]{}~#\n") != std::string::npos) return std::nullopt;
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string PrinterSettingFromEnvironment() {
  const char* value = std::getenv("FM_PRINTER");
  return value != nullptr && *value != '\0' ? value : kDefaultPrinter;
}

PrinterDestination ParsePrinterDestination(const std::string& setting) {
  if (setting.empty()) return {PrinterKind::Path, kDefaultPrinter};
  if (setting[0] == '|') {
    const std::string command = setting.substr(1);
    if (command.find_first_not_of(" \t") == std::string::npos) Refuse(setting, "names no command");
    return {PrinterKind::Command, command};
  }
  const std::optional<std::string> word = KindWord(setting);
  if (!word) return {PrinterKind::Path, setting};
  const std::string rest = setting.substr(word->size() + 1);
  if (const PrinterForm* form = FormOfWord(*word)) {
    if (form->kind == PrinterKind::Pdf && rest.empty()) Refuse(setting, "names no PDF file");
    return {form->kind, rest};
  }
  std::string why = "names an unknown kind of printer \"" + *word + ":\"";
  if (FormOfWord(Lower(*word))) why += " (the kinds are written in lower case)";
  Refuse(setting, why + "; a file whose name holds a ':' is given with a '/' (./" + setting + ")");
}

std::string PrinterSettingProblem(const std::string& setting) {
  try {
    ParsePrinterDestination(setting);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

bool IsDevicePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  return absolute.lexically_normal().string().starts_with("/dev/");
}

std::string PrinterFormsText() {
  std::string text;
  const std::size_t count = std::size(kPrinterForms);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 == count ? " or " : ", ";
    text += kPrinterForms[i].form;
  }
  return text;
}

std::optional<std::string> SpoolerQueueOfCommand(const std::string& command) {
  const std::optional<std::vector<std::string>> words = PlainWords(command);
  if (!words || words->empty()) return std::nullopt;
  const std::string& program = words->front();
  // "NAME=value lp" sets a variable for the command.
  if (program.find('=') != std::string::npos) return std::nullopt;
  const std::string name = program.substr(program.rfind('/') + 1);
  const Spooler* spooler = nullptr;
  for (const Spooler& known : kSpoolers)
    if (name == known.name) spooler = &known;
  if (spooler == nullptr) return std::nullopt;
  std::string queue;
  for (std::size_t i = 1; i < words->size(); ++i) {
    const std::string& word = (*words)[i];
    if (word.size() < 2 || word[0] != '-') continue;
    if (word[1] == spooler->serverOption) return std::nullopt;
    if (word[1] != spooler->queueOption) continue;
    if (word.size() > 2) {
      queue = word.substr(2);
    } else if (i + 1 < words->size()) {
      queue = (*words)[++i];
    } else {
      return std::nullopt;
    }
  }
  return queue;
}

}  // namespace fm
