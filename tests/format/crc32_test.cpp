#include "format/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace fm {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The check value of the ZIP CRC, and the same carried across any cut: an
// archive member of a movement file's bytes has the CRC its pass computed.
TEST(Crc32, IsTheZipCrcCarriedAcrossPieces) {
  const auto all = Bytes("123456789");
  EXPECT_EQ(Crc32(0, all), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, {}), 0u);
  for (std::size_t cut = 0; cut <= all.size(); ++cut)
    EXPECT_EQ(Crc32(Crc32(0, std::span(all).first(cut)), std::span(all).subspan(cut)), 0xCBF43926u)
        << "cut at " << cut;
}

// Eight bytes at a time and the bytes left over, at every length and start
// (not aligned), agree with zlib's CRC-32.
TEST(Crc32, AgreesWithZlibAtEveryLengthAndStart) {
  std::vector<std::uint8_t> bytes(300);
  std::uint32_t x = 12345;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  for (std::size_t start = 0; start < 9; ++start)
    for (std::size_t length = 0; start + length <= bytes.size(); length += 7) {
      const auto piece = std::span(bytes).subspan(start, length);
      EXPECT_EQ(Crc32(0x1234u, piece),
                ::crc32(0x1234u, piece.data(), static_cast<uInt>(piece.size())))
          << start << " " << length;
    }
}

}  // namespace
}  // namespace fm
