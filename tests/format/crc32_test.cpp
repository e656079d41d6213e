#include "format/crc32.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fm
