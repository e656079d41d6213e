// fmdemo DIR [--date dd/mm/yy] [--month-end | --year-end] [--seed N]
// Makes a fresh demo pharmacy in DIR (data files) with DIR/raiz/FRENTE as
// the front end's folder.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "demo.h"

namespace fm::demo {

void WriteDataFile(const DemoOptions& options, const std::string& name, const std::string& bytes) {
  std::ofstream out(options.dataDir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fmdemo: cannot write %s\n", name.c_str());
    std::exit(1);
  }
}

}  // namespace fm::demo

int main(int argc, char** argv) {
  using namespace fm::demo;
  DemoOptions options;
  const char* dir = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--date" && i + 1 < argc) {
      options.movementDate = argv[++i];
    } else if (a == "--month-end") {
      options.movementDate = "31/03/26";
    } else if (a == "--year-end") {
      options.movementDate = "31/12/26";
    } else if (a == "--seed" && i + 1 < argc) {
      options.seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!a.empty() && a[0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      std::fprintf(stderr,
                   "usage: fmdemo DIR [--date dd/mm/yy | --month-end | --year-end] [--seed N]\n");
      return 2;
    }
  }
  if (dir == nullptr) {
    std::fprintf(stderr,
                 "usage: fmdemo DIR [--date dd/mm/yy | --month-end | --year-end] [--seed N]\n");
    return 2;
  }
  options.dataDir = dir;
  options.driveRoot = options.dataDir / "raiz";
  std::filesystem::create_directories(options.driveRoot / "FRENTE");
  std::mt19937 rng(options.seed);
  WriteParameters(options, rng);
  WriteFrontEndQueue(options, rng);
  WriteProducts(options, rng);
  WriteReceivables(options, rng);
  WriteMovement(options, rng);
  WriteCustomers(options, rng);
  return 0;
}
