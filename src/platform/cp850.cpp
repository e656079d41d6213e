#include "platform/cp850.h"

#include <algorithm>
#include <array>
#include <utility>

namespace fm {

namespace {

// Unicode -> byte for the upper half and the control glyphs, sorted by code
// point for a binary search. Built once from kCp850ToUnicode so the two
// directions can never disagree.
struct ReverseEntry {
  char32_t unicode;
  std::uint8_t byte;
};

constexpr auto kReverse = [] {
  std::array<ReverseEntry, 160> entries{};
  std::size_t n = 0;
  for (int b = 0x80; b <= 0xFF; ++b) entries[n++] = {kCp850ToUnicode[b], std::uint8_t(b)};
  for (int b = 0x01; b <= 0x1F; ++b) entries[n++] = {kCp850ToUnicode[b], std::uint8_t(b)};
  entries[n++] = {kCp850ToUnicode[0x7F], 0x7F};
  // For ¶ and §, shown by a control code and by an upper byte alike, the
  // upper byte sorts first and wins the search.
  std::sort(entries.begin(), entries.begin() + n, [](const ReverseEntry& a, const ReverseEntry& b) {
    if (a.unicode != b.unicode) return a.unicode < b.unicode;
    return (a.byte >= 0x80) > (b.byte >= 0x80);
  });
  return std::pair{entries, n};
}();

// Decodes one UTF-8 sequence at `pos`, advancing past it; nullopt for a
// malformed one, which is consumed up to its first byte that does not fit.
std::optional<char32_t> DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  for (int i = 0; i < extra; ++i) {
    if (pos >= s.size() || (static_cast<unsigned char>(s[pos]) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (static_cast<unsigned char>(s[pos++]) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

}  // namespace

std::optional<std::uint8_t> Cp850FromUnicode(char32_t ch) {
  if (ch < 0x80) return static_cast<std::uint8_t>(ch);
  const auto& [entries, n] = kReverse;
  auto end = entries.begin() + n;
  auto it = std::lower_bound(entries.begin(), end, ch,
                             [](const ReverseEntry& e, char32_t c) { return e.unicode < c; });
  if (it == end || it->unicode != ch) return std::nullopt;
  return it->byte;
}

std::string Cp850FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    auto cp = DecodeUtf8(utf8, pos);
    auto byte = cp ? Cp850FromUnicode(*cp) : std::nullopt;
    out.push_back(byte ? static_cast<char>(*byte) : '?');
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out.push_back(static_cast<char>(ch));
  } else if (ch < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else if (ch < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
  }
}

std::string Utf8FromCp850(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size() * 3);
  for (char b : cp850) AppendUtf8(out, kCp850ToUnicode[static_cast<unsigned char>(b)]);
  return out;
}

}  // namespace fm
