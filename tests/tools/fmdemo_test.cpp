// fmdemo and the directory it is given: it writes only into a new or empty
// directory or one it made itself, and refuses any other, a shop's data
// directory above all, in one line with nothing in it changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fixtures/command.h"
#include "fixtures/test_run.h"

namespace fm {
namespace {

namespace fs = std::filesystem;

// Every entry under `dir` with the bytes of each file.
std::map<std::string, std::string> State(const fs::path& dir) {
  std::map<std::string, std::string> state;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    state[entry.path().string()] = entry.is_regular_file() ? test::ReadBytes(entry.path()) : "/";
  return state;
}

class FmdemoTest : public ::testing::Test {
 protected:
  test::CommandResult Fmdemo(const fs::path& dir, const std::string& options = "") {
    return test::RunCommand(std::string(FM_PROGRAM_DIR) + "/fmdemo " + test::Quoted(dir) + " " +
                            options + " 2>&1");
  }
  test::TempDir temp;
};

TEST_F(FmdemoTest, RefusesADirectoryItDidNotMakeAndChangesNothingThere) {
  const fs::path shop = temp.path() / "farmacia", hidden = temp.path() / "oculto",
                 file = temp.path() / "notas.txt";
  fs::create_directories(shop);
  test::WriteBytes(shop / "FMPARAM.ARQ", "the parameters of a real pharmacy");
  test::WriteBytes(shop / "FMCRAVUL.ARQ", "its receivables");
  fs::create_directories(hidden);
  test::WriteBytes(hidden / ".profile", "export LANG=C.UTF-8");
  test::WriteBytes(file, "notes");
  struct Case {
    fs::path dir;
    const char* why;
  } cases[] = {
      {shop, "is not empty and was not made by fmdemo"},
      {hidden, "is not empty and was not made by fmdemo"},
      {file, "exists and is not a directory"},
  };
  for (const auto& c : cases) {
    for (const char* options : {"", "--fresh"}) {
      const auto before = State(temp.path());
      const auto result = Fmdemo(c.dir, options);
      EXPECT_EQ(result.status, 1) << c.dir << " " << options << ": " << result.out;
      EXPECT_EQ(result.out, "fmdemo: " + c.dir.string() + " " + c.why +
                                "; nothing was changed. Give a new or empty directory.\n");
      EXPECT_EQ(State(temp.path()), before) << c.dir << " " << options;
    }
  }
}

TEST_F(FmdemoTest, WritesANewOrEmptyDirectoryAndOneItMadeAgain) {
  const fs::path fresh = temp.path() / "nova" / "farmacia", empty = temp.path() / "vazia";
  fs::create_directories(empty);
  for (const fs::path& dir : {fresh, empty}) {
    const auto result = Fmdemo(dir);
    EXPECT_EQ(result.status, 0) << dir << ": " << result.out;
    EXPECT_TRUE(fs::exists(dir / ".fmencmov-demo")) << dir;
    EXPECT_TRUE(fs::exists(dir / "FMPARAM.ARQ")) << dir;
    EXPECT_TRUE(fs::is_directory(dir / "raiz" / "FRENTE")) << dir;
  }

  // Made by fmdemo: written again; what a closing left stays, unless the
  // demo starts over.
  const std::string parameters = test::ReadBytes(empty / "FMPARAM.ARQ");
  test::WriteBytes(empty / "FMPARAM.ARQ", "changed by a closing");
  fs::create_directories(empty / "RELAT");
  test::WriteBytes(empty / "RELAT" / "1260315.PRN", "kept printout");
  ASSERT_EQ(Fmdemo(empty).status, 0);
  EXPECT_EQ(test::ReadBytes(empty / "FMPARAM.ARQ"), parameters);
  EXPECT_TRUE(fs::exists(empty / "RELAT" / "1260315.PRN"));
  ASSERT_EQ(Fmdemo(empty, "--fresh").status, 0);
  EXPECT_FALSE(fs::exists(empty / "RELAT"));
  EXPECT_EQ(test::ReadBytes(empty / "FMPARAM.ARQ"), parameters);
  EXPECT_TRUE(fs::exists(empty / ".fmencmov-demo"));
}

}  // namespace
}  // namespace fm
