// The PC's printer as a byte sink. A failing write throws DosError 24
// (time-out), 25 (fault or off-line) or 27 (out of paper). It may have
// delivered a part of its bytes; a sink keeps count, so that the caller's
// retry with the same bytes neither loses nor doubles any of them.
#pragma once

#include <string_view>

namespace fm {

class Printer {
 public:
  virtual ~Printer() = default;
  virtual void Write(std::string_view bytes) = 0;
  // The report is complete: a spooling destination may now submit its job.
  virtual void EndOfJob() {}
};

}  // namespace fm
