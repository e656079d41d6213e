// The cups: and cups-raw: destinations against a print server of our own: a
// cupsd started for these tests with its configuration in a temporary
// directory, listening on a socket there, with one queue whose backend keeps
// every job it receives in a file.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "errors/error_trap.h"
#include "fixtures/command.h"
#include "fixtures/sample_report.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "platform/posix/real_printer.h"
#include "ui/screen.h"

extern char** environ;

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kQueue = "fmteste";

// Writes each job to OUT/job-ID (OUT from the device URI), whole or not at
// all: a file appears under its name only once complete.
constexpr const char* kCaptureBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct fmcapture "Unknown" "fmencmov test capture"'; exit 0; fi
out="${DEVICE_URI#fmcapture:}"
if [ $# -ge 6 ]; then cat "$6" >"$out/job-$1.part"; else cat >"$out/job-$1.part"; fi
mv "$out/job-$1.part" "$out/job-$1"
)";

class LocalCups {
 public:
  // Empty when the server runs; else why it does not.
  std::string Start() {
    std::string cupsd;
    for (const char* candidate : {"/usr/sbin/cupsd", "/usr/local/sbin/cupsd"})
      if (access(candidate, X_OK) == 0) cupsd = candidate;
    if (cupsd.empty()) return "cupsd not found (scripts/bootstrap installs cups-daemon)";

    root_ = dir_.path();
    // cupsd refuses a server root that others may write, and runs its
    // helpers as another user: open for reading, closed for writing.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    for (const char* sub : {"conf", "bin/backend", "bin/daemon", "bin/filter", "spool", "cache",
                            "state", "log", "out"})
      fs::create_directories(root_ / sub);
    std::error_code ec;
    fs::copy_file("/usr/lib/cups/daemon/cups-exec", root_ / "bin/daemon/cups-exec", ec);
    if (ec) return "no /usr/lib/cups/daemon/cups-exec to run backends with: " + ec.message();
    test::WriteBytes(root_ / "bin/backend/fmcapture", kCaptureBackend);
    // Owner-only: cupsd runs such a backend as root, so it may write here.
    fs::permissions(root_ / "bin/backend/fmcapture", fs::perms::owner_all);

    socket_ = root_ / "cups.sock";
    test::WriteBytes(root_ / "conf/cupsd.conf",
                     "Listen " + socket_.string() +
                         "\nLogLevel info\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                         "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                         "</Policy>\n");
    const std::string r = root_.string();
    test::WriteBytes(root_ / "conf/cups-files.conf",
                     "ServerRoot " + r + "/conf\nServerBin " + r + "/bin\nRequestRoot " + r +
                         "/spool\nTempDir " + r + "/spool\nCacheDir " + r + "/cache\nStateDir " +
                         r + "/state\nErrorLog " + r + "/log/error_log\nAccessLog " + r +
                         "/log/access_log\nPageLog " + r + "/log/page_log\nPrintcap " + r +
                         "/printcap\nSystemGroup root\n");
    test::WriteBytes(root_ / "conf/printers.conf",
                     std::string("<Printer ") + kQueue +
                         ">\nInfo captura\nDeviceURI fmcapture:" + (root_ / "out").string() +
                         "\nState Idle\nStateTime 0\nType 4\nAccepting Yes\nShared No\n"
                         "</Printer>\n");

    const std::string conf = (root_ / "conf/cupsd.conf").string();
    const std::string files = (root_ / "conf/cups-files.conf").string();
    const std::string output = (root_ / "log/cupsd.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const char* argv[] = {cupsd.c_str(), "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    const int err =
        posix_spawn(&pid_, cupsd.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      pid_ = -1;
      return "cannot start " + cupsd + ": " + std::strerror(err);
    }

    setenv("CUPS_SERVER", socket_.c_str(), 1);
    cupsSetServer(socket_.c_str());
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return "cupsd exited at once:\n" + Log();
      }
      if (fs::exists(socket_)) {
        if (cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, kQueue, nullptr)) {
          cupsFreeDests(1, dest);
          return "";
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "cupsd did not answer on " + socket_.string() + " within 20 s:\n" + Log();
  }

  ~LocalCups() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    cupsSetServer(nullptr);
    unsetenv("CUPS_SERVER");
  }

  const fs::path& Socket() const { return socket_; }

  // The next job the backend received; "" (and a test failure) when none
  // arrives in time.
  std::string NextJob() {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(root_ / "out")) {
        const std::string name = entry.path().filename().string();
        if (name.find(".part") == std::string::npos && seen_.insert(name).second)
          return test::ReadBytes(entry.path());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "no job reached the backend within 20 s:\n" << Log();
    return "";
  }

  // Jobs the server holds for the queue, finished ones included.
  int JobCount() {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
  }

 private:
  std::string Log() const {
    std::string log;
    for (const char* name : {"log/cupsd.out", "log/error_log"}) {
      try {
        log += test::ReadBytes(root_ / name);
      } catch (const std::exception&) {
      }
    }
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

  test::TempDir dir_;
  fs::path root_;
  fs::path socket_;
  pid_t pid_ = -1;
  std::set<std::string> seen_;
};

class CupsPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cups_ = new LocalCups;
    startFailure_ = cups_->Start();
  }
  static void TearDownTestSuite() {
    delete cups_;
    cups_ = nullptr;
  }
  void SetUp() override {
    // Not a skip: without a print server these destinations go untested.
    if (!startFailure_.empty()) FAIL() << "the test print server could not run: " << startFailure_;
  }

  static LocalCups* cups_;
  static std::string startFailure_;
};

LocalCups* CupsPrinterTest::cups_ = nullptr;
std::string CupsPrinterTest::startFailure_;

// Whatever the pdf: destination shows of a report (a row wider than the
// page too), the queue prints.
TEST_F(CupsPrinterTest, PdfJobIsTheDocumentThePdfDestinationWrites) {
  for (const std::string& report : {test::kSampleReport, test::kWideReportRow}) {
    test::TempDir dir;
    const fs::path pdf = dir.path() / "dia.pdf";
    auto file = MakePrinter("pdf:" + pdf.string());
    auto queue = MakePrinter(std::string("cups:") + kQueue);
    const int before = cups_->JobCount();
    for (Printer* printer : {file.get(), queue.get()}) {
      printer->Write(report.substr(0, 20));
      printer->Write(report.substr(20));
    }
    EXPECT_EQ(cups_->JobCount(), before) << "a job was submitted before the report was complete";
    file->EndOfJob();
    queue->EndOfJob();
    EXPECT_EQ(cups_->JobCount(), before + 1);
    const std::string job = cups_->NextJob();
    EXPECT_EQ(job.substr(0, 5), "%PDF-");
    EXPECT_TRUE(job == test::ReadBytes(pdf)) << "the spooled PDF differs from the file's";
  }
}

TEST_F(CupsPrinterTest, RawJobIsTheBytesAsSent) {
  auto queue = MakePrinter(std::string("cups-raw:") + kQueue);
  queue->Write(test::kSampleReport);
  queue->EndOfJob();
  EXPECT_EQ(cups_->NextJob(), test::kSampleReport);
  // An end of job with nothing printed sends no empty job.
  const int before = cups_->JobCount();
  queue->EndOfJob();
  EXPECT_EQ(cups_->JobCount(), before);
}

TEST_F(CupsPrinterTest, NoQueueOrNoServerIsAPrinterNotThereShownByTheTrap) {
  struct Case {
    const char* name;
    std::string destination;
    std::string server;  // "" for the test server
  } cases[] = {
      {"missing queue", "cups:NaoExiste", ""},
      {"dead server", std::string("cups:") + kQueue, (cups_->Socket().parent_path() / "no.sock")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.server.empty()) cupsSetServer(c.server.c_str());
    auto printer = MakePrinter(c.destination);
    printer->Write(test::kSampleReport);
    try {
      printer->EndOfJob();
      ADD_FAILURE() << "the job went to no printer without an error";
    } catch (const DosError& e) {
      EXPECT_EQ(e.number, dos::kPrinterTimeout) << e.what();
    }

    // As the closing ends its report: through the error trap, which shows
    // the printer as disconnected; ESC leaves for the menu.
    test::TestRun t;
    Platform platform = t.platform.With(*printer);
    fm::Run run(platform);
    SetStatus(run, "Imprimindo...");
    t.console.Wait(1).Key(FakeConsole::kEsc);
    EXPECT_THROW(Guard(run, [&] { run.platform.printer.EndOfJob(); }), HandOff);
    ASSERT_FALSE(t.console.snapshots.empty());
    const std::string message = "Impressora desconectada. Verifique. Tecle algo...";
    EXPECT_EQ(t.console.snapshots.back().RowText(
                  kStatusRow, kStatusColumn, kStatusColumn + static_cast<int>(message.size()) - 1),
              message);
    cupsSetServer(cups_->Socket().c_str());
  }
}

TEST_F(CupsPrinterTest, TheRetryAfterAFailedSubmissionPrintsTheReportOnce) {
  auto queue = MakePrinter(std::string("cups-raw:") + kQueue);
  queue->Write(test::kSampleReport);
  cupsSetServer((cups_->Socket().parent_path() / "no.sock").c_str());
  EXPECT_THROW(queue->EndOfJob(), DosError);
  cupsSetServer(cups_->Socket().c_str());
  const int before = cups_->JobCount();
  queue->EndOfJob();
  EXPECT_EQ(cups_->JobCount(), before + 1);
  EXPECT_EQ(cups_->NextJob(), test::kSampleReport);
}

}  // namespace
}  // namespace fm::posix
