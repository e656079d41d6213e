// Every fake of the platform over files held in memory: FakePlatform's set
// with the record cache over a MemoryFileSystem instead of the host's files,
// and the safety archive written there too, for the fuzz targets and tests
// that run the closing's routines thousands of times a second. Only the
// bottom layer differs: the record cache and everything above it are the
// program's own.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/fake/fake_services.h"
#include "platform/fake/memory_archive.h"
#include "platform/fake/memory_file_system.h"
#include "platform/platform.h"
#include "platform/record_cache.h"

namespace fm {

struct MemoryPlatform : FakeServices {
  static inline const std::filesystem::path kDataDir = "/memory/dados";
  static inline const std::filesystem::path kDriveRoot = "/memory/raiz";

  // The data directory and the drive root with its FRENTE folder, empty.
  explicit MemoryPlatform(std::uint64_t capacity = MemoryFileSystem::kDefaultCapacity)
      : disk(kDataDir, kDriveRoot, capacity), files(disk), archive(disk) {
    disk.MakeHostFolder(kDriveRoot / "FRENTE");
  }
  MemoryPlatform(const MemoryPlatform&) = delete;

  MemoryFileSystem disk;  // beneath the record cache
  RecordCache files;
  MemoryArchive archive;
  Platform platform = Over(files, archive);
};

}  // namespace fm
