#include "platform/posix/printer_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

PrinterDestination Device(const std::string& path) {
  return {PrinterKind::Path, path};
}
PrinterDestination Command(const std::string& line) {
  return {PrinterKind::Command, line};
}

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
    PrinterSink sink(Device(path));
    sink.Write("one\x0F");
    sink.EndOfJob();
    sink.Write("two\x12\n");  // reopened after the end of the job, still appended
  }
  EXPECT_EQ(Contents(path), "earlier\none\x0Ftwo\x12\n");
}

TEST_F(PrinterSinkTest, PipesIntoACommand) {
  const std::string path = Path("out");
  PrinterSink sink(Command("cat > " + path));
  std::string big(200'000, 'x');  // more than a pipe holds
  sink.Write("head ");
  sink.Write(big);
  sink.EndOfJob();  // waits for the command
  EXPECT_EQ(Contents(path), "head " + big);
}

TEST_F(PrinterSinkTest, AnUnopenablePrinterIsDisconnected) {
  PrinterSink sink(Device(Path("missing/dir/lp0")));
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
    PrinterSink sink(Device(c.path));
    EXPECT_EQ(ErrorOf([&] { sink.Write("x"); }), c.device ? dos::kPrinterTimeout : 0) << c.path;
    sink.EndOfJob();
    EXPECT_EQ(fs::exists(c.path), !c.device) << c.path;
    if (c.device) fs::remove(device);  // what a failure left behind
  }
  EXPECT_EQ(Contents(Path("nova.prn")), "x");

  // As the closing prints: the error trap shows the printer as disconnected;
  // a key tries again (still nothing there), ESC leaves for the menu.
  test::TestRun t;
  PrinterSink sink(Device(device.string()));
  Platform platform = t.platform.With(sink);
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
  PrinterSink sink(Device("/dev/full"));  // a character device that is always full
  EXPECT_EQ(ErrorOf([&] { sink.Write("x"); }), dos::kOutOfPaper);
}

TEST_F(PrinterSinkTest, ACommandThatExitsGivesAFaultNotACrash) {
  PrinterSink sink(Command("exit 0"), 2s);
  std::string big(1'000'000, 'x');  // cannot all fit in the pipe before the command is gone
  EXPECT_EQ(ErrorOf([&] { sink.Write(big); }), dos::kPrinterFault);
  // The retry starts the command again and fails the same way.
  EXPECT_EQ(ErrorOf([&] { sink.Write(big); }), dos::kPrinterFault);
}

// The DosError `op` throws: its number (0 for none) and its message.
struct Failure {
  int number = 0;
  std::string message;
};
Failure FailureOf(const std::function<void()>& op) {
  try {
    op();
  } catch (const DosError& e) {
    return {e.number, e.what()};
  }
  return {};
}

// A spooler that refuses its first job as lp does for a queue that is not
// there, and takes every later one; each run keeps what it read in job.N.
std::string Spooler(const fs::path& dir) {
  const fs::path script = dir / "spooler";
  std::ofstream(script) << "n=$(cat " << dir / "count"
                        << " 2>/dev/null || echo 0)\n"
                        << "n=$((n + 1)); echo $n > " << dir / "count"
                        << "\n"
                        << "cat > " << dir / "job."
                        << "$n\n"
                        << "if [ $n -eq 1 ]; then\n"
                        << "  echo 'lp: The printer or class does not exist.' >&2; exit 1\n"
                        << "fi\n"
                        << "echo 'request id is Caixa-7 (1 file(s))'\n";
  return "sh " + script.string();
}

TEST_F(PrinterSinkTest, ACommandThatFailsHasFailedTheJobAndTheRetryRunsItWithTheWholeJob) {
  std::vector<std::string> said;
  PrinterSink sink(Command(Spooler(dir_)), PrinterSink::kDefaultTimeLimit,
                   [&said](const std::string& text) { said.push_back(text); });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  sink.Write("RELACAO\r\n");
  sink.Write("MOV. DIARIO\r\n\f");
  const Failure failure = FailureOf([&] { sink.EndOfJob(); });
  EXPECT_EQ(ErrorOf([&] { sink.EndOfJob(); }), 0);
  // Nothing the command said went to the terminal.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(failure.number, dos::kPrinterFault);
  EXPECT_NE(failure.message.find("exited with status 1: lp: The printer or class does not exist."),
            std::string::npos)
      << failure.message;
  EXPECT_EQ(Contents(Path("job.1")), "RELACAO\r\nMOV. DIARIO\r\n\f");
  EXPECT_EQ(Contents(Path("job.2")), "RELACAO\r\nMOV. DIARIO\r\n\f");
  EXPECT_EQ(said, std::vector<std::string>{"request id is Caixa-7 (1 file(s))"});
  // The next job is the next report alone.
  sink.Write("INVENTARIO\r\n\f");
  sink.EndOfJob();
  EXPECT_EQ(Contents(Path("job.3")), "INVENTARIO\r\n\f");
}

TEST_F(PrinterSinkTest, AnExitStatusOtherThanZeroIsAPrinterFault) {
  struct Case {
    const char* command;
    const char* says;
  } cases[] = {
      {"cat > /dev/null; exit 3", "exited with status 3"},
      {"cat > /dev/null; kill -9 $$", "was ended by signal 9"},
      {"cat > /dev/null; fm-no-such-spooler", "exited with status 127: "},
      {"cat > /dev/null; fm-no-such-spooler", "fm-no-such-spooler: not found"},
  };
  for (const auto& c : cases) {
    PrinterSink sink(Command(c.command));
    sink.Write("RELACAO\r\n\f");
    const Failure failure = FailureOf([&] { sink.EndOfJob(); });
    EXPECT_EQ(failure.number, dos::kPrinterFault) << c.command;
    EXPECT_NE(failure.message.find(c.says), std::string::npos)
        << c.command << ": " << failure.message;
  }
}

// What a command writes reaches the handler as one line of program text.
TEST_F(PrinterSinkTest, WhatACommandSaysIsOneLine) {
  struct Case {
    const char* output;  // printf's format
    std::vector<std::string> said;
  } cases[] = {
      {"request id is Caixa-7 (1 file(s))\\n", {"request id is Caixa-7 (1 file(s))"}},
      {"", {}},
      {"\\n  \\n", {}},
      {"a\\n\\n  b \\t c  \\r\\nd", {"a / b c / d"}},
      {"fila n\\303\\243o aceita\\n", {"fila n\xc6o aceita"}},  // UTF-8 in, code page 850 out
  };
  for (const auto& c : cases) {
    std::vector<std::string> said;
    PrinterSink sink(Command(std::string("cat > /dev/null; printf '") + c.output + "' >&2"),
                     PrinterSink::kDefaultTimeLimit,
                     [&said](const std::string& text) { said.push_back(text); });
    sink.Write("x");
    sink.EndOfJob();
    EXPECT_EQ(said, c.said) << c.output;
  }
  // A long answer is cut.
  std::vector<std::string> said;
  PrinterSink sink(Command("cat > /dev/null; yes 'linha' | head -n 2000"),
                   PrinterSink::kDefaultTimeLimit,
                   [&said](const std::string& text) { said.push_back(text); });
  sink.Write("x");
  sink.EndOfJob();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_LT(said[0].size(), 2100u);
  EXPECT_TRUE(said[0].ends_with(" ...")) << said[0];
}

// A command that stops reading in the middle of the job has printed none of
// it: the retry gives the command started again the job from its first byte.
TEST_F(PrinterSinkTest, ACommandGoneMidJobIsGivenTheWholeJobAgain) {
  const std::string first = Path("first"), out = Path("out");
  PrinterSink sink(Command("if [ -e " + first + " ]; then cat > " + out + "; else touch " + first +
                           "; head -c 10 > /dev/null; exit 1; fi"),
                   2s);
  std::string head(1000, 'h'), report;
  for (int i = 0; report.size() < 300'000; ++i) report += "line " + std::to_string(i) + "\r\n";
  sink.Write(head);
  const Failure failure = FailureOf([&] { sink.Write(report); });
  EXPECT_EQ(failure.number, dos::kPrinterFault);
  EXPECT_NE(failure.message.find("exited with status 1"), std::string::npos) << failure.message;
  sink.Write(report);
  sink.Write("end");
  sink.EndOfJob();
  EXPECT_EQ(Contents(out), head + report + "end");
}

TEST_F(PrinterSinkTest, RetryAfterTimeOutNeitherLosesNorDoubles) {
  const std::string path = Path("out");
  // The command reads nothing for a while: the pipe fills and the write
  // times out with part of its bytes delivered.
  PrinterSink sink(Command("sleep 1; cat > " + path), 100ms);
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
  PrinterSink sink(Command("sleep 1; cat > " + path), 100ms);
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
