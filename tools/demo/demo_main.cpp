// fmdemo: makes a fresh demo pharmacy in DIR (data files) with DIR/raiz/FRENTE
// as the front end's folder. The usage is below; man/fmdemo.1 says the same.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "demo.h"
#include "demo_directory.h"

namespace {

// The usage lines are the SYNOPSIS of man/fmdemo.1, form for form.
constexpr const char* kUsage =
    "usage: fmdemo DIR [--date dd/mm/yy | --month-end | --year-end] [--seed N]\n"
    "              [--size small|middle|large] [--fresh]\n"
    "       fmdemo --version\n"
    "       fmdemo --help\n";

// Kept apart from kUsage so that a wrong argument prints only the short usage, while --help prints
// both.
constexpr const char* kHelp =
    "\n"
    "Writes a demo pharmacy's data files into DIR, with DIR/raiz/FRENTE as the\n"
    "front end's folder, for trying fmencmov on. DIR must be new, empty or made\n"
    "by fmdemo before (it holds the file .fmencmov-demo); any other is refused\n"
    "and left as it is. In a DIR fmdemo made, files of the same names are\n"
    "overwritten.\n"
    "\n"
    "  --date dd/mm/yy  the movement date (default 15/03/26)\n"
    "  --month-end      the last day of a month: the closing's monthly maintenance\n"
    "  --year-end       the last day of a year\n"
    "  --seed N         another seed for the generated figures (default 1)\n"
    "  --size S         small (the default, 2000 products), middle or large\n"
    "  --fresh          empty DIR first (only one fmdemo made): start the demo over\n"
    "\n"
    "Exit status: 0 done, 1 DIR refused or a file cannot be written, 2 wrong\n"
    "arguments.\n";

// Returns the exit status for wrong arguments, so that main can report and leave in one statement.
int Usage(const std::string& why) {
  std::fprintf(stderr, "fmdemo: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Nine digits at most keep the value at or below 999999999, which fits the 32-bit seed without
// loss. Signs and blanks are refused here because strtoul would accept them.
bool AllDigits(const std::string& text) {
  return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == text.npos;
}

}  // namespace

// Reads all the arguments before touching the disk, so a wrong one leaves DIR unchanged. Then it
// checks the directory, prepares it and writes the demo.
int main(int argc, char** argv) {
  using namespace fm::demo;
  const std::string first = argc > 1 ? argv[1] : "";
  // Only taken when it is the sole argument; together with others it reaches the loop below and is
  // refused.
  if (argc == 2 && (first == "--help" || first == "-h")) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && first == "--version") {
    std::printf("fmdemo %s\n", FM_VERSION);
    return 0;
  }
  DemoOptions options;
  const char* dir = nullptr;
  bool fresh = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--date" || a == "--seed" || a == "--size";
    // Checked before any branch steps i forward, so that argv[++i] cannot run past the last
    // argument.
    if (takesValue && i + 1 == argc) return Usage(a + " takes a value");
    if (a == "--date") {
      // The three date options set the same field, so the last one on the command line holds.
      options.movementDate = argv[++i];
    } else if (a == "--month-end") {
      options.movementDate = "31/03/26";
    } else if (a == "--year-end") {
      options.movementDate = "31/12/26";
    } else if (a == "--seed") {
      const std::string seed = argv[++i];
      if (!AllDigits(seed)) return Usage("--seed takes a whole number, not " + seed);
      options.seed = static_cast<std::uint32_t>(std::strtoul(seed.c_str(), nullptr, 10));
    } else if (a == "--size") {
      auto counts = CountsForSize(argv[++i]);
      if (!counts) return Usage("--size takes small, middle or large");
      options.counts = *counts;
    } else if (a == "--fresh") {
      fresh = true;
    } else if (a == "--help" || a == "-h" || a == "--version") {
      return Usage(a + " takes no other argument");
    } else if (a.starts_with("-")) {
      // Tested after the known options, so whatever else starts with a dash is refused, even as a
      // directory name; such a directory can be given as ./-name.
      return Usage("unknown option " + a);
    } else if (a.empty() || dir != nullptr) {
      return Usage("give one DIR");
    } else {
      dir = argv[i];
    }
  }
  if (dir == nullptr) return Usage("give the directory to write the demo into");
  options.dataDir = dir;
  // The front end's folder lies inside DIR, so --fresh empties it together with the data files.
  options.driveRoot = options.dataDir / "raiz";
  // A shop's data directory is never written over: refused before anything
  // in it changes.
  if (const std::string why = NotADemoDirectory(options.dataDir); !why.empty()) {
    std::fprintf(stderr, "fmdemo: %s %s; nothing was changed. Give a new or empty directory.\n",
                 dir, why.c_str());
    return 1;
  }
  try {
    // Comes before the writing: with --fresh it would otherwise delete the new files. It also
    // leaves the mark first, so a DIR whose writing broke off halfway is still accepted on the
    // next run.
    PrepareDemoDirectory(options.dataDir, fresh);
    WriteDemoPharmacy(options);
  } catch (const std::exception& e) {
    // A directory that cannot be made; a file that cannot be written exits
    // with the same status where it is written.
    std::fprintf(stderr, "fmdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
