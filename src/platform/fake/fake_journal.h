// A journal for tests: keeps each event as it was recorded.
#pragma once

#include <string>
#include <vector>

#include "platform/journal.h"

namespace fm {

class FakeJournal : public Journal {
 public:
  void Record(const std::string& event) override { events.push_back(event); }
  std::vector<std::string> events;
};

}  // namespace fm
