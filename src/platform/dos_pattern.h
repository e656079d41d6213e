// DOS wildcards, as the suite's programs search their directory with them.
#pragma once

#include <string>

namespace fm {

// Whether `name` matches `pattern` ("*" any run, "?" one character), without
// regard to letter case.
bool MatchesDosPattern(const std::string& name, const std::string& pattern);

}  // namespace fm
