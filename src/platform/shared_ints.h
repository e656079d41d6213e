// The block of three 16-bit integers that passes unchanged between the
// programs of the suite at every hand-off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fm {

struct SharedInts {
  std::int16_t ChainStatus = 0;  // -5 or less: restarted by the backup program
  std::int16_t MenuStarted = 0;  // 0: not started from the menu
  std::int16_t Third = 0;        // not used by the closing, passed on

  bool operator==(const SharedInts&) const = default;
};

// Parses "ChainStatus MenuStarted Third" (blank-separated, each -32768..32767).
// Anything else is not a block the menu would have written: nullopt.
std::optional<SharedInts> ParseSharedInts(std::string_view text);
std::string FormatSharedInts(const SharedInts& ints);

}  // namespace fm
