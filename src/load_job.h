// The format file loader.
#pragma once

#include <string>
#include <vector>

#include "job.h"

namespace morv {

class Console;
class Host;

// Is shown every byte of the format file as it is read, once.
class FormatBytes {
 public:
  virtual ~FormatBytes() = default;
  virtual void add(const char* bytes, size_t n) = 0;
};

// Loads the format file filename (a host path) into blocks. A format file
// that cannot be read or is malformed is reported, and false is returned:
// the run must end with nothing touched. Where seen is given, a job loaded
// has shown it every byte of the file, the rest after its end too (read
// once: from a pipe as from a file).
bool load_job(Host& host, Console& console, const std::string& filename,
              std::vector<FileBlock>* blocks, FormatBytes* seen = nullptr);

}  // namespace morv
