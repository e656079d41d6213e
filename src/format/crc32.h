// CRC-32 as ZIP computes it (reflected polynomial 0xEDB88320), carried from
// one piece of bytes to the next: Crc32(Crc32(0, a), b) is the CRC of a
// followed by b. It tells bytes read again from those read before without
// keeping them, and equals the CRC an archive member of the same bytes has.
#pragma once

#include <cstdint>
#include <span>

namespace fm {

std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace fm
