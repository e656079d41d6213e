// The reader the support restores with must refuse any damaged archive
// cleanly (DosError) or read it in bounded memory: never crash, never hand a
// sink more bytes than the member's size, and name a damaged member rather
// than extract it. An input with its first bit clear is an archive file as
// it stands; with it set, the rest are edits (3 bytes each: where, where,
// what) to an archive of a stored and a deflated member, cut to the length
// that its last two bytes give, so that the fuzzer starts deep inside.
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/posix/piece_deflater.h"
#include "platform/posix/zip_format.h"
#include "platform/posix/zip_reader.h"

namespace {

using namespace fm::posix;

std::vector<std::uint8_t> SampleArchive() {
  std::string text;
  for (int i = 0; text.size() < 70'000; ++i) {
    text += "PRODUTO " + std::to_string(i * 7919 % 5003) + " ESTOQUE\r\n";
  }
  const std::string stored = "FARMACIA SAO JOSE";
  std::vector<std::uint8_t> archive, directory;
  std::vector<zip::EntryFields> entries(2);
  entries[0].name = "FMPARAM.ARQ";
  entries[0].method = zip::kStored;
  entries[0].size = entries[0].compressedSize = stored.size();
  entries[1].name = "FMPROD.ARQ";
  entries[1].method = zip::kDeflated;
  entries[1].size = text.size();
  entries[1].localOffset = zip::LocalHeaderLength(entries[0]) + stored.size();

  std::vector<std::uint8_t> deflated(PieceDeflater::Bound(text.size()));
  PieceDeflater deflater;
  const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
  deflated.resize(deflater.Deflate({t, text.size()}, true, deflated.data()));
  entries[1].compressedSize = deflated.size();
  entries[0].crc = libdeflate_crc32(0, stored.data(), stored.size());
  entries[1].crc = libdeflate_crc32(0, text.data(), text.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    zip::AppendLocalHeader(archive, entries[i]);
    if (i == 0) archive.insert(archive.end(), stored.begin(), stored.end());
    if (i == 1) archive.insert(archive.end(), deflated.begin(), deflated.end());
  }
  for (const auto& e : entries) zip::AppendCentralEntry(directory, e);
  zip::AppendEnd(directory, entries.size(), archive.size(), directory.size());
  archive.insert(archive.end(), directory.begin(), directory.end());
  return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> sample = SampleArchive();
  std::vector<std::uint8_t> archive;
  if (size > 0 && (data[0] & 1) != 0) {
    archive = sample;
    for (std::size_t at = 1; at + 3 <= size; at += 3) {
      archive[(data[at] << 8 | data[at + 1]) % archive.size()] = data[at + 2];
    }
    if (size >= 3 && (data[0] & 2) != 0) {
      archive.resize((data[size - 2] << 8 | data[size - 1]) % (archive.size() + 1));
    }
  } else {
    archive.assign(data, data + size);
  }

  const int fd = ::memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, archive.data(), archive.size()) != static_cast<ssize_t>(archive.size())) {
    ::close(fd);
    return 0;
  }
  try {
    const auto reader = ZipReader::OpenDescriptor(fd, "fuzz");
    const auto damage = reader->Check();
    const auto& members = reader->Members();
    for (std::size_t i = 0; i < members.size(); ++i) {
      std::size_t named = 0, sharing = 0;
      for (const auto& d : damage) named += d.member == members[i].name;
      for (const auto& m : members) sharing += m.name == members[i].name;
      std::uint64_t got = 0;
      try {
        reader->Extract(i, [&](std::span<const std::uint8_t> piece) {
          got += piece.size();
          if (got > members[i].size || piece.size() > 64 * 1024) __builtin_trap();
        });
        // Extracted whole, so found whole by the check too.
        if (got != members[i].size || (sharing == 1 && named > 0)) __builtin_trap();
      } catch (const fm::DosError&) {
        if (sharing == 1 && named == 0) __builtin_trap();
      }
    }
  } catch (const fm::DosError&) {
  }
  ::close(fd);
  return 0;
}
