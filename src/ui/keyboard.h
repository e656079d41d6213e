// The one key wait of the closing and the questions built on it.
#pragma once

#include <deque>
#include <functional>
#include <string>

namespace fm {

struct Run;

// The last key read and the last question with its answer, and the keys
// read ahead by a look for ESC, which the next reads take first.
struct KeyboardState {
  std::string LastKey;
  std::string QuestionText;
  std::string Answer;
  std::deque<std::string> kept;
  // Called as each question or entry field is about to be shown (AskYesNo,
  // EnterNumber, the date entry, the printer's "tecle algo"): the closing
  // looks there whether work it left running has failed. Empty: nothing.
  std::function<void()> BeforeEachQuestion;
};

// Calls BeforeEachQuestion when there is one.
void BeforeQuestion(Run& run);

inline const std::string kEscKey = "\x1b";
inline const std::string kEnterKey = "\r";
inline const std::string kBackspaceKey = "\x08";
inline const std::string kLeftKey = std::string("\0K", 2);
inline const std::string kRightKey = std::string("\0M", 2);

// Blocks until a key is pressed and sets LastKey (letters upper-cased);
// reminds an absent user with a double beep every 60 seconds.
void WaitKey(Run& run);
// One key, without the reminders (the blocked-closing box waits this way).
std::string ReadKeyPlain(Run& run);
// Drops keys typed ahead: 15 reads without waiting.
void DiscardTypedAhead(Run& run);
// Reads the keys typed so far, without waiting: true when one of them was
// ESC (it and those before it are dropped); the others are kept, in their
// order, for the reads that follow.
bool EscapeTypedAhead(Run& run);

// Asks QuestionText on the status line and sets Answer to "S", "N" or ESC.
void AskYesNo(Run& run);
// The same for a question that cannot be undone: keys typed before it was
// shown are dropped, so only a key pressed while it is on the screen
// answers it.
void AskYesNoOnlyWhileShown(Run& run);
// When LastKey is ESC, shows "Aguarde..." and returns to the menu.
void CheckEscape(Run& run);
// The refused-key sound.
void ErrorTone(Run& run);

}  // namespace fm
