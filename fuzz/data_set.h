// The input of the fuzz targets that read a whole pharmacy: its data files
// and the front end's, the operator's keys, the faults of the printer and the
// disk and another PC's sale, as sections of bytes that a mutation changes
// one at a time.
//
//   'F' n name[n] len16 bytes[len]   a file of the data directory
//   'R' n name[n] len16 bytes[len]   a file of \FRENTE
//   'B' n name[n] len16 bytes[len]   a file of the data directory's BKP
//   'K' len16 keys[len]              the keys (see PlayKeys)
//   'J' len16 bytes[len]             the journal as the last run left it
//   'O' len16 options[len]           see Options
// Lengths are little-endian and cut short by the end of the input; a name
// keeps to one folder (separators become '_'); an unknown tag is skipped. A
// file that lands where another section made a folder is left out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/fake/fake_console.h"
#include "platform/fake/memory_platform.h"

namespace fm::fuzz {

struct Options {
  bool restarted = false;  // started again by the backup program (ChainStatus -5)
  // The printer's write `printerFailAt` (from 1; 0 none) and the next
  // `printerFailTimes - 1` fail with `printerError` (24, 25 or 27).
  int printerFailAt = 0;
  int printerError = 27;
  int printerFailTimes = 1;
  // Bytes the disk has room for beyond the files put on it; 0: plenty.
  std::uint64_t room = 0;
  // Another PC records a sale in movement file `saleFile` (of kSaleFiles)
  // after the printer's write `saleAt` (0: none), a record of `saleByte`.
  int saleAt = 0;
  int saleFile = 0;
  std::uint8_t saleByte = 'S';

  // Bytes: flags (bit 0 restarted), failing write (16 bits), error (0..2 for
  // 24, 25, 27), times less one, room in KiB (16 bits), the sale's write (16
  // bits), its file and its byte.
  static Options Decode(std::span<const std::uint8_t> bytes);
  std::string Encode() const;
};

// The movement files another PC may record a sale in, with their record
// lengths: the day's eight, the walk-in customers' and agreement 1's.
struct SaleFile {
  const char* name;
  int recordLength;
};
inline constexpr SaleFile kSaleFiles[] = {
    {"FMVVISTA.AMV", 20}, {"FMAVP.AMV", 20},    {"FMCVP.AMV", 20},   {"FMRECAVU.AMV", 20},
    {"FMRECCON.AMV", 20}, {"FMMOVINT.AMV", 20}, {"FMTRANS.AMV", 20}, {"FMENTRAD.AMV", 13},
    {"FMVPRAVU.AMV", 23}, {"FM00019.AMV", 28},
};

struct DataSet {
  enum class Folder : char { Data = 'F', FrontEnd = 'R', Archives = 'B' };
  struct File {
    Folder folder = Folder::Data;
    std::string name;
    std::string bytes;
  };
  std::vector<File> files;
  std::string keys;
  std::string journal;
  Options options;

  static DataSet Decode(std::span<const std::uint8_t> input);
  std::string Encode() const;
  // Every file of the data directory, of its BKP folder and of FRENTE.
  static DataSet Of(const MemoryFileSystem& disk);
  // Puts the files where they belong and gives the disk the room the
  // options say.
  void PutInto(MemoryFileSystem& disk) const;
};

// Queues the keys: each byte a key, but 0x01 makes the keys after it come a
// second later (so that they answer a question asked by then, and are not
// typed ahead of it), and 0x00 followed by a byte is an extended key.
void PlayKeys(FakeConsole& console, const std::string& keys);

}  // namespace fm::fuzz
