#include "platform/platform.h"

#include <gtest/gtest.h>

#include "platform/fake/forwarding_file_system.h"
#include "platform/fake/memory_platform.h"

namespace fm {
namespace {

// A wrapper of the kind tests put in the files' place.
class WatchedFiles : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
};

// Each replacement takes the place of the service of its own interface, the
// last of two for one interface wins, and every other service is the fake
// platform's as it was.
TEST(Platform, WithReplacesTheServicesOfTheirInterfacesAndKeepsTheRest) {
  MemoryPlatform m;
  WatchedFiles files(m.files);
  FakePrinter printer;
  FakeJournal firstJournal, lastJournal;

  const Platform p = m.platform.With(printer, firstJournal, files, lastJournal);

  EXPECT_EQ(&p.printer, &printer);
  EXPECT_EQ(&p.files, &files);
  EXPECT_EQ(&p.journal, &lastJournal);
  EXPECT_EQ(&p.console, &m.console);
  EXPECT_EQ(&p.archive, &m.archive);
  EXPECT_EQ(&p.shell, &m.shell);
  EXPECT_EQ(&p.launcher, &m.launcher);
  EXPECT_EQ(&p.random, &m.random);
  // The platform it came from is left as it was.
  EXPECT_EQ(&m.platform.printer, &m.printer);
  EXPECT_EQ(&m.platform.files, &m.files);
  EXPECT_EQ(&m.platform.journal, &m.journal);
}

}  // namespace
}  // namespace fm
