#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "demo.h"
#include "files/byte_codec.h"
#include "files/receivable_files.h"

namespace fm::demo {

namespace {

// A code 0 to 65268 in its stored 16-bit form.
std::int16_t StoredNumber(int code) {
  return static_cast<std::int16_t>(code <= 32500 ? code : 32500 - code);
}

template <class Record>
std::string EntryBytes(int code, bool open, std::mt19937& rng) {
  std::array<std::uint8_t, Record::kLength> raw{};
  // The bytes the closing carries hold the other programs' data: a document
  // number, three letters and small counters.
  codec::PutF32(raw, 2, static_cast<float>(1000 + rng() % 90000));
  codec::PutText(raw, 6, 3, std::string(1, static_cast<char>('A' + rng() % 26)) + "CI");
  codec::PutI16(raw, 9, static_cast<std::int16_t>(1 + rng() % 12));
  codec::PutI16(raw, 21, static_cast<std::int16_t>(rng() % 40));
  if constexpr (Record::kLength > 23) {
    codec::PutF32(raw, 23, static_cast<float>(rng() % 5000));
    raw[27] = rng() % 2 ? 'S' : 'N';
  }
  Record r = Record::Decode(raw);
  r.AccountCode = StoredNumber(code);
  // The settling programs mark closed entries with 0, some with -1.
  r.OpenMark = open ? static_cast<std::int16_t>(1 + rng() % 3) : (rng() % 2 ? 0 : -1);
  r.Amount = static_cast<double>(500 + rng() % 40000) / 100.0;
  auto bytes = r.Encode();
  return std::string(bytes.begin(), bytes.end());
}

// `count` entries in ascending code, as the daily maintenance leaves a file;
// about one in seven was settled during the day.
template <class Record>
std::string EntryFile(int count, int highestCode, std::mt19937& rng) {
  std::vector<int> codes;
  for (int i = 0; i < count; ++i) codes.push_back(1 + static_cast<int>(rng() % highestCode));
  std::sort(codes.begin(), codes.end());
  std::string file;
  for (int code : codes) file += EntryBytes<Record>(code, rng() % 7 != 0, rng);
  return file;
}

// The day's new entries in the order they were recorded; some reuse the
// codes of existing accounts, a few were settled the same day.
template <class Record>
std::string MovementFile(int count, int highestCode, std::mt19937& rng) {
  std::string file;
  for (int i = 0; i < count; ++i)
    file += EntryBytes<Record>(1 + static_cast<int>(rng() % highestCode), rng() % 8 != 0, rng);
  return file;
}

const char* const kAgreementNames[] = {
    "SINDICATO DOS COMERCIARIOS", "PREFEITURA MUNICIPAL",    "COOPERATIVA AGRICOLA",
    "HOSPITAL SANTA CASA",        "CONSTRUTORA HORIZONTE",   "ASSOC. DOS APOSENTADOS",
    "METALURGICA PARAIBA",        "CLUBE DE CAMPO",          "ESCOLA ESTADUAL CENTRO",
    "TRANSPORTES RAPIDO SUL",     "SUPERMERCADO BOA COMPRA", "BANCO DO VALE",
    "TEXTIL SAO BENTO",           "POLICIA MILITAR 5 BPM",   "CORREIOS AGENCIA CENTRO",
    "LATICINIOS SERRA AZUL",      "IGREJA MATRIZ",           "CAMARA MUNICIPAL",
    "FUNDACAO EDUCACIONAL",       "USINA SANTA RITA",
};
constexpr int kDeletedAgreement = 7;
constexpr int kAgreementWithoutFiles = 12;

}  // namespace

void WriteReceivables(const DemoOptions& options, std::mt19937& rng) {
  // Walk-in customers' codes reach beyond 32500, so some are stored negative.
  const DemoCounts& counts = options.counts;
  WriteDataFile(options, "FMCRAVUL.ARQ",
                EntryFile<ReceivableRecord>(counts.walkInEntries, 36000, rng));
  WriteDataFile(options, kWalkInMovementFileName,
                MovementFile<ReceivableRecord>(counts.walkInMovements, 36000, rng));

  std::string agreements;
  for (int n = 1; n <= counts.agreements; ++n) {
    std::array<std::uint8_t, AgreementRecord::kLength> raw{};
    const int named = static_cast<int>(std::size(kAgreementNames));
    codec::PutText(raw, 0, 30,
                   n <= named ? std::string(kAgreementNames[n - 1])
                              : std::string(kAgreementNames[(n - 1) % named]).substr(0, 24) + " " +
                                    std::to_string(n));
    codec::PutText(raw, 38, 94, "");
    codec::PutI16(raw, 40, static_cast<std::int16_t>(5 + rng() % 25));  // the billing day
    AgreementRecord a = AgreementRecord::Decode(raw);
    a.Balance = static_cast<double>(rng() % 300000) / 100.0;
    a.DeletedMark = n == kDeletedAgreement ? 'X' : ' ';
    auto bytes = a.Encode();
    agreements += std::string(bytes.begin(), bytes.end());

    if (n == kAgreementWithoutFiles) continue;
    const std::string code = AgreementCode(n);
    WriteDataFile(
        options, AgreementFileName(code, ".ARQ"),
        EntryFile<AgreementEntryRecord>(
            counts.agreementEntries > 0 ? counts.agreementEntries : static_cast<int>(rng() % 40),
            900, rng));
    if (n % 3 == 1 || n == kDeletedAgreement)
      WriteDataFile(options, AgreementFileName(code, ".AMV"),
                    MovementFile<AgreementEntryRecord>(1 + static_cast<int>(rng() % 8), 900, rng));
  }
  WriteDataFile(options, kAgreementsFileName, agreements);
}

}  // namespace fm::demo
