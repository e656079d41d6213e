/*
 * Converts dates to sortable keys and back, returning an empty string for malformed text. Only
 * shape and digits are checked, not the calendar, so 99/99/99 still gets a key.
 */
#include "format/date_key.h"

namespace fm {

namespace {

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

}  // namespace

std::string DateKey(std::string_view date) {
  if (date.size() != 8 || date[2] != '/' || date[5] != '/') return "";
  const std::string_view day = date.substr(0, 2), month = date.substr(3, 2),
                         year = date.substr(6, 2);
  if (!AllDigits(day) || !AllDigits(month) || !AllDigits(year)) return "";
  // Text order equals numeric order here, both sides being two digits.
  const char century = year < "50" ? '1' : '0';
  return century + std::string(year) + std::string(month) + std::string(day);
}

std::string DateOfKey(std::string_view key) {
  if (key.size() != 7 || !AllDigits(key) || (key[0] != '0' && key[0] != '1')) return "";
  // A key whose century digit does not fit its year was not made by DateKey.
  const std::string date = std::string(key.substr(5, 2)) + "/" + std::string(key.substr(3, 2)) +
                           "/" + std::string(key.substr(1, 2));
  // Key 0030215 gives 15/02/03, whose own key is 1030215, so it is refused.
  return DateKey(date) == key ? date : "";
}

}  // namespace fm
