#include <array>

#include "demo.h"
#include "files/param_record.h"
#include "run.h"

namespace fm::demo {

void WriteParameters(const DemoOptions& options, std::mt19937& rng) {
  std::array<std::uint8_t, ParamRecord::kLength> raw{};
  // The bytes the closing does not interpret hold the other programs' data.
  for (auto& b : raw) b = static_cast<std::uint8_t>(' ' + rng() % 64);
  ParamRecord r = ParamRecord::Decode(raw);
  r.StoredShopName = *ScrambleShopName("DROGARIA SAO BENEDITO", kShopNameOffset);
  r.MovementDate = options.movementDate;
  r.ForeColor = 15;  // bright white
  r.BackColor = 1;   // on blue
  r.FieldColor = 3;  // fields on cyan
  r.DecimalsFlag = 'X';
  r.AmountDivisor = 1;
  r.StockValueFactor = {1.0, 1.0, 1.1, 1.2, 0.9, 1.0, 1.0, 1.0, 1.0, 1.0};
  auto bytes = r.Encode();
  WriteDataFile(options, "FMPARAM.ARQ", std::string(bytes.begin(), bytes.end()));
  // The menu's lock file and the day's cash drawer file, as the suite leaves
  // them when the closing starts.
  WriteDataFile(options, "FMLOCK.ARQ", "");
  WriteDataFile(options, "FMCAIXA.ARQ", std::string(12, '\0'));
}

}  // namespace fm::demo
