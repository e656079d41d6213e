// How the hand-off finds another program of the suite; `fmencmov --check`
// looks the same way.
#pragma once

#include <optional>
#include <string>

namespace fm {

// Where `program` is: first in `directory`, as PROGRAM or PROGRAM.EXE in any
// letter case (an executable regular file), then on `pathEnv` (a PATH value)
// under its exact name, as the shell would look. nullopt when nowhere.
std::optional<std::string> FindProgram(const std::string& program, const std::string& directory,
                                       const std::string& pathEnv);

}  // namespace fm
