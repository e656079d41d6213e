/*
 * Converts kept names to text and back. ParseKeptFileName strips the extension and leaves the rest
 * to ParseKeptStem, which refuses spellings that Stem would not write.
 */
#include "platform/kept_name.h"

#include <strings.h>

namespace fm {

namespace {

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string KeptName::Stem() const {
  return closing > 1 ? dateKey + "-" + std::to_string(closing) : dateKey;
}

std::optional<KeptName> ParseKeptStem(std::string_view stem) {
  if (stem.size() < 7 || !AllDigits(stem.substr(0, 7))) return std::nullopt;
  KeptName kept{std::string(stem.substr(0, 7)), 1};
  if (stem.size() == 7) return kept;
  // Seven characters returned above, so position 8 is at most the end; "1260315-" gives an empty
  // number, which AllDigits refuses.
  const std::string_view number = stem.substr(8);
  // Up to nine digits keep the number within an int.
  if (stem[7] != '-' || !AllDigits(number) || number.size() > 9 || number[0] == '0')
    return std::nullopt;
  kept.closing = std::stoi(std::string(number));
  // Only "-1" gets this far to be refused.
  if (kept.closing < 2) return std::nullopt;
  return kept;
}

std::optional<KeptName> ParseKeptFileName(std::string_view name, std::string_view extension) {
  // Also keeps the subtraction below from wrapping.
  if (name.size() <= extension.size()) return std::nullopt;
  const std::size_t at = name.size() - extension.size();
  if (strncasecmp(name.data() + at, extension.data(), extension.size()) != 0) return std::nullopt;
  return ParseKeptStem(name.substr(0, at));
}

}  // namespace fm
