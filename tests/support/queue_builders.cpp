/*
 * Makes 44-byte quotes whose bytes count up from a tag, and joins quotes in the given order into
 * one file image.
 */
#include "support/queue_builders.h"

namespace fm::test {

std::vector<std::uint8_t> Quote(char doneMark, std::uint8_t tag) {
  std::vector<std::uint8_t> bytes(44);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(tag + i);
  // Set after the fill, which also covers byte 40.
  bytes[40] = static_cast<std::uint8_t>(doneMark);
  return bytes;
}

std::vector<std::uint8_t> QuoteFile(const std::vector<std::vector<std::uint8_t>>& quotes) {
  std::vector<std::uint8_t> all;
  for (const auto& q : quotes) all.insert(all.end(), q.begin(), q.end());
  return all;
}

}  // namespace fm::test
