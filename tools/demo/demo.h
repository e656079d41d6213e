// The demo pharmacy generator: writes a believable small data directory so a
// newcomer can watch a closing, and the end-to-end tests can run one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace fm::demo {

struct DemoOptions {
  std::filesystem::path dataDir;          // the pharmacy's data directory
  std::filesystem::path driveRoot;        // holds FRENTE
  std::string movementDate = "15/03/26";  // the day the closing will close
  std::uint32_t seed = 1;
};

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

}  // namespace fm::demo
