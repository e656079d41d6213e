// Quote records of the front end's queue files for test fixtures.
#pragma once

#include <cstdint>
#include <vector>

namespace fm::test {

// One 44-byte quote: its contents and trailing bytes are filled from `tag` so
// that every quote of a fixture differs; `doneMark` 'X' marks it done.
std::vector<std::uint8_t> Quote(char doneMark, std::uint8_t tag);

// The quotes one after the other, as the front end writes them.
std::vector<std::uint8_t> QuoteFile(const std::vector<std::vector<std::uint8_t>>& quotes);

}  // namespace fm::test
