// The sales front end's quote files: the day's finished quotes in VENDA1.TXT
// and, in VENDA2.TXT, a couple still pending among finished ones, so that the
// closing asks whether to gather them.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "closing/frontend_queue.h"
#include "demo.h"

namespace fm::demo {

namespace {

// One 44-byte quote: the front end's own text, the done mark, the counter
// number it came from.
std::string QuoteRecord(int number, const std::string& date, int cents, bool done, int counter) {
  char text[64];
  std::snprintf(text, sizeof text, "ORC%06d %s CX%02d R$%9d,%02d", number, date.c_str(), counter,
                cents / 100, cents % 100);
  std::string record(text);
  record.resize(SaleQueueRecord::kDoneMarkAt, ' ');
  record += done ? 'X' : ' ';
  char tail[8];
  std::snprintf(tail, sizeof tail, "%03d", counter % 1000);
  record += tail;
  return record;
}

void WriteFrontEndFile(const DemoOptions& options, const std::string& name,
                       const std::string& bytes) {
  std::ofstream out(options.driveRoot / "FRENTE" / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "fmdemo: cannot write FRENTE/%s\n", name.c_str());
    std::exit(1);
  }
}

}  // namespace

void WriteFrontEndQueue(const DemoOptions& options, std::mt19937& rng) {
  auto amount = [&] { return 350 + static_cast<int>(rng() % 25000); };
  int number = 1200 + static_cast<int>(rng() % 100);
  std::string first, second;
  for (int i = 0; i < 6; ++i)
    first += QuoteRecord(number++, options.movementDate, amount(), true, 1);
  for (int i = 0; i < 4; ++i)
    second += QuoteRecord(number++, options.movementDate, amount(), i != 1 && i != 3, 2);
  WriteFrontEndFile(options, "VENDA1.TXT", first);
  WriteFrontEndFile(options, "VENDA2.TXT", second);
}

}  // namespace fm::demo
