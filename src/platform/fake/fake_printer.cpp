/*
 * Counts each write attempt and looks its number up in failAt_, so that a planned failure throws
 * before any byte is kept or any job counted.
 */
#include "platform/fake/fake_printer.h"

#include "platform/dos_error.h"

namespace fm {

void FakePrinter::FailWrite(int nth, int dosNumber, int times) {
  // Failed attempts use up numbers too: FailWrite(3, 57, 2) fails attempts 3 and 4.
  for (int i = 0; i < times; ++i) failAt_[nth + i] = dosNumber;
}

void FakePrinter::FailEndOfJob(int dosNumber, int times) {
  endFailNumber_ = dosNumber;
  endFailures_ = times;
}

void FakePrinter::EndOfJob() {
  if (endFailures_ > 0) {
    --endFailures_;
    ++failures;
    throw DosError(endFailNumber_, "fake printer end of job");
  }
  ++jobs;
}

void FakePrinter::Write(std::string_view data) {
  ++writes;
  auto it = failAt_.find(writes);
  if (it != failAt_.end()) {
    ++failures;
    throw DosError(it->second, "fake printer write " + std::to_string(writes));
  }
  bytes.append(data);
  if (onWrite) onWrite(writes);
}

}  // namespace fm
