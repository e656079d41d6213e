// The kept copy of each printout: the raw printer stream of a closing's
// reports, kept in the data directory's folder RELAT as NAME.PRN (NAME the
// closing's kept name: the date key of the day closed, with "-2", "-3" ...
// for the same day closed again), so that a lost or spoiled printout can be
// printed again or read later. A job of a name kept before replaces it.
//
// The copy is written under a temporary name and takes its own name only
// when the job has ended, so a half copy never replaces a good one. Keeping
// it is a courtesy: when it fails, the status line says so and the printout
// goes on untouched.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/archive_names.h"
#include "platform/file_system.h"
#include "platform/printer.h"

namespace fm {

inline constexpr const char* kCopyLostMessage = "Copia da impressao nao gravada em RELAT.";

// A printer that passes every byte on to `printer` and tees each byte it
// accepted to the copy of the job named by BeginJob. Without BeginJob the
// bytes pass unkept.
class KeptCopyPrinter : public Printer {
 public:
  // The folder is looked up in `files`' data directory without regard to
  // letter case, and made when it is missing.
  KeptCopyPrinter(Printer& printer, FileSystem& files);
  ~KeptCopyPrinter() override;
  KeptCopyPrinter(const KeptCopyPrinter&) = delete;
  KeptCopyPrinter& operator=(const KeptCopyPrinter&) = delete;

  // Called once per job whose copy could not be kept.
  void OnCopyLost(std::function<void()> handler) { onCopyLost_ = std::move(handler); }

  // `name` is the copy's name without extension (a date key); "" keeps no
  // copy of this job and reports it lost.
  void BeginJob(const std::string& name) override;
  // A failure of the printer propagates with nothing added to the copy, so
  // that the retry's bytes are kept once.
  void Write(std::string_view bytes) override;
  // Ends the printer's job first: the copy takes its name only once the
  // printout is out.
  void EndOfJob() override;

 private:
  // No job kept; a job named, its copy opened at its first byte; the copy
  // being written; the copy given up until the next BeginJob.
  enum class State { Idle, Named, Writing, Lost };

  bool OpenCopy();
  void LoseCopy();
  void CloseCopy();

  Printer& printer_;
  FileSystem& files_;
  std::function<void()> onCopyLost_;
  State state_ = State::Idle;
  std::string name_;
  std::string partialPath_;
  int fd_ = -1;
};

}  // namespace fm
