/*
 * Matches a whole name against a wildcard pattern without recursion, folding only ASCII letters; a
 * dot is an ordinary character.
 */
#include "platform/dos_pattern.h"

namespace fm {

namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool MatchesDosPattern(const std::string& name, const std::string& pattern) {
  // Iterative wildcard match with one back-track point.
  std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Lower(pattern[p]) == Lower(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      // The last star takes one more character: "*AB" on "AAB" fails at the second A, then matches
      // from it.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace fm
