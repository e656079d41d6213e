// The demo pharmacy generator: writes a believable data directory so a
// newcomer can watch a closing, the end-to-end tests can run one, and the
// closing benchmark can time one at the size of a large shop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fm::demo {

// How many records each family of files gets. A count of 0 where the note
// says "drawn" keeps the small shop's random counts, so that the small class
// writes the same files as it always did for the same seed.
struct DemoCounts {
  int products = 2000;       // FMPROD.ARQ; the index and list files name those up to 32767
  int walkInEntries = 300;   // FMCRAVUL.ARQ
  int walkInMovements = 24;  // FMVPRAVU.AMV
  int agreements = 20;       // FMCONV.ARQ, each with its entry file
  int agreementEntries = 0;  // in each agreement's .ARQ; 0: drawn below 40
  int dayMovements = 0;      // in each of the day's movement files; 0: drawn per file
  int salespersons = 5;      // FMVENDED.ARQ, each with its month file
};

// The size classes: the demo as it is, a shop in between, and a large one.
DemoCounts SmallCounts();
DemoCounts MiddleCounts();
DemoCounts LargeCounts();
// "small", "middle" or "large"; nothing for any other name.
std::optional<DemoCounts> CountsForSize(const std::string& size);

struct DemoOptions {
  std::filesystem::path dataDir;          // the pharmacy's data directory
  std::filesystem::path driveRoot;        // holds FRENTE
  std::string movementDate = "15/03/26";  // the day the closing will close
  std::uint32_t seed = 1;
  DemoCounts counts;
};

// Writes every family of files into `options.dataDir` (created when missing)
// and the front end's folder under `options.driveRoot`.
void WriteDemoPharmacy(const DemoOptions& options);

// Each writer makes one family of files.
void WriteParameters(const DemoOptions& options, std::mt19937& rng);
void WriteFrontEndQueue(const DemoOptions& options, std::mt19937& rng);
void WriteProducts(const DemoOptions& options, std::mt19937& rng);
// FMCRAVUL.ARQ, FMVPRAVU.AMV, FMCONV.ARQ and the agreements' entry files.
void WriteReceivables(const DemoOptions& options, std::mt19937& rng);
// The day's eight movement files, the month and year totals of FMESTAT.ARQ up
// to the day before, and FMPARFIN.ARQ as the previous closing left it.
void WriteMovement(const DemoOptions& options, std::mt19937& rng);
void WriteCustomers(const DemoOptions& options, std::mt19937& rng);

// Writes `bytes` as the whole file `name` of the data directory.
void WriteDataFile(const DemoOptions& options, const std::string& name, const std::string& bytes);
// The bytes of a file of 2-byte entries (an index or a list).
std::string EntryBytes(const std::vector<std::int16_t>& entries);

}  // namespace fm::demo
