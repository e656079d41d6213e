// The PC's printer as a byte sink. A failing write throws DosError 24
// (time-out), 25 (fault or off-line) or 27 (out of paper) with nothing of
// that write delivered, so that writing the same bytes again neither loses
// nor doubles any of them.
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
