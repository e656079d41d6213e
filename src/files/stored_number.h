// Stored numbers: a 16-bit field that holds a code from 0 to 65268, the
// values above 32500 stored as 32500 minus the value (-1 to -32768).
#pragma once

#include <cstdint>

namespace fm {

// v when v >= 0, 32500 - v when v < 0; exact for every input.
inline double DecodeStoredNumber(std::int16_t v) {
  return v >= 0 ? v : 32500.0 - v;
}

}  // namespace fm
