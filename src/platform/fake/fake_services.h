// The fakes of every platform service but the files and the archive, which
// FakePlatform and MemoryPlatform put on the host's disk or in memory: a
// scripted console, a capturing printer, a shell and a launcher that record
// what they were asked, a seeded random generator and a journal that keeps
// its lines. A service added to Platform gets its fake here, once.
#pragma once

#include "platform/fake/fake_console.h"
#include "platform/fake/fake_journal.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_printer.h"
#include "platform/platform.h"

namespace fm {

struct FakeServices {
  FakeServices() = default;
  FakeServices(const FakeServices&) = delete;

  // The platform of these fakes over `files` and `archive`, which must
  // outlive it.
  Platform Over(FileSystem& files, Archive& archive) {
    return Platform{.console = console,
                    .printer = printer,
                    .files = files,
                    .archive = archive,
                    .shell = shell,
                    .launcher = launcher,
                    .random = random,
                    .journal = journal};
  }

  FakeConsole console;
  FakePrinter printer;
  FakeShell shell;
  FakeLauncher launcher;
  ScriptedRandom random;
  FakeJournal journal;
};

}  // namespace fm
