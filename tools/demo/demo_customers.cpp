// The demo pharmacy's customers, salespersons and histories: a customer file
// grown over many years, so that the newest customer numbers lie above 32500
// and are stored negative; salespersons (five in the small shop) with the
// running and the last month's figures of each day; and the three history
// files.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo.h"
#include "files/customer_files.h"
#include "files/product_files.h"
#include "format/check_digit.h"

namespace fm::demo {

namespace {

constexpr int kCustomers = 32650;  // the last 150 are stored negative

std::int16_t StoredForm(int number) {
  return static_cast<std::int16_t>(number > 32500 ? 32500 - number : number);
}

void WriteCustomerFiles(const DemoOptions& options, std::mt19937& rng) {
  // A customer who moved away or died leaves a free slot (stored 0) in the
  // list; the list runs by customer number.
  std::vector<std::int16_t> list, live;
  for (int n = 1; n <= kCustomers; ++n) {
    const bool gone = rng() % (n < 20000 ? 6 : 40) == 0;
    list.push_back(gone ? 0 : StoredForm(n));
    if (!gone) live.push_back(StoredForm(n));
  }
  WriteDataFile(options, kCustomerListFileName, EntryBytes(list));

  // The index by name: the live customers in an order of their own, a few
  // slots freed inside by deletions since the last month-end, and room to
  // grow at the end.
  std::vector<std::int16_t> index = live;
  std::shuffle(index.begin(), index.end(), rng);
  for (int i = 0; i < 12; ++i) index[rng() % index.size()] = 0;
  index.insert(index.end(), 60, 0);
  WriteDataFile(options, kCustomerIndexFileName, EntryBytes(index));
}

int DayOf(const std::string& date) {
  return std::max(1, std::min(31, std::atoi(date.substr(0, 2).c_str())));
}

void WriteSalespersons(const DemoOptions& options, std::mt19937& rng) {
  static const std::array<const char*, 5> kNames = {"MARIA APARECIDA", "JOSE CARLOS", "ANA PAULA",
                                                    "FRANCISCO", "LUCIANA"};
  const int salespersons = options.counts.salespersons;
  std::string file;
  for (int n = 1; n <= salespersons; ++n) {
    std::string record = kNames[static_cast<std::size_t>(n - 1) % kNames.size()];
    if (n > static_cast<int>(kNames.size())) record += " " + std::to_string(n);
    record.resize(kSalespersonRecordLength - 1, ' ');
    record += 'A';  // active
    file += record;
  }
  WriteDataFile(options, kSalespersonFileName, file);

  // Record d holds day d: sales and their discounts by movement class
  // (Current1, Current2) for the days of the running month up to the day
  // being closed, and last month's in Previous1 and Previous2.
  const int today = DayOf(options.movementDate);
  for (int n = 1; n <= salespersons; ++n) {
    const double share = 0.6 + 0.2 * static_cast<double>(rng() % 5);
    std::string bytes;
    for (int d = 1; d <= SalespersonMonthRecord::kRecordsPerFile; ++d) {
      SalespersonMonthRecord r;
      for (int k = 0; k < 10; ++k) {
        const bool sells = k < 5;  // the other groups stay unused
        auto amount = [&] {
          return sells ? share * static_cast<double>(rng() % 80000) / 100.0 : 0.0;
        };
        if (d <= today) r.Current1[k] = amount();
        if (d <= today) r.Current2[k] = -r.Current1[k] * static_cast<double>(rng() % 6) / 100.0;
        if (d <= 28) r.Previous1[k] = amount();
        if (d <= 28) r.Previous2[k] = -r.Previous1[k] * static_cast<double>(rng() % 6) / 100.0;
      }
      auto encoded = r.Encode();
      bytes.append(reinterpret_cast<const char*>(encoded.data()), encoded.size());
    }
    WriteDataFile(options, SalespersonMonthFileName(AppendCheckDigit(n, 5)), bytes);
  }
}

// The running, the previous and the oldest history: lines of customer
// purchases, as the counter program appends them.
void WriteHistories(const DemoOptions& options, std::mt19937& rng) {
  const int month = std::atoi(options.movementDate.substr(3, 2).c_str());
  const std::array<const char*, 3> names = {kRunningHistoryFileName, kPreviousHistoryFileName,
                                            kOldestHistoryFileName};
  for (int age = 0; age < 3; ++age) {
    const int m = (month - age + 11) % 12 + 1;
    std::string text;
    for (int line = 0; line < 40 + static_cast<int>(rng() % 40); ++line) {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%02u/%02d %05u %04u %3u\r\n",
                    1 + static_cast<unsigned>(rng() % 28), m,
                    1 + static_cast<unsigned>(rng() % kCustomers),
                    1 + static_cast<unsigned>(rng() % 2000), 1 + static_cast<unsigned>(rng() % 5));
      text += buffer;
    }
    WriteDataFile(options, names[static_cast<std::size_t>(age)], text);
  }
}

}  // namespace

void WriteCustomers(const DemoOptions& options, std::mt19937& rng) {
  WriteCustomerFiles(options, rng);
  WriteSalespersons(options, rng);
  WriteHistories(options, rng);
}

}  // namespace fm::demo
