/*
 * Builds a closing run over real files in a temporary directory, with fakes standing in for
 * console, printer, shell, launcher and random numbers. The constructor makes the folders, joins
 * fakes and file layers into one Platform and hands that to the run, so it relies on the declared
 * order of the members. Tests then place files by names relative to the data directory, start the
 * run and compare snapshots of the whole tree.
 */
#include "support/test_run.h"

#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "closing/closing_sequence.h"

namespace fm::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "fmtest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the path can be taken from pattern
  // only after the call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

TestRun::TestRun()
    : dataDir(temp.path() / "dados"),
      driveRoot(temp.path() / "raiz"),
      hostFiles((std::filesystem::create_directories(temp.path() / "dados"),
                 std::filesystem::create_directories(temp.path() / "raiz" / "FRENTE"), dataDir),
                driveRoot),
      files(hostFiles),
      archive(dataDir),
      platform{console, printer, files, archive, shell, launcher, random},
      run(platform) {
  run.shared = SharedInts{0, 1, 0};
}

Bytes TestRun::ReadFile(const std::string& name) const {
  std::ifstream in(dataDir / name, std::ios::binary);
  if (!in) throw std::runtime_error("no file " + name);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void TestRun::WriteFile(const std::string& name, const Bytes& bytes) const {
  std::filesystem::create_directories((dataDir / name).parent_path());
  std::ofstream out(dataDir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool TestRun::FileExists(const std::string& name) const {
  return std::filesystem::exists(dataDir / name);
}

std::vector<std::pair<std::string, Bytes>> TestRun::Snapshot() const {
  std::vector<std::pair<std::string, Bytes>> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all.emplace_back(std::filesystem::relative(entry.path(), temp.path()).string(),
                     Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  // Directory iteration has no fixed order; sorting lets two snapshots be compared with ==.
  std::sort(all.begin(), all.end());
  return all;
}

void TestRun::UseClosingScreen() {
  run.ForeColor = 15;
  run.BackColor = 1;
  run.FieldColor = 3;
  run.FrameTitle = " ENCERRAR MOVIMENTO ";
}

std::string TestRun::RunToHandOff() {
  // Counted first, so that a program started by an earlier call is not returned as this one's.
  std::size_t before = launcher.started.size();
  RunAndHandOff(run);
  if (launcher.started.size() == before) return "";
  return launcher.started.back().program;
}

}  // namespace fm::test
