// The checks of `fmencmov --check` that look at this PC rather than at the
// data: the terminal, the locale, the suite's programs and the printer. Each
// is a function of the facts it looks at, so that tests can give it a
// terminal or an environment of their own.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/check_line.h"

namespace fm::check {

struct TerminalSize {
  int rows = 0, columns = 0;
};

// What a CUPS queue lookup answers: the queue exists, or why it cannot be
// used. An empty lookup means this build does not talk to CUPS.
struct QueueAnswer {
  bool exists = false;
  std::string why;  // when it does not
};
using QueueLookup = std::function<QueueAnswer(const std::string& queue)>;

// The terminal lines are about the terminal --check runs on, taken for the
// one the closing will run on: when standard output is not a terminal (a
// file, a pipe, a support script) they are not checked.
//
// The closing draws an 80 x 25 screen in the terminal's window (`size`,
// nullopt when the terminal does not say it).
Finding CheckTerminalSize(bool onTerminal, const std::optional<TerminalSize>& size);
// The terminal type (TERM) as the closing judges it at its start:
// `startProblem` is what it would refuse to start with, "" when nothing;
// `colours` is terminfo's count for TERM, shown when all is well.
Finding CheckTerminalType(bool onTerminal, const std::string& startProblem, const std::string& term,
                          std::optional<int> colours);
// The locale is installed. One that is not UTF-8 is no failure: the line
// says how the screen then looks (no accents, the terminal's own lines).
Finding CheckLocale(const std::string& localeName, bool loaded, const std::string& codeset);

// `program` found as the hand-off would find it (data directory, then PATH).
Finding CheckSuiteProgram(const std::string& program, const std::filesystem::path& dataDir,
                          const std::string& pathEnv);
// The printer destination (FM_PRINTER) can be reached: a device opens for
// writing without blocking, a file's directory is writable, "|command" has
// its command on PATH and, for a plain lp or lpr line, an existing CUPS queue
// (SpoolerQueueOfCommand), "pdf:PATH" can be written, "cups:Q"/"cups-raw:Q"
// names an existing queue (queues are not checked when `cupsQueue` is
// empty). A relative path is taken from the current directory, as the
// closing, run in its data directory, takes it. A setting the closing
// refuses at its start is wrong before anything is looked at.
Finding CheckPrinter(const std::string& setting, const std::string& pathEnv,
                     const QueueLookup& cupsQueue);

}  // namespace fm::check
