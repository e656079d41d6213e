// fmprint: the kept printouts of the closing, for the support technician.
// Run in the data directory. Each closing keeps its printer stream in
// RELAT\KEY.PRN (KEY the date key of the day closed); fmprint lists them,
// sends one to the printer again, converts one to PDF or shows one as text.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/date_key.h"
#include "platform/dos_error.h"
#include "platform/pdf/pdf_renderer.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/printer_destination.h"
#include "reports/kept_copy.h"
#include "run.h"

namespace {

constexpr int kUsage = 2;
constexpr int kNoPrintout = 1;
constexpr int kOutputFailed = 3;

constexpr const char* kHelp =
    R"(usage: fmprint                      list the kept printouts, newest first
       fmprint PRINTOUT             send a printout to the printer again
       fmprint --pdf OUT.pdf PRINTOUT   write a printout as PDF pages
       fmprint --text PRINTOUT      show a printout as text (bold in ANSI bold)
       fmprint --help

Run it in the data directory. PRINTOUT is the date of a closed day (dd/mm/yy,
or its key such as 1030215), whose printout the closing kept in RELAT, or the
path of a raw printer file. The printer is FM_PRINTER, as for the closing: a
device or file path, |command, pdf:PATH, cups:QUEUE or cups-raw:QUEUE
(default /dev/lp0).

Exit status: 0 done, 1 printout missing or unreadable, 2 wrong arguments,
3 the printer or the output file failed.
)";

struct Failure {
  int status;
  std::string message;
};

std::filesystem::path KeptFolder() {
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  return files.HostPath(fm::kKeptCopyFolder);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The key of a kept copy's file name; "" for any other file.
std::string KeyOfFileName(const std::string& name) {
  const std::string upper = Upper(name);
  const std::string extension = fm::kKeptCopyExtension;
  if (upper.size() != 7 + extension.size() || upper.substr(7) != extension) return "";
  const std::string key = upper.substr(0, 7);
  return fm::DateOfKey(key).empty() ? "" : key;
}

int List() {
  const std::filesystem::path folder = KeptFolder();
  std::vector<std::pair<std::string, std::filesystem::path>> kept;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string key = KeyOfFileName(entry.path().filename().string());
    if (!key.empty() && entry.is_regular_file()) kept.emplace_back(key, entry.path());
  }
  if (kept.empty()) {
    std::printf("No kept printouts in %s.\n", folder.string().c_str());
    return 0;
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [key, path] : kept) {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    std::printf("%s  %s  %llu bytes\n", fm::DateOfKey(key).c_str(),
                std::filesystem::relative(path, std::filesystem::current_path()).string().c_str(),
                static_cast<unsigned long long>(sizeError ? 0 : size));
  }
  return 0;
}

// A date names the kept copy of that day; anything else is a file path.
std::filesystem::path PrintoutPath(const std::string& argument) {
  std::string key = fm::DateKey(argument);
  if (key.empty() && !fm::DateOfKey(argument).empty()) key = argument;
  if (key.empty()) return argument;
  fm::posix::PosixFileSystem files(std::filesystem::current_path(), "/");
  const std::filesystem::path path =
      files.HostPath(std::string(fm::kKeptCopyFolder) + "\\" + key + fm::kKeptCopyExtension);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec))
    throw Failure{kNoPrintout, "no printout kept for " + fm::DateOfKey(key) + " (" + path.string() +
                                   " not found; run fmprint to list them)"};
  return path;
}

std::string ReadPrintout(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw Failure{kNoPrintout, "cannot read printout " + path.string() + ": is a directory"};
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw Failure{kNoPrintout,
                  "cannot read printout " + path.string() + ": " + std::strerror(errno)};
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  if (in.bad()) throw Failure{kNoPrintout, "cannot read printout " + path.string()};
  return bytes;
}

int Reprint(const std::string& argument) {
  const char* value = std::getenv("FM_PRINTER");
  const std::string destination = value != nullptr && *value != '\0' ? value : "/dev/lp0";
  try {
    fm::posix::ParsePrinterDestination(destination);
  } catch (const std::invalid_argument& e) {
    throw Failure{kUsage, std::string("FM_PRINTER: ") + e.what()};
  }
  const std::filesystem::path path = PrintoutPath(argument);
  const std::string bytes = ReadPrintout(path);
  std::unique_ptr<fm::Printer> printer =
      fm::posix::MakePrinter(destination, "fmprint " + path.filename().string());
  try {
    printer->Write(bytes);
    printer->EndOfJob();
  } catch (const fm::DosError& e) {
    throw Failure{kOutputFailed, "printer " + destination + " failed (error " +
                                     std::to_string(e.number) + "): " + e.what()};
  }
  std::printf("Sent %s (%zu bytes) to %s.\n", path.string().c_str(), bytes.size(),
              destination.c_str());
  return 0;
}

int ToPdf(const std::string& out, const std::string& argument) {
  const std::string bytes = ReadPrintout(PrintoutPath(argument));
  try {
    fm::RenderPdf(fm::LayOutPrinterStream(bytes), out);
  } catch (const std::runtime_error& e) {
    throw Failure{kOutputFailed, std::string("cannot write PDF: ") + e.what()};
  }
  return 0;
}

int ToText(const std::string& argument) {
  const std::string bytes = ReadPrintout(PrintoutPath(argument));
  const std::string text = fm::RenderText(fm::LayOutPrinterStream(bytes), true);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Usage(const std::string& why) {
  std::fprintf(stderr, "fmprint: %s\n%s", why.c_str(), kHelp);
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty()) return List();
    if (args[0] == "--help" || args[0] == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (args[0] == "--pdf") {
      if (args.size() != 3) return Usage("--pdf takes an output file and a printout");
      return ToPdf(args[1], args[2]);
    }
    if (args[0] == "--text") {
      if (args.size() != 2) return Usage("--text takes one printout");
      return ToText(args[1]);
    }
    if (args[0].starts_with("-")) return Usage("unknown option " + args[0]);
    if (args.size() != 1) return Usage("give one printout to print");
    return Reprint(args[0]);
  } catch (const Failure& f) {
    std::fprintf(stderr, "fmprint: %s\n", f.message.c_str());
    return f.status;
  }
}
