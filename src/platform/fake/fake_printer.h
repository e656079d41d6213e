// A printer for tests: keeps every byte it accepted and fails chosen writes
// (and ends of job) with a chosen DOS error, delivering nothing of a failed
// write.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/printer.h"

namespace fm {

class FakePrinter : public Printer {
 public:
  // The `nth` write (from 1) and the `times - 1` writes after it fail.
  void FailWrite(int nth, int dosNumber, int times = 1);
  // The next `times` calls of EndOfJob fail.
  void FailEndOfJob(int dosNumber, int times = 1);
  void BeginJob(const std::string& name) override { jobName = name; }
  void Write(std::string_view bytes) override;
  void EndOfJob() override;

  std::string bytes;
  std::string jobName;  // as the last BeginJob gave it
  int writes = 0;       // every attempt, failed ones included
  int failures = 0;
  int jobs = 0;  // ends of job that succeeded
  // Runs after each write that went through (a test changes the files at a
  // known point of the reports here).
  std::function<void(int write)> onWrite;

 private:
  std::map<int, int> failAt_;  // write number -> DOS number
  int endFailures_ = 0;
  int endFailNumber_ = 0;
};

}  // namespace fm
