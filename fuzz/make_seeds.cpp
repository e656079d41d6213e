// fmfuzzseeds DIR: writes the seed corpus of every fuzz target into
// DIR/<target>/, made by the demo's and the tests' builders: small
// pharmacies closed in memory from start to end (each checked to get
// there), the same closings stopped at each step of their maintenance (what
// --restore finds), and the printouts, archives, records, key sequences and
// settings those closings read and write.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "closing/closing_sequence.h"
#include "data_set.h"
#include "demo.h"
#include "files/customer_files.h"
#include "fixtures/builders.h"
#include "fixtures/sample_report.h"
#include "fixtures/small_pharmacy.h"
#include "fixtures/test_run.h"
#include "platform/cp850.h"
#include "platform/fake/host_file.h"
#include "platform/fake/memory_platform.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

using fm::MemoryPlatform;
using fm::fuzz::DataSet;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "fmfuzzseeds: %s\n", why.c_str());
  std::exit(1);
}

// The corpus being written: one folder per target.
class Corpus {
 public:
  explicit Corpus(fs::path dir) : dir_(std::move(dir)) {}
  void Add(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir_ / target);
    std::ofstream out(dir_ / target / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Die("cannot write " + (dir_ / target / name).string());
  }

 private:
  fs::path dir_;
};

// The regular files of a host folder, put into `folder` of the memory.
void Load(const fs::path& from, fm::MemoryFileSystem& disk, const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(from)) {
    if (!entry.is_regular_file()) continue;
    const auto bytes = fm::ReadHostFile(entry.path());
    disk.PutHostFile(folder / entry.path().filename(), bytes);
  }
}

// A pharmacy to close, with the keys that close it, and the day it closes.
struct Pharmacy {
  std::string name;
  DataSet set;
  std::string day;
};

DataSet DemoPharmacy(const std::string& date, std::uint32_t seed) {
  fm::test::TempDir temp(fm::test::TempDir::Kind::InMemory);
  fm::demo::DemoOptions options;
  options.dataDir = temp.path() / "dados";
  options.driveRoot = temp.path() / "raiz";
  options.movementDate = date;
  options.seed = seed;
  // A few records of everything: each run of the target reads them all.
  options.counts.products = 12;
  options.counts.walkInEntries = 8;
  options.counts.walkInMovements = 4;
  options.counts.agreements = 3;
  options.counts.agreementEntries = 4;
  options.counts.dayMovements = 3;
  options.counts.salespersons = 1;
  fm::demo::WriteDemoPharmacy(options);
  MemoryPlatform m;
  Load(options.dataDir, m.disk, m.disk.DataDir());
  Load(options.driveRoot / "FRENTE", m.disk, m.disk.DriveRoot() / "FRENTE");
  DataSet set = DataSet::Of(m.disk);
  // The customer list and index of a shop grown over years: their first
  // entries are as good a start, and small inputs run fast.
  for (DataSet::File& f : set.files)
    if (f.name == fm::kCustomerListFileName || f.name == fm::kCustomerIndexFileName)
      f.bytes.resize(std::min<std::size_t>(f.bytes.size(), 128));
  return set;
}

DataSet SmallMonthEnd() {
  fm::test::TestRun t;
  fm::test::SmallMonthEndPharmacy(t);
  MemoryPlatform m;
  Load(t.dataDir, m.disk, m.disk.DataDir());
  return DataSet::Of(m.disk);
}

// A day without movement, as the closing tests prepare it.
DataSet EmptyDay() {
  MemoryPlatform m;
  fm::test::TestRun t;
  fm::test::ParamBuilder p;
  p.movementDate = "14/05/99";
  t.WriteFile("FMPARAM.ARQ", p.Bytes());
  for (const char* name : {"FMVVISTA.AMV", "FMAVP.AMV", "FMCVP.AMV", "FMRECAVU.AMV", "FMRECCON.AMV",
                           "FMMOVINT.AMV", "FMTRANS.AMV", "FMENTRAD.AMV", "FMPROD.ARQ",
                           "FMPRODIX.ARQ", "FMPRODRL.ARQ", "FMDISTIX.ARQ", "FMLOCK.ARQ"})
    t.WriteFile(name, {});
  t.WriteFile("FMCAIXA.ARQ", fm::test::Bytes(1, 'C'));
  Load(t.dataDir, m.disk, m.disk.DataDir());
  return DataSet::Of(m.disk);
}

// The journal's lines as the journal file writes them.
std::string JournalText(const std::vector<std::string>& events) {
  std::string text;
  for (const std::string& event : events)
    text += "2026-03-31T22:01:07-03:00 caixa1 4711 " + fm::Utf8FromCp850(event) + "\n";
  return text;
}

struct Stop {};

// A journal that stops the closing when it is told of a line beginning
// with `prefix`, as a power cut there would.
class StoppingJournal : public fm::Journal {
 public:
  explicit StoppingJournal(std::string prefix) : prefix_(std::move(prefix)) {}
  void Record(const std::string& event) override {
    events.push_back(event);
    if (!prefix_.empty() && event.rfind(prefix_, 0) == 0) throw Stop{};
  }
  std::vector<std::string> events;

 private:
  std::string prefix_;
};

// What one closing of `set` came to.
struct Closed {
  bool completed = false;  // to the roll-forward's end
  bool stopped = false;
  std::string printout;
  DataSet after;  // the files as the closing left them, with its journal
};

Closed Close(const DataSet& set, const std::string& stopAt = "") {
  MemoryPlatform m;
  set.PutInto(m.disk);
  StoppingJournal journal(stopAt);
  fm::Platform platform = m.platform.With(journal);
  fm::Run run(platform);
  run.shared = fm::SharedInts{static_cast<std::int16_t>(set.options.restarted ? -5 : 0), 1, 0};
  fm::fuzz::PlayKeys(m.console, set.keys);
  Closed closed;
  try {
    fm::RunAndHandOff(run);
  } catch (const Stop&) {
    closed.stopped = true;
  } catch (const fm::OutOfKeys&) {
    std::string lines;
    for (const std::string& e : journal.events) lines += "\n  " + e;
    Die("the closing ran out of keys:" + lines);
  }
  for (const std::string& e : journal.events) closed.completed |= e.rfind("closed ", 0) == 0;
  closed.printout = m.printer.bytes;
  closed.after = DataSet::Of(m.disk);
  closed.after.journal = JournalText(journal.events);
  return closed;
}

std::string FileOf(const DataSet& set, const std::string& name) {
  for (const DataSet::File& f : set.files)
    if (f.name == name && f.folder == DataSet::Folder::Data) return f.bytes;
  return "";
}

void ClosingSeeds(Corpus& corpus) {
  // The keys: the network warning, the pending quotes gathered and
  // confirmed (the demo leaves some), no backup, the next date and its
  // questions, a count sheet of ten without the sold-out products, the
  // printer, and once the printout is over (a second later), the paper.
  std::vector<Pharmacy> pharmacies;
  pharmacies.push_back({"small-month-end", SmallMonthEnd(), fm::test::kClosedDay});
  pharmacies.back().set.keys = "SN010426SS\r\r\x01S";
  pharmacies.push_back({"demo-mid-month", DemoPharmacy("15/03/26", 1), "15/03/26"});
  pharmacies.back().set.keys = "SSSN160326S10\rN\r\x01S";
  pharmacies.push_back({"demo-month-end", DemoPharmacy("31/03/26", 2), "31/03/26"});
  pharmacies.back().set.keys = "SSSN010426SS10\rN\r\x01S";
  pharmacies.push_back({"demo-year-end", DemoPharmacy("31/12/26", 3), "31/12/26"});
  pharmacies.back().set.keys = "SSSN010127SSS5\rS\r\x01S";
  pharmacies.push_back({"empty-day", EmptyDay(), "14/05/99"});
  pharmacies.back().set.keys = "SN150599S\r\r\x01S";

  for (const Pharmacy& p : pharmacies) {
    const Closed closed = Close(p.set);
    if (!closed.completed) Die("the seed closing " + p.name + " did not complete");
    corpus.Add("closing_fuzz", p.name, p.set.Encode());
    corpus.Add("daily_maintenance_fuzz", p.name, p.set.Encode());
    corpus.Add("printer_stream_fuzz", p.name, closed.printout);
    corpus.Add("zip_reader_fuzz", p.name, FileOf(closed.after, "FMENCMOV.BKP"));
    // The next day's closing finds the archives kept: restoring a file from
    // one of them.
    DataSet later = closed.after;
    later.keys = "--from " + p.day + " FMCRAVUL.ARQ FMPARAM.ARQ";
    corpus.Add("restore_fuzz", p.name + "-from-day", later.Encode());

    // The same closing stopped in its maintenance: what --restore finds.
    for (const char* at : {"step 26", "step 27", "walk-in entries", "agreements", "step 28"}) {
      const Closed stopped = Close(p.set, at);
      if (!stopped.stopped) continue;
      std::string name = p.name + "-stopped-at-" + at;
      for (char& c : name)
        if (c == ' ') c = '-';
      corpus.Add("restore_fuzz", name, stopped.after.Encode());
      // Started again: the guard blocks it, or finishes a roll-forward.
      if (p.name == "small-month-end")
        corpus.Add("closing_fuzz", name, [&] {
          DataSet again = stopped.after;
          again.keys = "x";
          return again.Encode();
        }());
    }
  }

  // The first pharmacy restarted by the backup program (which the first run
  // handed over to with the safety archive made), with a printer that runs
  // out of paper (a key once it says so), with another PC's sale, and on a
  // disk that fills up during the maintenance.
  DataSet backup = pharmacies[0].set;
  backup.keys = "SS";
  DataSet restarted = Close(backup).after;
  restarted.options.restarted = true;
  restarted.keys = "010426SS\r\r\x01S";
  if (!Close(restarted).completed) Die("the restarted seed closing did not complete");
  corpus.Add("closing_fuzz", "restarted", restarted.Encode());
  DataSet paper = pharmacies[0].set;
  paper.options.printerFailAt = 3;
  paper.options.printerError = 27;
  paper.keys = "SN010426SS\r\r\x01x\x01S";
  if (!Close(paper).completed) Die("the seed closing out of paper did not complete");
  corpus.Add("closing_fuzz", "out-of-paper", paper.Encode());
  // Another PC's sale once the printout is out: it opens the new day.
  DataSet sale = pharmacies[0].set;
  sale.options.saleAt = 0xFFFF;
  corpus.Add("closing_fuzz", "sale-after-the-printout", sale.Encode());
  DataSet full = pharmacies[0].set;
  full.options.room = 8 * 1024;
  full.keys += "\x01x\x01x";
  Close(full);
  corpus.Add("closing_fuzz", "disk-full", full.Encode());
}

void PrinterSeeds(Corpus& corpus) {
  corpus.Add("printer_stream_fuzz", "sample-report", fm::test::kSampleReport);
  corpus.Add("printer_stream_fuzz", "wide-row", fm::test::kWideReportRow);
}

// Key sequences as terminals send them; 0xFF stands for a pause longer than
// a sequence's characters ever leave between them.
void KeySeeds(Corpus& corpus) {
  const std::map<std::string, std::string> sequences = {
      {"plain", "S\r15/03/26\x08\x7f"},
      {"xterm-cursor", "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F"},
      {"xterm-modifiers", "\x1b[1;5D\x1b[1;2C\x1b[1;3A\x1b[15;5~"},
      {"application-mode", "\x1bOA\x1bOH\x1bOF\x1bOP\x1bOM\x1bOj"},
      {"vt220", "\x1b[1~\x1b[4~\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[11~\x1b[24~\x1b[25~"},
      {"rxvt", "\x1b[7~\x1b[8~\x1b[2$\x1b[3^\x1b[5@\x1bOa\x1b[c\x1b\x1b[A"},
      {"linux-console", "\x1b[[A\x1b[[E\x1b[Z"},
      {"alt-keys",
       "\x1bq\x1b"
       "1\x1b\r\x1b\x7f\x1b\x1b"},
      {"esc-alone", "\x1b\xff\x1b\xffS"},
      {"accents", "\xc3\xa7\xc3\xa3\xc3\x89\xe2\x95\x94\xe2\x86\x95"},
      {"mouse-and-reports", "\x1b[<0;10;5M\x1b[12;40R\x1b[?1;2c\x1b[200~x\x1b[201~"},
  };
  for (const auto& [name, bytes] : sequences) corpus.Add("terminal_keys_fuzz", name, bytes);
}

void EnvironmentSeeds(Corpus& corpus) {
  const std::map<std::string, std::string> values = {
      {"shared-menu", "0 1 0"},
      {"shared-restarted", "-5 1 7"},
      {"shared-edges", " +3\t-32768 32767 "},
      {"printer-port", "/dev/lp0"},
      {"printer-pdf", "pdf:/tmp/report.pdf"},
      {"printer-cups", "cups:"},
      {"printer-cups-raw", "cups-raw:LX300"},
      {"printer-pipe", "|lp -o raw"},
      {"printer-path-with-colon", "./a:b"},
      {"printer-unknown", "bogus:x"},
      {"name-offset", "20"},
      {"name-offset-negative", "-20"},
  };
  for (const auto& [name, text] : values) corpus.Add("environment_fuzz", name, text);
}

void RecordSeeds(Corpus& corpus, const DataSet& set) {
  for (const DataSet::File& f : set.files)
    if (!f.bytes.empty()) corpus.Add("record_decoders_fuzz", f.name, f.bytes.substr(0, 500));
}

// The date entry's input: the movement date, a next date to check, then
// one byte a key (digits 0-9, 0x1D "S").
void DateSeeds(Corpus& corpus) {
  corpus.Add("date_entry_fuzz", "next-day",
             std::string("15/03/2616/03/26") + "\x01\x06\x00\x03\x02\x06\x1d");
  corpus.Add("date_entry_fuzz", "month-end",
             std::string("31/03/2601/04/26") + "\x00\x01\x00\x04\x02\x06\x1d\x1d");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Die("usage: fmfuzzseeds DIR");
  ::setenv("TZ", "UTC", 1);
  Corpus corpus(argv[1]);
  ClosingSeeds(corpus);
  PrinterSeeds(corpus);
  KeySeeds(corpus);
  EnvironmentSeeds(corpus);
  RecordSeeds(corpus, DemoPharmacy("15/03/26", 1));
  DateSeeds(corpus);
  return 0;
}
