// Every fake of the platform over the real files of one directory: what a
// test, a fuzz target or a benchmark needs to run the closing's routines
// without a terminal, a printer or another program.
#pragma once

#include <filesystem>
#include <utility>

#include "platform/fake/fake_console.h"
#include "platform/fake/fake_journal.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_printer.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"

namespace fm {

struct FakePlatform {
  FakePlatform(std::filesystem::path dataDir, std::filesystem::path driveRoot)
      : hostFiles(dataDir, std::move(driveRoot)), files(hostFiles), archive(std::move(dataDir)) {}
  FakePlatform(const FakePlatform&) = delete;

  FakeConsole console;
  FakePrinter printer;
  posix::PosixFileSystem hostFiles;  // beneath the record cache
  RecordCache files;
  posix::ZipArchive archive;
  FakeShell shell;
  FakeLauncher launcher;
  ScriptedRandom random;
  FakeJournal journal;
  Platform platform{console, printer, files, archive, shell, launcher, random, journal};
};

}  // namespace fm
