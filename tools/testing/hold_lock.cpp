// fmholdlock FILE RECLEN (whole | record N | exclusive) (SECONDS | until:PATH)
// Plays "another PC" for the end-to-end tests: opens FILE the way the suite's
// programs do (shared, or exclusive), takes a whole-file or record lock, holds
// it for SECONDS, or until PATH exists (the test's word that it saw what it
// waited for), or until killed, and releases it. Prints "held" once the lock
// is taken.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dos_error.h"
#include "platform/posix/posix_file_system.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: fmholdlock FILE RECLEN whole|record N|exclusive SECONDS|until:PATH\n");
    return 2;
  }
  std::string file = argv[1];
  int recordLength = std::atoi(argv[2]);
  std::string mode = argv[3];
  int argSeconds = 4;
  long record = 0;
  if (mode == "record") {
    record = std::atol(argv[4]);
    argSeconds = 5;
    if (argc < 6) return 2;
  }
  const std::string holdFor = argv[argSeconds];
  const std::string until = holdFor.rfind("until:", 0) == 0 ? holdFor.substr(6) : "";
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  try {
    auto open = files.Open(file, recordLength,
                           mode == "exclusive" ? fm::ShareMode::Exclusive : fm::ShareMode::Shared);
    // Another PC's exclusive open is seen by its share marker; no hold on
    // this machine's other opens, so that the test may look at the file.
    open->LetOthersIn();
    if (mode == "whole") open->LockWhole();
    if (mode == "record") open->LockRecord(record);
    std::printf("held\n");
    std::fflush(stdout);
    if (until.empty()) {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(holdFor.c_str())));
    } else {
      std::error_code ec;
      while (!std::filesystem::exists(until, ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  } catch (const fm::DosError& e) {
    std::fprintf(stderr, "fmholdlock: error %d: %s\n", e.number, e.what());
    return 1;
  }
  return 0;
}
