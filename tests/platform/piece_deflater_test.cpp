#include "platform/posix/piece_deflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive_fixture.h"

namespace fm::posix {
namespace {

using namespace fm::test;

// What zlib makes of a raw deflate stream: the bytes, or nothing when the
// stream is not whole or goes on past its end.
std::optional<std::string> Inflate(const std::vector<std::uint8_t>& stream) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  std::vector<std::uint8_t> in = stream;
  z.next_in = in.data();
  z.avail_in = static_cast<uInt>(in.size());
  int result = Z_OK;
  while (result == Z_OK) {
    char buffer[65536];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole ? std::optional(out) : std::nullopt;
}

// Pieces deflated one by one, as threads deflate them, join into the one
// stream of the whole member, whatever the sizes and however well each
// block compresses.
TEST(PieceDeflater, PiecesDeflatedApartInflateAsOneStream) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    double ratio;  // at most, of the stream to the bytes
  } cases[] = {
      {"empty", {""}, 0},
      {"one byte", {"x"}, 0},
      {"records in one piece", {RecordLikeBytes(100'000, 1)}, 0.5},
      {"a block and a byte", {RecordLikeBytes(32 * 1024 + 1, 2)}, 0.5},
      {"records in pieces of odd sizes",
       {RecordLikeBytes(70'001, 3), RecordLikeBytes(32 * 1024, 4), RecordLikeBytes(5, 5),
        RecordLikeBytes(200'000, 6)},
       0.5},
      {"random between records",
       {RecordLikeBytes(40'000, 7), RandomBytes(80'000, 8), RecordLikeBytes(40'000, 9)},
       0.75},
      {"random only", {RandomBytes(100'000, 10), RandomBytes(3, 11)}, 1.001},
      {"zeros", {std::string(300'000, '\0'), std::string(1, '\0')}, 0.01},
  };
  PieceDeflater deflater;
  for (const Case& c : cases) {
    std::vector<std::uint8_t> stream;
    std::string whole;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string& piece = c.pieces[i];
      std::vector<std::uint8_t> out(PieceDeflater::Bound(piece.size()));
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
      out.resize(deflater.Deflate({bytes, piece.size()}, i + 1 == c.pieces.size(), out.data()));
      EXPECT_LE(out.size(), piece.size() + piece.size() / 4096 * 5 + 5) << c.what;
      stream.insert(stream.end(), out.begin(), out.end());
      whole += piece;
    }
    const std::optional<std::string> inflated = Inflate(stream);
    ASSERT_TRUE(inflated.has_value()) << c.what;
    EXPECT_TRUE(*inflated == whole) << c.what;
    if (c.ratio > 0) {
      EXPECT_LE(static_cast<double>(stream.size()), c.ratio * static_cast<double>(whole.size()))
          << c.what << ": deflated too little";
    }
  }
}

}  // namespace
}  // namespace fm::posix
