#include "platform/posix/terminal_check.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace fm::posix {

namespace {

constexpr const char* kWhatToSet = "set TERM to the terminal's type, e.g. TERM=xterm-256color";

bool HasString(const char* name) {
  const char* value = tigetstr(name);
  return value != nullptr && value != reinterpret_cast<char*>(-1);
}

}  // namespace

std::string TerminalProblem(int inputFd, int outputFd, const char* term) {
  if (isatty(inputFd) == 0 || isatty(outputFd) == 0)
    return "standard input and output are not a terminal: start the closing in a terminal "
           "(from the menu), not from a script or with its input or output redirected";
  if (term == nullptr || *term == '\0') return std::string("TERM is not set: ") + kWhatToSet;

  const std::string type = std::string("the terminal type TERM=") + term;
  int found = 0;
  // setupterm also refuses the generic types ("unknown") that say nothing
  // of the terminal.
  if (setupterm(term, outputFd, &found) != OK) {
    if (found == 1) return type + " cannot place the cursor: " + kWhatToSet;  // a printing one
    return type + " is not known here: " + kWhatToSet + " (ncurses-term has more types)";
  }
  const bool placesCursor = HasString("cup");
  const bool showsColours = tigetnum("colors") >= 8 && (HasString("setaf") || HasString("setf"));
  del_curterm(cur_term);
  if (!placesCursor) return type + " cannot place the cursor: " + kWhatToSet;
  // The input fields and the answer cells stand out only by their colour.
  if (!showsColours) return type + " shows no colours: " + kWhatToSet;
  return "";
}

}  // namespace fm::posix
