/*
 * Turns an input's bytes into a pharmacy's files, keys, journal and options and back, and moves
 * the files into and out of the disk held in memory. Decode reads through Reader, which gives
 * zeros and short pieces once the bytes run out, so a cut input still yields a set. Encode writes
 * the sections in its own order, so files may come back reordered. PutInto and Of share PathOf,
 * which ties a file's folder to its place on the disk. Of fills in files only; the caller sets
 * keys, journal and options.
 */
#include "data_set.h"

#include <algorithm>
#include <stdexcept>

namespace fm::fuzz {

namespace {

// Room for eight characters, a dot and three more, as in FMVVISTA.AMV. Decode and Encode both cut
// names to it.
constexpr std::size_t kLongestName = 12;

// Reads the sections of an input, each piece cut short by its end.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : input_(input) {}
  bool Done() const { return at_ >= input_.size(); }
  std::uint8_t Byte() { return Done() ? 0 : input_[at_++]; }
  std::string Bytes(std::size_t n) {
    // Cutting n to what is left keeps at_ from passing the end of the input.
    n = std::min(n, input_.size() - std::min(at_, input_.size()));
    std::string out(reinterpret_cast<const char*>(input_.data() + at_), n);
    at_ += n;
    return out;
  }
  std::string Piece() {
    // The low byte is read in its own statement because the operands of | have no fixed order: 2C
    // 01 must give 300.
    const std::size_t low = Byte();
    return Bytes(low | static_cast<std::size_t>(Byte()) << 8);
  }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t at_ = 0;
};

void PutPiece(std::string& out, const std::string& bytes) {
  const std::size_t n = std::min<std::size_t>(bytes.size(), 0xFFFF);
  out += static_cast<char>(n & 0xFF);
  out += static_cast<char>(n >> 8);
  out.append(bytes, 0, n);
}

// A name that stays in its folder: no separator, no "." or "..".
std::string PlainName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  if (name == "." || name == "..") return "";
  return name;
}

// The result only views the text, which must outlive it; hence Decode's named local for the
// options.
std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::filesystem::path PathOf(const MemoryFileSystem& disk, DataSet::Folder folder) {
  switch (folder) {
    case DataSet::Folder::FrontEnd:
      return disk.DriveRoot() / "FRENTE";
    case DataSet::Folder::Archives:
      return disk.DataDir() / "BKP";
    case DataSet::Folder::Data:
      break;
  }
  return disk.DataDir();
}

}  // namespace

Options Options::Decode(std::span<const std::uint8_t> bytes) {
  // Bytes beyond the block read as 0, so an empty block gives error 24, not the member's default
  // of 27.
  auto at = [&](std::size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
  Options o;
  o.restarted = (at(0) & 1) != 0;
  o.printerFailAt = static_cast<int>(at(1) | at(2) << 8);
  static constexpr int kPrinterErrors[] = {24, 25, 27};
  o.printerError = kPrinterErrors[at(3) % 3];
  o.printerFailTimes = 1 + static_cast<int>(at(4) % 4);
  o.room = static_cast<std::uint64_t>(at(5) | at(6) << 8) * 1024;
  o.saleAt = static_cast<int>(at(7) | at(8) << 8);
  o.saleFile = static_cast<int>(at(9) % std::size(kSaleFiles));
  o.saleByte = static_cast<std::uint8_t>(bytes.size() > 10 ? at(10) : 'S');
  return o;
}

std::string Options::Encode() const {
  const int error = printerError == 24 ? 0 : printerError == 25 ? 1 : 2;
  // Whole KiB only: 8192 is written as 8, while 1500 becomes 1 and reads back as 1024.
  const std::uint64_t kib = room / 1024;
  return std::string{static_cast<char>(restarted ? 1 : 0),
                     static_cast<char>(printerFailAt & 0xFF),
                     static_cast<char>(printerFailAt >> 8 & 0xFF),
                     static_cast<char>(error),
                     static_cast<char>(printerFailTimes - 1),
                     static_cast<char>(kib & 0xFF),
                     static_cast<char>(kib >> 8 & 0xFF),
                     static_cast<char>(saleAt & 0xFF),
                     static_cast<char>(saleAt >> 8 & 0xFF),
                     static_cast<char>(saleFile),
                     static_cast<char>(saleByte)};
}

DataSet DataSet::Decode(std::span<const std::uint8_t> input) {
  DataSet set;
  Reader in(input);
  while (!in.Done()) {
    const char tag = static_cast<char>(in.Byte());
    // These tags are the Folder enumerators' own values, so the cast below needs no table.
    if (tag == 'F' || tag == 'R' || tag == 'B') {
      File file;
      file.folder = static_cast<Folder>(tag);
      file.name = PlainName(in.Bytes(std::min<std::size_t>(in.Byte(), kLongestName)));
      file.bytes = in.Piece();
      // An unusable name drops the file only after its bytes are read, so the next section starts
      // in the right place.
      if (!file.name.empty()) set.files.push_back(std::move(file));
    } else if (tag == 'K') {
      set.keys += in.Piece();
    } else if (tag == 'J') {
      set.journal += in.Piece();
    } else if (tag == 'O') {
      const std::string options = in.Piece();
      // A later options section replaces the earlier one whole, while keys and journal pieces add
      // up.
      set.options = Options::Decode(AsBytes(options));
    }
  }
  return set;
}

std::string DataSet::Encode() const {
  // The keys, the options and the parameters first and the largest files
  // last, so that an input cut to a fuzzer's length limit keeps what steers
  // the run and most files.
  std::string out;
  out += 'K';
  PutPiece(out, keys);
  out += 'O';
  PutPiece(out, options.Encode());
  if (!journal.empty()) {
    out += 'J';
    PutPiece(out, journal);
  }
  std::vector<const File*> bySize;
  for (const File& file : files) bySize.push_back(&file);
  // The parameter file first of all: without it nothing of a closing runs.
  auto rank = [](const File* f) {
    // False sorts before true, so the parameter file leads whatever its size; the others follow
    // from smallest to largest.
    return std::pair(f->folder != Folder::Data || f->name != "FMPARAM.ARQ", f->bytes.size());
  };
  std::stable_sort(bySize.begin(), bySize.end(),
                   [&](const File* a, const File* b) { return rank(a) < rank(b); });
  for (const File* file : bySize) {
    out += static_cast<char>(file->folder);
    const std::string name = file->name.substr(0, kLongestName);
    out += static_cast<char>(name.size());
    out += name;
    PutPiece(out, file->bytes);
  }
  return out;
}

DataSet DataSet::Of(const MemoryFileSystem& disk) {
  DataSet set;
  for (const auto& [path, bytes] : disk.HostFiles())
    for (Folder folder : {Folder::Data, Folder::FrontEnd, Folder::Archives})
      if (path.parent_path() == PathOf(disk, folder))
        set.files.push_back(
            {folder, path.filename().string(), std::string(bytes.begin(), bytes.end())});
  return set;
}

void DataSet::PutInto(MemoryFileSystem& disk) const {
  for (const File& file : files) {
    try {
      disk.PutHostFile(PathOf(disk, file.folder) / file.name, AsBytes(file.bytes));
    } catch (const std::logic_error&) {
      // A file where another section made a folder, or the other way round:
      // the first one stays.
    }
  }
  // Set after the files are in, since Used must count them; a room of 0 leaves the capacity alone.
  if (options.room > 0) disk.SetCapacity(disk.Used() + options.room);
}

void PlayKeys(FakeConsole& console, const std::string& keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == '\x01') {
      console.Wait(1);
    } else if (keys[i] == '\0') {
      // The byte after the 0x00 is consumed here, so a 0x01 there is part of the key and no pause.
      // A 0x00 ending the script gets 'K'.
      console.Key(std::string(1, '\0') + (i + 1 < keys.size() ? keys[++i] : 'K'));
    } else {
      console.Key(std::string(1, keys[i]));
    }
  }
}

}  // namespace fm::fuzz
