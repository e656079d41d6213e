// The names of the copies kept of each closing (its archive in BKP, its
// printout in RELAT): the date key of the day closed ("1260315"), and for a
// second or later closing of the same day (the date typed again at the date
// entry) "-2", "-3" ... after it, so that no closing's copy replaces
// another's. Kept names order by day, then by closing: "1260315-10" after
// "1260315-9", both after "1260315".
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace fm {

// The extensions of a closing's kept printout and kept archive.
inline constexpr const char* kKeptCopyExtension = ".PRN";
inline constexpr const char* kKeptArchiveExtension = ".ZIP";

struct KeptName {
  std::string dateKey;  // seven digits
  int closing = 1;      // 1 for the day's first closing, 2 for its second ...

  // "1260315" for the first closing, "1260315-2" for the second.
  std::string Stem() const;
  auto operator<=>(const KeptName&) const = default;
};

// The kept name a stem is ("1260315", "1260315-2"); nullopt for any other
// text, "1260315-1" and "1260315-02" included, which no closing writes.
std::optional<KeptName> ParseKeptStem(std::string_view stem);

// The kept name of a file `name` that is a stem followed by `extension`
// (".ZIP", ".PRN") in either letter case; nullopt for any other file.
std::optional<KeptName> ParseKeptFileName(std::string_view name, std::string_view extension);

}  // namespace fm
