// Deflates one piece of a member so that pieces deflated apart, on different
// threads, join into one deflate stream, and proves each piece before it is
// written: every block it makes is inflated again and compared with the
// bytes it came from.
//
// A piece is cut into blocks of 32 KiB, each deflated on its own (so no
// block refers back into another). Each block but the member's last is made
// "not final" and followed by an empty stored block, which brings the stream
// back to a byte boundary; a block that does not get smaller is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct libdeflate_compressor;
struct libdeflate_decompressor;

namespace fm::posix {

class PieceDeflater {
 public:
  PieceDeflater();
  ~PieceDeflater();
  PieceDeflater(const PieceDeflater&) = delete;
  PieceDeflater& operator=(const PieceDeflater&) = delete;

  // The room Deflate needs for `size` bytes of input.
  static std::size_t Bound(std::size_t size);
  // Writes the deflate stream of `piece` to `out`, which has Bound() bytes of
  // room, and returns its length; `last` ends the member's stream there.
  std::size_t Deflate(std::span<const std::uint8_t> piece, bool last, std::uint8_t* out);
  // The time spent so far inflating again what was deflated.
  std::int64_t CheckNanoseconds() const { return checkNanoseconds_; }

 private:
  std::size_t Block(std::span<const std::uint8_t> block, bool last, std::uint8_t* out);
  bool Inflates(const std::uint8_t* deflated, std::size_t size,
                std::span<const std::uint8_t> original);

  libdeflate_compressor* compressor_;
  libdeflate_decompressor* decompressor_;
  std::vector<std::uint8_t> check_;
  std::int64_t checkNanoseconds_ = 0;
};

}  // namespace fm::posix
