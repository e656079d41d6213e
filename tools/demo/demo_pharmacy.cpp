/*
 * Writes a whole demo pharmacy to disk and supplies the pieces its writers share: count presets by
 * size name, the encoding of 16-bit number entries and the routine that stores a finished file.
 * The directories are created before the first writer runs, because WriteDataFile opens files but
 * creates no folders. A file that cannot be opened ends the process with status 1, so the writers
 * carry no error path of their own.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "demo.h"
#include "files/product_files.h"

namespace fm::demo {

// The small shop is whatever the member defaults of DemoCounts say, so a changed default changes
// this size too.
DemoCounts SmallCounts() {
  return {};
}

DemoCounts MiddleCounts() {
  DemoCounts c;
  c.products = 12000;
  c.walkInEntries = 100000;
  c.walkInMovements = 6000;
  c.agreements = 400;
  c.agreementEntries = 80;
  c.dayMovements = 6000;
  c.salespersons = 20;
  return c;
}

DemoCounts LargeCounts() {
  DemoCounts c;
  c.products = 50000;
  c.walkInEntries = 500000;
  c.walkInMovements = 32767;
  c.agreements = 2000;
  c.agreementEntries = 200;
  c.dayMovements = 32767;
  c.salespersons = 50;
  return c;
}

// The match is exact and case-sensitive; other names give nullopt for the caller to handle.
std::optional<DemoCounts> CountsForSize(const std::string& size) {
  if (size == "small") return SmallCounts();
  if (size == "middle") return MiddleCounts();
  if (size == "large") return LargeCounts();
  return std::nullopt;
}

std::string EntryBytes(const std::vector<std::int16_t>& entries) {
  std::string bytes;
  for (std::int16_t v : entries) {
    auto e = NumberEntry{v}.Encode();
    bytes.append(reinterpret_cast<const char*>(e.data()), e.size());
  }
  return bytes;
}

void WriteDataFile(const DemoOptions& options, const std::string& name, const std::string& bytes) {
  std::ofstream out(options.dataDir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fmdemo: cannot write %s\n", name.c_str());
    std::exit(1);
  }
}

void WriteDemoPharmacy(const DemoOptions& options) {
  std::filesystem::create_directories(options.dataDir);
  std::filesystem::create_directories(options.driveRoot / "FRENTE");
  // One generator through every family, in this order: the same seed gives
  // the same files.
  std::mt19937 rng(options.seed);
  WriteParameters(options, rng);
  WriteFrontEndQueue(options, rng);
  WriteProducts(options, rng);
  WriteReceivables(options, rng);
  WriteMovement(options, rng);
  WriteCustomers(options, rng);
}

}  // namespace fm::demo
