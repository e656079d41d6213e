// A file of the host read whole, as the fakes and the tests take it to look
// at what reached the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace fm {

// In one read; empty when the file cannot be read.
std::vector<std::uint8_t> ReadHostFile(const std::filesystem::path& path);

}  // namespace fm
