/*
 * Converts the hand-off block between text and three 16-bit values; parsing is all or nothing, and
 * formatted text parses back to an equal block.
 */
#include "platform/shared_ints.h"

#include <charconv>
#include <vector>

namespace fm {

std::optional<SharedInts> ParseSharedInts(std::string_view text) {
  std::vector<std::int16_t> values;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t') ++end;
    int value = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + end;
    // A number may carry a plus sign; a second sign after it ("+-5") is no
    // number the menu writes.
    if (*first == '+' && (++first == last || *first < '0' || *first > '9')) return std::nullopt;
    // from_chars accepts a minus sign but no plus, hence the skip above. Stopping short of last
    // rejects "12x", and ec catches a number too big for int.
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || ptr != last || value < -32768 || value > 32767) return std::nullopt;
    values.push_back(static_cast<std::int16_t>(value));
    i = end;
  }
  // Blank text leaves no values and fails here, like two or four numbers.
  if (values.size() != 3) return std::nullopt;
  return SharedInts{values[0], values[1], values[2]};
}

std::string FormatSharedInts(const SharedInts& ints) {
  return std::to_string(ints.ChainStatus) + " " + std::to_string(ints.MenuStarted) + " " +
         std::to_string(ints.Third);
}

}  // namespace fm
