#include "platform/posix/piece_deflater.h"

#include <libdeflate.h>

#include <chrono>
#include <cstring>
#include <new>

namespace fm::posix {
namespace {

// Blocks this small come out of the fastest level as a single deflate block,
// whose final flag is the first bit of the stream; a larger one would not.
constexpr std::size_t kBlockSize = 32 * 1024;
// A block that still comes out as several is halved down to this size, and
// stored below it.
constexpr std::size_t kSmallestBlock = 4 * 1024;
// A stored block: one header byte (final flag, type 0, padding), its length
// and the length's complement.
constexpr std::size_t kStoredHeader = 5;
constexpr std::size_t kStoredMax = 0xFFFF;

std::size_t Stored(std::span<const std::uint8_t> block, bool last, std::uint8_t* out) {
  std::size_t at = 0;
  std::size_t done = 0;
  do {
    const std::size_t n = std::min(block.size() - done, kStoredMax);
    const bool final = last && done + n == block.size();
    out[at++] = final ? 1 : 0;
    out[at++] = static_cast<std::uint8_t>(n);
    out[at++] = static_cast<std::uint8_t>(n >> 8);
    out[at++] = static_cast<std::uint8_t>(~n);
    out[at++] = static_cast<std::uint8_t>(~n >> 8);
    if (n > 0) std::memcpy(out + at, block.data() + done, n);
    at += n;
    done += n;
  } while (done < block.size());
  return at;
}

}  // namespace

PieceDeflater::PieceDeflater()
    : compressor_(libdeflate_alloc_compressor(1)),
      decompressor_(libdeflate_alloc_decompressor()),
      check_(kBlockSize) {
  if (compressor_ == nullptr || decompressor_ == nullptr) {
    libdeflate_free_compressor(compressor_);
    libdeflate_free_decompressor(decompressor_);
    throw std::bad_alloc();
  }
}

PieceDeflater::~PieceDeflater() {
  libdeflate_free_compressor(compressor_);
  libdeflate_free_decompressor(decompressor_);
}

// Each block may be stored in blocks of the smallest size, and the last one
// needs room for the join and the two bytes that close it while it is
// checked.
std::size_t PieceDeflater::Bound(std::size_t size) {
  return size + (size / kSmallestBlock + 2) * (kStoredHeader + 8) + 16;
}

std::size_t PieceDeflater::Deflate(std::span<const std::uint8_t> piece, bool last,
                                   std::uint8_t* out) {
  if (piece.empty()) return last ? Stored(piece, true, out) : 0;
  std::size_t at = 0;
  for (std::size_t done = 0; done < piece.size(); done += kBlockSize) {
    const std::size_t n = std::min(kBlockSize, piece.size() - done);
    at += Block(piece.subspan(done, n), last && done + n == piece.size(), out + at);
  }
  return at;
}

std::size_t PieceDeflater::Block(std::span<const std::uint8_t> block, bool last,
                                 std::uint8_t* out) {
  // Worth it only when smaller than the block stored.
  const std::size_t n = libdeflate_deflate_compress(compressor_, block.data(), block.size(), out,
                                                    block.size() + kStoredHeader - 1);
  if (n == 0) return Stored(block, last, out);
  if (last) return Inflates(out, n, block) ? n : Stored(block, last, out);
  if ((out[0] & 1) == 0) {
    // Several deflate blocks: the final flag is somewhere inside.
    if (block.size() < 2 * kSmallestBlock) return Stored(block, last, out);
    const std::size_t half = block.size() / 2;
    const std::size_t first = Block(block.first(half), false, out);
    return first + Block(block.subspan(half), false, out + first);
  }
  out[0] &= 0xFE;
  // The empty stored block that follows starts right after the last code,
  // within the last byte; its three header bits are the zeros that pad that
  // byte when there are three of them, else they begin a byte of their own.
  // Which is true shows only when the stream is inflated, so the likelier
  // guess is checked first: padding bits are zero, so a last byte with any
  // of its top three bits set cannot hold the header.
  const bool ownByteFirst = (out[n - 1] & 0xE0) != 0;
  for (const bool ownByte : {ownByteFirst, !ownByteFirst}) {
    std::size_t at = n;
    if (ownByte) out[at++] = 0;
    for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out[at++] = b;
    // A final empty block with fixed codes closes the stream for the check
    // only; the next block overwrites it.
    out[at] = 0x03;
    out[at + 1] = 0x00;
    if (Inflates(out, at + 2, block)) return at;
  }
  return Stored(block, last, out);
}

bool PieceDeflater::Inflates(const std::uint8_t* deflated, std::size_t size,
                             std::span<const std::uint8_t> original) {
  const auto start = std::chrono::steady_clock::now();
  std::size_t in = 0;
  std::size_t produced = 0;
  const bool same =
      libdeflate_deflate_decompress_ex(decompressor_, deflated, size, check_.data(),
                                       original.size(), &in, &produced) == LIBDEFLATE_SUCCESS &&
      in == size && produced == original.size() &&
      std::memcmp(check_.data(), original.data(), original.size()) == 0;
  checkNanoseconds_ +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return same;
}

}  // namespace fm::posix
