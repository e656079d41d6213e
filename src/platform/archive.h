// The safety archive of the data directory: a standard ZIP of every data
// file (every regular file there whose extension begins with "A"), written
// before the closing changes anything, so that a closing that goes wrong can
// be undone from one file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fm {

class Archive {
 public:
  struct Member {
    std::string name;  // as stored, code page 850 bytes
    std::uint64_t size = 0;
  };

  virtual ~Archive() = default;

  // Starts the archive `name` of the data files as they are now. It may be
  // written in the background: nothing may change a data file until Finish
  // has returned.
  virtual void Begin(const std::string& name) = 0;
  // Waits for the archive begun last and returns its members in the order
  // stored. On return it is complete, read back with every CRC and size
  // checked, and on the disk under its name; the previous archive is
  // replaced only then. Throws DosError (61 disk full, 57 device I/O, 75 any
  // other failure), the previous archive then left as it was; a new Begin
  // starts again.
  virtual std::vector<Member> Finish() = 0;
};

}  // namespace fm
