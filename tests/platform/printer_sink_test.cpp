#include "platform/posix/printer_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "errors/error_trap.h"
#include "fixtures/test_run.h"
#include "hand_off.h"
#include "platform/dos_error.h"
#include "ui/screen.h"

namespace fm::posix {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ErrorOf;

class PrinterSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/fm-printer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(PrinterSinkTest, AppendsToAFile) {
  const std::string path = Path("PRN.TXT");
  std::ofstream(path) << "earlier\n";
  {
    PrinterSink sink(path);
    sink.Write("one\x0F");
    sink.EndOfJob();
    sink.Write("two\x12\n");  // reopened after the end of the job, still appended
  }
  EXPECT_EQ(Contents(path), "earlier\none\x0Ftwo\x12\n");
}

TEST_F(PrinterSinkTest, PipesIntoACommand) {
  const std::string path = Path("out");
  PrinterSink sink("|cat > " + path);
  std::string big(200'000, 'x');  // more than a pipe holds
  sink.Write("head ");
  sink.Write(big);
  sink.EndOfJob();  // waits for the command
  EXPECT_EQ(Contents(path), "head " + big);
}

TEST_F(PrinterSinkTest, AnUnopenablePrinterIsDisconnected) {
  PrinterSink sink(Path("missing/dir/lp0"));
  EXPECT_EQ(ErrorOf([&] { sink.Write("x"); }), dos::kPrinterTimeout);
}

TEST_F(PrinterSinkTest, AMissingDeviceIsAPrinterNotConnectedNeverAFile) {
  const std::string name = "fm-teste-lp-" + std::to_string(getpid());
  const fs::path device = fs::path("/dev") / name;
  struct Case {
    std::string path;
    bool device;
  } cases[] = {
      {device.string(), true},
      {(dir_ / ".." / ".." / "dev" / name).string(), true},  // the same place, from elsewhere
      {Path("nova.prn"), false},                             // a file elsewhere is made, as always
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDevicePath(c.path), c.device) << c.path;
    PrinterSink sink(c.path);
    EXPECT_EQ(ErrorOf([&] { sink.Write("x"); }), c.device ? dos::kPrinterTimeout : 0) << c.path;
    sink.EndOfJob();
    EXPECT_EQ(fs::exists(c.path), !c.device) << c.path;
    if (c.device) fs::remove(device);  // what a failure left behind
  }
  EXPECT_EQ(Contents(Path("nova.prn")), "x");

  // As the closing prints: the error trap shows the printer as disconnected;
  // a key tries again (still nothing there), ESC leaves for the menu.
  test::TestRun t;
  PrinterSink sink(device.string());
  Platform platform{t.console, sink, t.files, t.archive, t.shell, t.launcher, t.random, t.journal};
  fm::Run run(platform);
  SetStatus(run, "Imprimindo...");
  t.console.Wait(1).Key("x").Wait(1).Key(FakeConsole::kEsc);
  EXPECT_THROW(Guard(run, [&] { run.platform.printer.Write("RELACAO\r\n"); }), HandOff);
  const std::string message = "Impressora desconectada. Verifique. Tecle algo...";
  int shown = 0;
  for (const auto& screen : t.console.snapshots) {
    shown += screen.RowText(kStatusRow, kStatusColumn,
                            kStatusColumn + static_cast<int>(message.size()) - 1) == message;
  }
  EXPECT_EQ(shown, 2);
  EXPECT_FALSE(fs::exists(device));
  fs::remove(device);
}

TEST_F(PrinterSinkTest, OutOfPaperIs27) {
  PrinterSink sink("/dev/full");  // a character device that is always full
  EXPECT_EQ(ErrorOf([&] { sink.Write("x"); }), dos::kOutOfPaper);
}

TEST_F(PrinterSinkTest, ACommandThatExitsGivesAFaultNotACrash) {
  PrinterSink sink("|exit 0", 2s);
  std::string big(1'000'000, 'x');  // cannot all fit in the pipe before the command is gone
  EXPECT_EQ(ErrorOf([&] { sink.Write(big); }), dos::kPrinterFault);
  // The retry starts the command again and fails the same way.
  EXPECT_EQ(ErrorOf([&] { sink.Write(big); }), dos::kPrinterFault);
}

TEST_F(PrinterSinkTest, RetryAfterTimeOutNeitherLosesNorDoubles) {
  const std::string path = Path("out");
  // The command reads nothing for a while: the pipe fills and the write
  // times out with part of its bytes delivered.
  PrinterSink sink("|sleep 1; cat > " + path, 100ms);
  std::string report;
  for (int i = 0; report.size() < 300'000; ++i) report += "line " + std::to_string(i) + "\r\n";

  int failures = 0;
  for (;;) {
    const int error = ErrorOf([&] { sink.Write(report); });
    if (error == 0) break;
    ASSERT_EQ(error, dos::kPrinterTimeout);
    ASSERT_LT(++failures, 100);
    if (failures == 1) {
      EXPECT_GT(sink.DeliveredOfFailedWrite(), 0u);
      EXPECT_LT(sink.DeliveredOfFailedWrite(), report.size());
    }
  }
  EXPECT_GE(failures, 1);
  EXPECT_EQ(sink.DeliveredOfFailedWrite(), 0u);
  sink.Write("end");
  sink.EndOfJob();
  EXPECT_EQ(Contents(path), report + "end");
}

TEST_F(PrinterSinkTest, OtherBytesAfterAFailureAreWrittenWhole) {
  const std::string path = Path("out");
  PrinterSink sink("|sleep 1; cat > " + path, 100ms);
  const std::string big(100'000, 'a');
  ASSERT_EQ(ErrorOf([&] { sink.Write(big); }), dos::kPrinterTimeout);
  const std::size_t delivered = sink.DeliveredOfFailedWrite();
  // The caller gives up on that line and prints something else, retrying
  // until the printer takes it.
  const std::string other(50, 'b');
  for (int tries = 0; ErrorOf([&] { sink.Write(other); }) != 0; ++tries) ASSERT_LT(tries, 100);
  sink.EndOfJob();
  EXPECT_EQ(Contents(path), std::string(delivered, 'a') + std::string(50, 'b'));
}

}  // namespace
}  // namespace fm::posix
