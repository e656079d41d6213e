/*
 * Opening at the end makes tellg give the size; that many bytes are read from the start and the
 * vector is trimmed to the count that arrived.
 */
#include "platform/fake/host_file.h"

#include <algorithm>
#include <fstream>

namespace fm {

std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

}  // namespace fm
