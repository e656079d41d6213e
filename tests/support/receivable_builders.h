// Builders of the receivable and agreement records, and of whole files of
// them, for test fixtures.
#pragma once

#include <cstdint>
#include <vector>

#include "files/receivable_files.h"

namespace fm::test {

// One entry record (23 or 28 bytes). The bytes the closing only carries are
// a pattern drawn from `filler`, so that every record of a fixture differs.
struct EntryBuilder {
  std::int16_t accountCode = 1;
  std::int16_t openMark = 1;
  double amount = 10;
  std::uint8_t filler = 0x41;

  std::vector<std::uint8_t> Bytes(int length) const;
};

struct AgreementBuilder {
  double balance = 0;
  char deletedMark = ' ';
  std::uint8_t filler = 0x61;

  std::vector<std::uint8_t> Bytes() const;
};

// The records one after the other, as a file holds them.
std::vector<std::uint8_t> EntryFile(const std::vector<EntryBuilder>& entries, int length);
std::vector<std::uint8_t> AgreementFile(const std::vector<AgreementBuilder>& agreements);

// Record n (from 1) of a file's bytes.
std::vector<std::uint8_t> RecordOf(const std::vector<std::uint8_t>& file, int length, int n);

}  // namespace fm::test
