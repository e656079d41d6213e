// A closing run for tests: fake console, printer, launcher, shell and random
// generator over real files in a fresh temporary directory (with a FRENTE
// folder under its own drive root).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake/fake_console.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_printer.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/zip_archive.h"
#include "platform/record_cache.h"
#include "run.h"

namespace fm::test {

using Bytes = std::vector<std::uint8_t>;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct TestRun {
  TestRun();

  std::filesystem::path Data(const std::string& name) const { return dataDir / name; }
  Bytes ReadFile(const std::string& name) const;  // in the data directory
  void WriteFile(const std::string& name, const Bytes& bytes) const;
  bool FileExists(const std::string& name) const;
  // Every regular file of the data directory and FRENTE with its contents.
  std::vector<std::pair<std::string, Bytes>> Snapshot() const;

  // Runs the whole closing and its hand-off; the program started, or "" when
  // none was.
  std::string RunToHandOff();

  // The run's colours (15 on 1, fields on 3) and the closing's frame title,
  // as the screen tests draw with them.
  void UseClosingScreen();

  // Text of a screen row as code page 850 bytes.
  std::string Row(int row) const { return console.Screen().RowText(row); }

  TempDir temp;
  std::filesystem::path dataDir;
  std::filesystem::path driveRoot;
  FakeConsole console;
  FakePrinter printer;
  posix::PosixFileSystem hostFiles;  // beneath the record cache
  RecordCache files;
  posix::ZipArchive archive;
  FakeShell shell;
  FakeLauncher launcher;
  ScriptedRandom random;
  Platform platform;
  Run run;
};

}  // namespace fm::test
