/*
 * Turns builders into record bytes by decoding a filler pattern into a record, setting the chosen
 * fields and encoding it again, so what a builder does not set comes from the pattern. The file
 * functions append such records in order, and RecordOf cuts one back out.
 */
#include "support/receivable_builders.h"

#include <stdexcept>

namespace fm::test {

namespace {

template <class Record>
std::vector<std::uint8_t> Build(const EntryBuilder& e) {
  std::array<std::uint8_t, Record::kLength> raw;
  // Steps of 7 from the default filler 0x41 give 0x41, 0x48, 0x4F and so on; the cast keeps the
  // low eight bits when a sum passes 255.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(e.filler + 7 * i);
  Record r = Record::Decode(raw);
  r.AccountCode = e.accountCode;
  r.OpenMark = e.openMark;
  r.Amount = e.amount;
  auto bytes = r.Encode();
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::vector<std::uint8_t> EntryBuilder::Bytes(int length) const {
  // The length alone picks the record type, and one that fits neither type throws.
  if (length == ReceivableRecord::kLength) return Build<ReceivableRecord>(*this);
  if (length == AgreementEntryRecord::kLength) return Build<AgreementEntryRecord>(*this);
  throw std::invalid_argument("no entry record of length " + std::to_string(length));
}

std::vector<std::uint8_t> AgreementBuilder::Bytes() const {
  std::array<std::uint8_t, AgreementRecord::kLength> raw;
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(filler + 3 * i);
  AgreementRecord r = AgreementRecord::Decode(raw);
  r.Balance = balance;
  r.DeletedMark = deletedMark;
  auto bytes = r.Encode();
  return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> EntryFile(const std::vector<EntryBuilder>& entries, int length) {
  std::vector<std::uint8_t> file;
  for (const auto& e : entries) {
    auto bytes = e.Bytes(length);
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

std::vector<std::uint8_t> AgreementFile(const std::vector<AgreementBuilder>& agreements) {
  std::vector<std::uint8_t> file;
  for (const auto& a : agreements) {
    auto bytes = a.Bytes();
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  return file;
}

std::vector<std::uint8_t> RecordOf(const std::vector<std::uint8_t>& file, int length, int n) {
  // Records count from 1: with length 28, n = 3 takes bytes 56 to 83. The file must hold at least
  // n whole records.
  auto from = file.begin() + static_cast<std::ptrdiff_t>(length) * (n - 1);
  return {from, from + length};
}

}  // namespace fm::test
