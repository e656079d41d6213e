// Every fake of the platform over the real files of one directory: what a
// test, a fuzz target or a benchmark needs to run the closing's routines
// without a terminal, a printer or another program.
#pragma once

#include <filesystem>
#include <utility>

#include "platform/fake/fake_services.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"

namespace fm {

struct FakePlatform : FakeServices {
  FakePlatform(std::filesystem::path dataDir, std::filesystem::path driveRoot)
      : hostFiles(dataDir, std::move(driveRoot)), files(hostFiles), archive(std::move(dataDir)) {}
  FakePlatform(const FakePlatform&) = delete;

  posix::PosixFileSystem hostFiles;  // beneath the record cache
  RecordCache files;
  posix::ZipArchive archive;
  Platform platform = Over(files, archive);
};

}  // namespace fm
