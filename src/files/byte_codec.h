// Little-endian fields of the suite's fixed record layouts, read and written
// one at a time at their offsets.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace fm::codec {

// The caller must make sure that both bytes lie inside `b`, as a span's index is not checked; the
// same holds for every function here. The bytes FE FF join to 65534, which the cast turns into -2.
inline std::int16_t GetI16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}
inline void PutI16(std::span<std::uint8_t> b, std::size_t at, std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  b[at] = static_cast<std::uint8_t>(u & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(u >> 8);
}
// Each byte is widened before its shift: left as an int, a top byte of 80 hex or more would be
// shifted into the sign bit.
inline std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
inline void PutU32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::int32_t GetI32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(GetU32(b, at));
}
inline void PutI32(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) {
  PutU32(b, at, static_cast<std::uint32_t>(v));
}
// The four bytes are the float's own bit pattern, so no numeric conversion or rounding takes
// place.
inline float GetF32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::bit_cast<float>(GetU32(b, at));
}
inline void PutF32(std::span<std::uint8_t> b, std::size_t at, float v) {
  PutU32(b, at, std::bit_cast<std::uint32_t>(v));
}
inline double GetF64(std::span<const std::uint8_t> b, std::size_t at) {
  std::uint64_t u = 0;
  // Runs from the highest byte down, each step pushing the earlier ones up by eight bits, so the
  // byte at `at` ends lowest.
  for (int i = 7; i >= 0; --i) u = (u << 8) | b[at + i];
  return std::bit_cast<double>(u);
}
inline void PutF64(std::span<std::uint8_t> b, std::size_t at, double v) {
  auto u = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}
// Takes exactly `width` bytes, trailing blanks and zero bytes included; trimming is left to the
// caller.
inline std::string GetText(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), width);
}
// Writes `text` padded with spaces (or cut) to `width` bytes.
inline void PutText(std::span<std::uint8_t> b, std::size_t at, std::size_t width,
                    std::string_view text) {
  // An empty `text` blanks the whole field, which FinParamRecord::First relies on.
  for (std::size_t i = 0; i < width; ++i)
    b[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

}  // namespace fm::codec
