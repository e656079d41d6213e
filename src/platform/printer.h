// The PC's printer as a byte sink. A failing write throws DosError 24
// (time-out), 25 (fault or off-line) or 27 (out of paper). It may have
// delivered a part of its bytes; a sink keeps count, so that the caller's
// retry with the same bytes neither loses nor doubles any of them.
#pragma once

#include <string>
#include <string_view>

namespace fm {

// The columns of one printer line: no line break comes before the last of
// them. The paper shows 80; a wider line is printed condensed.
inline constexpr int kPrinterLineWidth = 136;

class Printer {
 public:
  virtual ~Printer() = default;
  // A report begins; `name` names it (the closing gives the date key of the
  // day it closes). Only a printer that keeps or files its jobs looks at it.
  virtual void BeginJob(const std::string& name) { (void)name; }
  virtual void Write(std::string_view bytes) = 0;
  // The report is complete: a spooling destination may now submit its job.
  // A failure throws DosError as Write does; the job is then still whole
  // and calling EndOfJob again submits it again from its first byte.
  virtual void EndOfJob() {}
};

}  // namespace fm
