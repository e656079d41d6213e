// The closing's journal for the support technician: what each run did, one
// line per event (its start, each step reached, every error the trap saw and
// what followed, the end or the fatal stop), so that a stop can be
// understood without asking the shop to read the screen aloud. Writing it
// never stops or slows the closing: a journal that cannot be written loses
// its lines quietly. Each line is built by its event's function in
// journal_events.h, which lists the events and who records them.
#pragma once

#include <string>

namespace fm {

class Journal {
 public:
  virtual ~Journal() = default;
  // One event, in program text (code page 850). The journal adds the time,
  // the PC's host name and the process.
  virtual void Record(const std::string& event) = 0;
};

}  // namespace fm
