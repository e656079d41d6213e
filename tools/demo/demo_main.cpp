// fmdemo DIR [--date dd/mm/yy] [--month-end | --year-end] [--seed N]
//            [--size small|middle|large]
// Makes a fresh demo pharmacy in DIR (data files) with DIR/raiz/FRENTE as
// the front end's folder.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "demo.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: fmdemo DIR [--date dd/mm/yy | --month-end | --year-end] [--seed N]\n"
               "              [--size small|middle|large]\n");
  return 2;
}

}  // namespace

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
    } else if (a == "--size" && i + 1 < argc) {
      auto counts = CountsForSize(argv[++i]);
      if (!counts) return Usage();
      options.counts = *counts;
    } else if (!a.empty() && a[0] != '-' && dir == nullptr) {
      dir = argv[i];
    } else {
      return Usage();
    }
  }
  if (dir == nullptr) return Usage();
  options.dataDir = dir;
  options.driveRoot = options.dataDir / "raiz";
  WriteDemoPharmacy(options);
  return 0;
}
